#include "backend/backend.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace quorvel::backend {

ErrNotFound::ErrNotFound(std::string service)
    : ErrorNode("did not find credentials for '" + service + "'"), Service(std::move(service)) {}

ErrUnavailable::ErrUnavailable(std::string reason) : ErrorNode(reason), Reason(std::move(reason)) {}

Error NotFound(std::string service) { return Error::Make<ErrNotFound>(std::move(service)); }

Error Unavailable(std::string reason) { return Error::Make<ErrUnavailable>(std::move(reason)); }

Error Unavailable(std::string_view context, Error cause) {
  return Error::WithCause<ErrUnavailable>(context, std::move(cause));
}

Error StoreFailure(StoreOp op, const std::string& service, Error cause) {
  std::string_view verb;
  switch (op) {
    case StoreOp::kRead:
      verb = "read";
      break;
    case StoreOp::kAdd:
      verb = "add";
      break;
    case StoreOp::kDelete:
      verb = "delete";
      break;
  }
  const std::string context =
      "failed to " + std::string(verb) + " credential for '" + service + "'";
  if (op == StoreOp::kAdd) return Error::WithCause(context, std::move(cause));
  return Unavailable(context, std::move(cause));
}

Error ListFailure(Error cause) {
  return Unavailable("failed to enumerate credentials", std::move(cause));
}

std::vector<std::string> DedupeSortServices(const std::vector<std::string>& names) {
  std::vector<std::string> result;
  result.reserve(names.size());
  std::unordered_set<std::string_view> seen;
  for (const std::string& name : names) {
    if (name.empty() || !seen.insert(name).second) continue;
    result.push_back(name);
  }
  // std::string compares as unsigned bytes, which is the order we promise.
  std::sort(result.begin(), result.end());
  return result;
}

}  // namespace quorvel::backend
