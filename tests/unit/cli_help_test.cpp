#include <gtest/gtest.h>

#include "cli/help.h"

namespace quorvel::cli {
namespace {

Status Nothing(Context&) { return {}; }

TEST(CliHelp, OptionLinesAlignHelpTextsThreeSpacesAfterTheLongestName) {
  const std::vector<Option> options = {
      {.name = "zeta", .letter = 'z', .help = "Last by name"},
      {.name = "dry-run", .help = "Show, do nothing"},
      {.name = "colour", .letter = 'c', .help = "On by default", .default_value = true},
      {.name = "internal", .letter = 'i', .help = "Never shown", .hidden = true},
      {.name = "long", .letter = 'l', .help = "First line\nsecond line"},
  };
  EXPECT_EQ(OptionLines(options),
            "  -c, --colour    On by default (default true)\n"
            "      --dry-run   Show, do nothing\n"
            "  -l, --long      First line\n"
            "                  second line\n"
            "  -z, --zeta      Last by name");
  // Trailing white space of the block goes, also an empty last help text.
  EXPECT_EQ(OptionLines({{.name = "a", .letter = 'a', .help = "x"}, {.name = "b", .letter = 'b'}}),
            "  -a, --a   x\n  -b, --b");
  EXPECT_EQ(OptionLines({}), "");
}

TEST(CliHelp, UseLineGetsFlagsOnlyWithAVisibleOption) {
  Command root{.use = "tool"};
  Command plain{.use = "plain <a>", .run = Nothing};
  Command with{.use = "with <a>", .run = Nothing, .options = {{.name = "x", .letter = 'x'}}};
  Command already{.use = "already [flags] <a>", .run = Nothing, .options = {{.name = "x"}}};
  Command never{.use = "never",
                .run = Nothing,
                .options = {{.name = "x"}},
                .disable_flags_in_use_line = true};
  Command hidden{.use = "hidden", .run = Nothing, .options = {{.name = "x", .hidden = true}}};
  for (Command* c : {&plain, &with, &already, &never, &hidden}) root.AddCommand(*c);
  EXPECT_EQ(UseLine(root), "tool");
  EXPECT_EQ(UseLine(plain), "tool plain <a>");
  EXPECT_EQ(UseLine(with), "tool with <a> [flags]");
  EXPECT_EQ(UseLine(already), "tool already [flags] <a>");
  EXPECT_EQ(UseLine(never), "tool never");
  EXPECT_EQ(UseLine(hidden), "tool hidden");
}

TEST(CliHelp, UsageListsCommandsSortedAndPaddedToTheLongestName) {
  Command root{.use = "tool",
               .short_desc = "Root",
               .run = Nothing,
               .options = {{.name = "verbose", .letter = 'v', .help = "More"}}};
  Command b{.use = "b", .short_desc = "Bee", .run = Nothing};
  Command upper{.use = "Zed", .short_desc = "Upper case sorts first", .run = Nothing};
  Command long_name{
      .use = "a-rather-long-name", .aliases = {"arln"}, .short_desc = "Long", .run = Nothing};
  Command hidden{.use = "h", .short_desc = "Hidden", .run = Nothing, .hidden = true};
  Command empty{.use = "empty", .short_desc = "No action, no children"};
  Command help{.use = "help [command]", .short_desc = "Help", .run = Nothing, .help_command = true};
  for (Command* c : {&b, &upper, &long_name, &hidden, &empty, &help}) root.AddCommand(*c);
  EXPECT_EQ(UsageText(root),
            "Usage:\n"
            "  tool [flags]\n"
            "  tool [command]\n"
            "\n"
            "Available Commands:\n"
            "  Zed                Upper case sorts first\n"
            "  a-rather-long-name Long\n"
            "  b                  Bee\n"
            "  help               Help\n"
            "\n"
            "Flags:\n"
            "  -v, --verbose   More\n"
            "\n"
            "Use \"tool [command] --help\" for more information about a command.\n");
  EXPECT_EQ(UsageText(long_name),
            "Usage:\n  tool a-rather-long-name\n\nAliases:\n"
            "  a-rather-long-name, arln\n");
}

TEST(CliHelp, HelpIsTheTrimmedDescriptionAndTheUsage) {
  Command root{.use = "tool"};
  Command with_long{
      .use = "x", .short_desc = "Short", .long_desc = "Long text.\n\n  ", .run = Nothing};
  Command short_only{.use = "y", .short_desc = "Short only", .run = Nothing};
  Command bare{.use = "z", .run = Nothing};
  Command no_usage{.use = "w", .short_desc = "Neither action nor listed children"};
  Command hidden_child{.use = "v", .run = Nothing, .hidden = true};
  no_usage.AddCommand(hidden_child);
  for (Command* c : {&with_long, &short_only, &bare, &no_usage}) root.AddCommand(*c);
  EXPECT_EQ(HelpText(with_long), "Long text.\n\nUsage:\n  tool x\n");
  EXPECT_EQ(HelpText(short_only), "Short only\n\nUsage:\n  tool y\n");
  EXPECT_EQ(HelpText(bare), "Usage:\n  tool z\n");
  EXPECT_EQ(HelpText(no_usage), "Neither action nor listed children\n\n");
}

}  // namespace
}  // namespace quorvel::cli
