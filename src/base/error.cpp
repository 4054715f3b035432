#include "base/error.h"

namespace quorvel {

Error Error::New(std::string message) {
  return Error(std::make_shared<const ErrorNode>(std::move(message)));
}

Error Error::Wrap(std::string message, Error cause) {
  auto node = std::make_shared<ErrorNode>(std::move(message));
  node->cause_ = std::move(cause.node_);
  return Error(std::move(node));
}

}  // namespace quorvel
