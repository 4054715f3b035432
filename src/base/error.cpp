#include "base/error.h"

namespace quorvel {

Error Error::New(std::string message) {
  return Error(std::make_shared<const ErrorNode>(std::move(message)));
}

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
