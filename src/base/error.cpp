#include "base/error.h"

namespace quorvel {

Error Error::New(std::string message) {
  return Error(std::make_shared<const ErrorNode>(std::move(message)));
}

// Out of line, so that a plain error's shared_ptr code is made here alone: in
// a file that makes errors of many classes, GCC 12 leaves C++23's
// std::type_info::operator== out of line, and that clashes with the one in
// MinGW's libstdc++.a when quorvel.exe is linked.
Error Error::WithCause(std::string_view context, Error cause) {
  std::string message = ContextMessage(context, cause);
  return MakeWithCause<ErrorNode>(std::move(cause), std::move(message));
}

std::string Error::ContextMessage(std::string_view context, const Error& cause) {
  std::string message(context);
  message += ": ";
  message += cause.message();
  return message;
}

}  // namespace quorvel
