#include "cli/manual.h"

#include <gtest/gtest.h>

#include "cli/builtins.h"

namespace quorvel::cli {
namespace {

Status Nothing(Context&) { return {}; }

TEST(Manual, EscapesWhatRoffWouldReadAsMarkup) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"--yes", "\\-\\-yes"},       // a hyphen, not a typographic dash
      {"a\\b", "a\\eb"},            // a backslash, not an escape
      {".profile", "\\&.profile"},  // not a request
      {"'quoted'", "\\&'quoted'"},  // nor the other form of one
      {"in.the 'middle'", "in.the 'middle'"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(RoffEscape(text), want) << text;
}

class ManualTree : public ::testing::Test {
 protected:
  ManualTree() {
    root.AddCommand(get);
    root.AddCommand(group);
    root.AddCommand(secret);
    group.AddCommand(child);
    builtins.AddTo(root);
  }
  Command root{.use = "tool", .short_desc = "Does things", .long_desc = "Does things well."};
  Command get{.use = "get <name>",
              .aliases = {"fetch", "read_it"},
              .short_desc = "Get a thing",
              .run = Nothing,
              .options = {{.name = "yes", .letter = 'y', .help = "Skip confirmation"},
                          {.name = "internal", .help = "Never shown", .hidden = true}}};
  Command group{.use = "group", .short_desc = "Things in a group"};
  Command child{.use = "child",
                .short_desc = "One child",
                .long_desc = "How to use it:\n\n  tool group child > .hidden\n\nThen done.\n",
                .run = Nothing};
  Command secret{.use = "secret", .short_desc = "Hidden", .run = Nothing, .hidden = true};
  BuiltinCommands builtins;
  // Made once the tree is linked.
  std::string Render() const {
    return ManualText(root,
                      {.date = "2026-12-15",
                       .version = "v1.2.3",
                       .description = "More about it.",
                       .sections = {{.heading = "ENVIRONMENT",
                                     .entries = {{.term = "TOOL_X", .text = "Chooses x."}}}}});
  }
};

TEST_F(ManualTree, ShowsEachListedCommandAsItsHelpDoes) {
  const std::string page = Render();
  for (std::string_view want : {
           ".TH TOOL 1 \"2026\\-12\\-15\" \"tool v1.2.3\" \"User Commands\"\n",
           ".SH NAME\ntool \\- Does things\n",
           ".SH DESCRIPTION\nDoes things well.\n.PP\nMore about it.\n",
           // The use line exactly as help shows it, options with the help option.
           ".SS \"tool get <name> [flags]\"\nGet a thing\n"
           ".PP\nAliases: \\fBget\\fR, \\fBfetch\\fR, \\fBread_it\\fR\n"
           ".PP\nFlags:\n.RS 4\n"
           ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nhelp for get\n"
           ".TP\n\\fB\\-y\\fR, \\fB\\-\\-yes\\fR\nSkip confirmation\n.RE\n",
           // A command without an action, then its children.
           ".SS \"tool group\"\nThings in a group\n",
           // With the help option, every command takes flags, as its help says.
           // Commands to type stand as they are.
           ".SS \"tool group child [flags]\"\nHow to use it:\n.PP\n.RS 4\n.nf\ntool group child > "
           ".hidden\n"
           ".fi\n.RE\n.PP\nThen done.\n",
           ".br\n\\fBtool get\\fR <name> [flags]\n.br\n\\fBtool group child\\fR [flags]\n",
           ".SH ENVIRONMENT\n.TP\n\\fBTOOL_X\\fR\nChooses x.\n",
       }) {
    EXPECT_NE(page.find(want), std::string::npos) << want << "\nin:\n" << page;
  }
  EXPECT_EQ(page.find("secret"), std::string::npos) << page;
  EXPECT_EQ(page.find("internal"), std::string::npos) << page;
  EXPECT_LT(page.find(".SS \"tool get"), page.find(".SS \"tool group\""));
  EXPECT_LT(page.find(".SH COMMANDS"), page.find(".SH ENVIRONMENT"));
}

}  // namespace
}  // namespace quorvel::cli
