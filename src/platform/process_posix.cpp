#include <thread>

#include "platform/process.h"

namespace quorvel::platform {
namespace {

// There is no desktop shell to tell apart here.
class NoParentQuery final : public ProcessQuery {
 public:
  std::optional<std::uint32_t> ParentId() override { return std::nullopt; }
  std::optional<std::uint64_t> OwnCreationTime() override { return std::nullopt; }
  std::optional<ProcessFacts> Describe(std::uint32_t) override { return std::nullopt; }
};

}  // namespace

ProcessQuery& SystemProcessQuery() {
  static NoParentQuery query;
  return query;
}

void Pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace quorvel::platform
