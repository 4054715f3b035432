#include "cli/command.h"

#include <algorithm>

#include "base/quote.h"

namespace quorvel::cli {

Result<bool> Context::Bool(std::string_view name) const {
  auto it = options.find(std::string(name));
  if (it == options.end()) {
    return Fail("command " + command.Path() + " has no option --" + std::string(name));
  }
  return it->second;
}

ArgRule NoArgs() {
  return [](const Command& c, const std::vector<std::string>& args) -> Status {
    if (args.empty()) return {};
    return Fail("unknown command " + text::Quote(args[0]) + " for " + text::Quote(c.Path()));
  };
}

ArgRule ExactArgs(int n) {
  return [n](const Command&, const std::vector<std::string>& args) -> Status {
    const auto got = static_cast<int>(args.size());
    if (got == n) return {};
    return Fail("accepts " + std::to_string(n) + " arg(s), received " + std::to_string(got));
  };
}

ArgRule RangeArgs(int min, int max) {
  return [min, max](const Command&, const std::vector<std::string>& args) -> Status {
    const auto got = static_cast<int>(args.size());
    if (got >= min && got <= max) return {};
    return Fail("accepts between " + std::to_string(min) + " and " + std::to_string(max) +
                " arg(s), received " + std::to_string(got));
  };
}

ArgRule MinimumArgs(int n) {
  return [n](const Command&, const std::vector<std::string>& args) -> Status {
    const auto got = static_cast<int>(args.size());
    if (got >= n) return {};
    return Fail("requires at least " + std::to_string(n) + " arg(s), only received " +
                std::to_string(got));
  };
}

std::string Command::Name() const { return use.substr(0, use.find(' ')); }

std::string Command::Path() const {
  return parent == nullptr ? Name() : parent->Path() + " " + Name();
}

void Command::AddCommand(Command& child) {
  child.parent = this;
  children.push_back(&child);
}

bool Command::IsListed() const {
  if (hidden || help_command) return false;
  return Runnable() || HasListedChildren();
}

bool Command::HasListedChildren() const {
  return std::any_of(children.begin(), children.end(),
                     [](const Command* c) { return c->IsListed(); });
}

std::vector<const Command*> Command::ShownChildren() const {
  std::vector<const Command*> shown;
  for (const Command* child : children) {
    if (child->IsListed() || child->help_command) shown.push_back(child);
  }
  std::stable_sort(shown.begin(), shown.end(),
                   [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return shown;
}

Command* Command::FindChild(std::string_view word) const {
  for (Command* c : children) {
    if (c->Name() == word) return c;
    if (std::find(c->aliases.begin(), c->aliases.end(), word) != c->aliases.end()) return c;
  }
  return nullptr;
}

const Option* FindOption(const std::vector<Option>& options, std::string_view name) {
  for (const Option& o : options) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

const Option* FindLetter(const std::vector<Option>& options, char letter) {
  if (letter == 0) return nullptr;
  for (const Option& o : options) {
    if (o.letter == letter) return &o;
  }
  return nullptr;
}

std::vector<const Option*> ShownOptions(const std::vector<Option>& options) {
  std::vector<const Option*> shown;
  for (const Option& o : options) {
    if (!o.hidden) shown.push_back(&o);
  }
  std::stable_sort(shown.begin(), shown.end(),
                   [](const Option* a, const Option* b) { return a->name < b->name; });
  return shown;
}

ErrExit::ErrExit(int status)
    : ErrorNode("exit status " + std::to_string(status)), ExitStatus(status) {}

Error Exit(int status) { return Error::Make<ErrExit>(status); }

Error Abort(platform::Io& io, const Error& err) {
  // Nothing is left that could say it if standard error cannot be written.
  IgnoreError(io.err.Write("*** " + err.message() + "\n"), platform::kNowhereToReport);
  return Exit(1);
}

Status WriteOutput(platform::Io& io, platform::Writer& w, std::string_view text) {
  if (Status written = w.Write(text); !written) return Fail(Abort(io, written.error()));
  return {};
}

}  // namespace quorvel::cli
