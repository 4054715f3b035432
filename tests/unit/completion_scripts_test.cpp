#include "cli/completion_scripts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace quorvel::cli {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Every occurrence of `from` in `s` replaced by `to`.
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
  return s;
}

// The text a lookup found; where it found none, a failure of the test and an
// empty text, so that the checks after it fail too rather than crash.
std::string Found(std::optional<std::string> text) {
  if (!text) {
    ADD_FAILURE() << "no text for a shell that has one";
    return {};
  }
  return *std::move(text);
}

TEST(CompletionScripts, EveryShellHasAFinishedScriptThatAsksTheProgram) {
  const std::regex placeholder("@[A-Z]+@");
  for (const CompletionShell& shell : kCompletionShells) {
    SCOPED_TRACE(shell.name);
    const std::string script = Found(CompletionScript(shell.name, "quorvel", true));
    EXPECT_FALSE(std::regex_search(script, placeholder));
    EXPECT_THAT(script, HasSubstr("quorvel"));
    EXPECT_THAT(script, HasSubstr("__complete"));
    EXPECT_THAT(script, Not(HasSubstr("__completeNoDesc")));
    EXPECT_THAT(script, HasSubstr("BASH_COMP_DEBUG_FILE"));
    EXPECT_THAT(script, Not(HasSubstr("\r")));
    EXPECT_THAT(script, EndsWith("\n"));
  }
}

TEST(CompletionScripts, WithoutDescriptionsOnlyTheRequestDiffers) {
  for (const CompletionShell& shell : kCompletionShells) {
    SCOPED_TRACE(shell.name);
    const std::string with = Found(CompletionScript(shell.name, "quorvel", true));
    const std::string without = Found(CompletionScript(shell.name, "quorvel", false));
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
    const std::string script = Found(CompletionScript(c.shell, c.name, true));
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
    const std::string help = Found(CompletionHelp(c.shell, "quorvel"));
    for (const std::string& part : c.expected) EXPECT_THAT(help, HasSubstr(part));
    EXPECT_THAT(help, Not(HasSubstr("@NAME@")));
    EXPECT_THAT(help, Not(HasSubstr("\r")));
    EXPECT_THAT(help, EndsWith("\n"));
  }
  EXPECT_EQ(Found(CompletionHelp("bash", "quorvel")), BashCompletionHelp("quorvel"));
  EXPECT_EQ(Found(CompletionHelp("powershell", "quorvel")), PowerShellCompletionHelp("quorvel"));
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
