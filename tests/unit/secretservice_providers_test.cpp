#include "backend/secretservice_providers.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::backend {
namespace {

// Each provider's program name, as Provider() gives it, and what the rules,
// the adapter and `edit` take from it.
TEST(ProviderTraits, EachProgramNameFindsItsRow) {
  struct Case {
    std::string provider;
    bool search_may_wait;
    bool confirms_reads;
    std::string window;
  };
  const Case cases[] = {
      {"keepassxc", true, true, "keepassxc"},
      {"keepassxc (deleted)", true, true, "keepassxc"},  // its file replaced by an update
      {"kwalletd5", false, false, "kwalletmanager5"},
      {"kwalletd6", false, false, "kwalletmanager5"},
      {"gnome-keyring-daemon", false, false, "seahorse"},
      {"", false, false, "seahorse"},
      {"KeePassXC", false, false, "seahorse"},  // the name's case counts
      {"keepass", false, false, "seahorse"},
      {"kwallet", false, false, "seahorse"},
      {"my-keepassxc", false, false, "seahorse"},
      {"secretd", false, false, "seahorse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider);
    const ProviderTraits& t = TraitsOf(c.provider);
    EXPECT_EQ(t.search_may_wait, c.search_may_wait);
    EXPECT_EQ(t.confirms_reads, c.confirms_reads);
    EXPECT_EQ(t.window, c.window);
  }
}

// The catch-all comes last, so that no named row is shadowed by it, and
// each row names a window and the failure that names that window.
TEST(ProviderTraits, EveryRowIsReachableAndNamesItsWindow) {
  const auto table = ProviderTable();
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(table.back().name, "");
  for (const ProviderTraits& row : table) {
    SCOPED_TRACE(std::string(row.name));
    if (!row.name.empty()) {
      EXPECT_EQ(&TraitsOf(row.name), &row);
    }
    EXPECT_FALSE(row.window.empty());
    EXPECT_TRUE(row.window_missing.starts_with("could not open the keyring window: " +
                                               std::string(row.window)));
  }
}

}  // namespace
}  // namespace quorvel::backend
