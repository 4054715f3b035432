#include "cli/completion_scripts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace quorvel::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Every occurrence of `from` in `s` replaced by `to`.
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
  return s;
}

TEST(CompletionScripts, EveryShellHasAFinishedScriptThatAsksTheProgram) {
  const std::regex placeholder("@[A-Z]+@");
  for (const CompletionShell& shell : kCompletionShells) {
    SCOPED_TRACE(shell.name);
    auto script = CompletionScript(shell.name, "quorvel", true);
    ASSERT_TRUE(script.has_value());
    EXPECT_FALSE(std::regex_search(*script, placeholder));
    EXPECT_THAT(*script, HasSubstr("quorvel"));
    EXPECT_THAT(*script, HasSubstr("__complete"));
    EXPECT_THAT(*script, Not(HasSubstr("__completeNoDesc")));
    EXPECT_THAT(*script, HasSubstr("BASH_COMP_DEBUG_FILE"));
    EXPECT_THAT(*script, Not(HasSubstr("\r")));
    EXPECT_EQ(script->back(), '\n');
  }
}

TEST(CompletionScripts, WithoutDescriptionsOnlyTheRequestDiffers) {
  for (const CompletionShell& shell : kCompletionShells) {
    SCOPED_TRACE(shell.name);
    std::string with = *CompletionScript(shell.name, "quorvel", true);
    std::string without = *CompletionScript(shell.name, "quorvel", false);
    EXPECT_THAT(without, HasSubstr("__completeNoDesc"));
    EXPECT_EQ(ReplaceAll(without, "__completeNoDesc", "__complete"), with);
  }
}

TEST(CompletionScripts, FunctionsAndRegistrationFollowTheProgramName) {
  struct Case {
    std::string_view shell;
    std::string_view name;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"bash",
       "quorvel",
       {"_quorvel() {", "complete -o default -F _quorvel quorvel\n", "command quorvel __complete"}},
      {"bash",
       "my-tool.v2",
       {"_my_tool_v2() {", "__my_tool_v2_debug", "-F _my_tool_v2 my-tool.v2\n"}},
      {"bash",
       "my tool",
       {"_my_tool() {", "-F _my_tool 'my tool'\n", "command 'my tool' __complete"}},
      {"zsh",
       "quorvel",
       {"#compdef quorvel\n", "_quorvel() {", "compdef _quorvel quorvel\n", "== _quorvel ]]"}},
      {"zsh",
       "my-tool",
       {"#compdef my-tool\n", "_my_tool() {", "compdef _my_tool my-tool\n", "== _my-tool ]]"}},
      {"fish",
       "quorvel",
       {"function __quorvel_complete", "complete -c quorvel -f -a '(__quorvel_complete)'",
        "command quorvel __complete"}},
      {"fish", "it's", {"function __it_s_complete", "complete -c 'it\\'s' -f"}},
      {"powershell",
       "quorvel",
       {"-CommandName 'quorvel'", "Get-Command -Name 'quorvel'", "@('__complete')"}},
      {"powershell", "it's", {"-CommandName 'it''s'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shell) + " " + std::string(c.name));
    std::string script = *CompletionScript(c.shell, c.name, true);
    for (const std::string& part : c.expected) EXPECT_THAT(script, HasSubstr(part));
  }
}

TEST(CompletionScripts, IdentifierKeepsOnlyLettersDigitsAndUnderscores) {
  EXPECT_EQ(CompletionIdentifier("quorvel"), "quorvel");
  EXPECT_EQ(CompletionIdentifier("my-tool.v2_X"), "my_tool_v2_X");
  EXPECT_EQ(CompletionIdentifier("a b/c"), "a_b_c");
}

TEST(CompletionHelp, EachShellSaysHowToLoadAndInstall) {
  struct Case {
    std::string_view shell;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"bash",
       {"bash-completion", "source <(quorvel completion bash)",
        "quorvel completion bash > /usr/share/bash-completion/completions/quorvel\n"}},
      {"zsh",
       {"compinit", "source <(quorvel completion zsh)",
        "quorvel completion zsh > \"${fpath[1]}/_quorvel\"\n"}},
      {"fish",
       {"quorvel completion fish | source\n",
        "quorvel completion fish > ~/.config/fish/completions/quorvel.fish\n"}},
      {"powershell",
       {"quorvel completion powershell | Out-String | Invoke-Expression\n", "$PROFILE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shell);
    auto help = CompletionHelp(c.shell, "quorvel");
    ASSERT_TRUE(help.has_value());
    for (const std::string& part : c.expected) EXPECT_THAT(*help, HasSubstr(part));
    EXPECT_THAT(*help, Not(HasSubstr("@NAME@")));
    EXPECT_THAT(*help, Not(HasSubstr("\r")));
    EXPECT_EQ(help->back(), '\n');
  }
  EXPECT_EQ(*CompletionHelp("bash", "quorvel"), BashCompletionHelp("quorvel"));
  EXPECT_EQ(*CompletionHelp("powershell", "quorvel"), PowerShellCompletionHelp("quorvel"));
}

TEST(CompletionScripts, OtherShellNamesHaveNothing) {
  for (std::string_view shell : {"", "Bash", "cmd", "pwsh", "sh"}) {
    SCOPED_TRACE(shell);
    EXPECT_FALSE(CompletionScript(shell, "quorvel", true).has_value());
    EXPECT_FALSE(CompletionHelp(shell, "quorvel").has_value());
  }
}

}  // namespace
}  // namespace quorvel::cli
