#include "platform/process.h"

namespace quorvel::platform {

std::optional<std::string> ParentProcessName(ProcessQuery& query) {
  const std::optional<std::uint32_t> parent = query.ParentId();
  if (!parent || *parent == 0) return std::nullopt;
  const std::optional<std::uint64_t> self = query.OwnCreationTime();
  const std::optional<ProcessFacts> candidate = query.Describe(*parent);
  if (!self || !candidate) return std::nullopt;
  // A parent is created before its child; the clock is coarse enough that
  // both may show the same tick.
  if (candidate->created > *self) return std::nullopt;
  const std::size_t slash = candidate->path.find_last_of("\\/");
  return slash == std::string::npos ? candidate->path : candidate->path.substr(slash + 1);
}

std::optional<std::string> ParentProcessName() { return ParentProcessName(SystemProcessQuery()); }

bool StartedFromDesktop(ProcessQuery& query) { return ParentProcessName(query) == "explorer.exe"; }

bool StartedFromDesktop() { return StartedFromDesktop(SystemProcessQuery()); }

}  // namespace quorvel::platform
