#include "platform/process.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace quorvel::platform {
namespace {

// A system whose processes are given: this one created at tick 1000, its
// parent recorded as id 7.
struct FakeQuery final : ProcessQuery {
  std::optional<std::uint32_t> parent = 7;
  std::optional<std::uint64_t> self = 1000;
  std::map<std::uint32_t, ProcessFacts> running;

  std::optional<std::uint32_t> ParentId() override { return parent; }
  std::optional<std::uint64_t> OwnCreationTime() override { return self; }
  std::optional<ProcessFacts> Describe(std::uint32_t id) override {
    auto it = running.find(id);
    if (it == running.end()) return std::nullopt;
    return it->second;
  }
};

const std::string kShell = R"(C:\windows\explorer.exe)";

TEST(StartedFromDesktop, OnlyTheShellThatStartedThisProcess) {
  struct Case {
    std::string name;
    std::string path;
    std::uint64_t created;
    bool desktop;
  };
  const Case cases[] = {
      {"the shell, started earlier", kShell, 400, true},
      {"the shell, in the same clock tick", kShell, 1000, true},
      {"forward slashes", "C:/windows/explorer.exe", 400, true},
      // The parent has ended and a shell started later got its id.
      {"a newer shell under the parent's id", kShell, 1001, false},
      {"another program", R"(C:\windows\system32\cmd.exe)", 400, false},
      {"letter case differs", R"(C:\windows\Explorer.exe)", 400, false},
      {"a name that only ends so", R"(C:\x\myexplorer.exe)", 400, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeQuery query;
    query.running[7] = {.path = c.path, .created = c.created};
    EXPECT_EQ(StartedFromDesktop(query), c.desktop);
  }
}

TEST(StartedFromDesktop, WhatCannotBeFoundOutCountsAsNo) {
  FakeQuery gone;
  EXPECT_FALSE(StartedFromDesktop(gone));

  FakeQuery no_parent_id;
  no_parent_id.running[7] = {.path = kShell, .created = 400};
  no_parent_id.parent.reset();
  EXPECT_FALSE(StartedFromDesktop(no_parent_id));

  FakeQuery parent_zero;
  parent_zero.parent = 0;
  parent_zero.running[0] = {.path = kShell, .created = 400};
  EXPECT_FALSE(StartedFromDesktop(parent_zero));

  FakeQuery own_time_unknown;
  own_time_unknown.running[7] = {.path = kShell, .created = 400};
  own_time_unknown.self.reset();
  EXPECT_FALSE(StartedFromDesktop(own_time_unknown));
}

TEST(ParentProcessName, TheFileNameWithoutDirectory) {
  FakeQuery query;
  query.running[7] = {.path = R"(C:\Program Files\Tools\launch.exe)", .created = 999};
  EXPECT_EQ(ParentProcessName(query), "launch.exe");
  query.running[7].path = "launch.exe";
  EXPECT_EQ(ParentProcessName(query), "launch.exe");
}

}  // namespace
}  // namespace quorvel::platform
