#include "cli/completion_scripts.h"

#include <initializer_list>
#include <utility>

#include "base/text.h"

namespace quorvel::cli {
namespace {

// Placeholders in the templates below:
//   @NAME@  the program name as text (comments, zsh's #compdef line)
//   @ID@    the name as an identifier, for function names
//   @CMD@   the name quoted for the script's own language
//   @FILE@  zsh only: the autoloaded function's name "_NAME", quoted
//   @REQ@   the request command, with or without descriptions

constexpr std::string_view kBashTemplate =
    R"SCRIPT(# bash completion for @NAME@                                 -*- shell-script -*-
#
# Load it into the current session with:  source <(@NAME@ completion bash)
# The candidates come from @NAME@ itself, which is asked with the words typed
# so far; its answer is read as plain data and never run.

# Appends a line to the file named by BASH_COMP_DEBUG_FILE, if that is set.
__@ID@_debug() {
    if [[ -n ${BASH_COMP_DEBUG_FILE-} ]]; then
        printf '%s\n' "$*" >>"$BASH_COMP_DEBUG_FILE"
    fi
}

# Changes an option of the completion in progress, where bash has compopt.
__@ID@_compopt() {
    if type compopt >/dev/null 2>&1; then
        compopt "$@" 2>/dev/null
    fi
}

# Stores in the variable named $2 the word $1 without its quoting ('...',
# "..." and backslashes). Expansions stay as typed: nothing is evaluated.
__@ID@_dequote() {
    local word=$1 out="" quote="" c i
    for ((i = 0; i < ${#word}; i++)); do
        c=${word:i:1}
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=""; else out+=$c; fi
        elif [[ $c == '\' ]]; then
            ((i++))
            c=${word:i:1}
            # Within double quotes, a backslash escapes only $ ` " and itself.
            if [[ $quote == '"' && $c != [\$\`\"\\] ]]; then out+='\'; fi
            out+=$c
        elif [[ -n $quote && $c == "$quote" ]]; then
            quote=""
        elif [[ -z $quote && ($c == "'" || $c == '"') ]]; then
            quote=$c
        else
            out+=$c
        fi
    done
    printf -v "$2" '%s' "$out"
}

_@ID@() {
    local cur cword rejoined=0
    local -a words
    COMPREPLY=()
    if declare -F _get_comp_words_by_ref >/dev/null 2>&1; then
        # bash-completion keeps words such as "a:b" and "--x=y" whole.
        _get_comp_words_by_ref -n =: cur words cword
        rejoined=1
    else
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
        cur=${COMP_WORDS[COMP_CWORD]}
    fi
    # The words before the current one (without the command) and the current
    # one, as the program gets them: without their quoting.
    local -a args=()
    local i arg
    for ((i = 1; i < cword; i++)); do
        __@ID@_dequote "${words[i]}" arg
        args+=("$arg")
    done
    __@ID@_dequote "$cur" cur
    __@ID@_debug "========= @NAME@ completion ========="
    __@ID@_debug "args: ${args[*]}; current word: '$cur'"

    local answer line
    answer=$(command @CMD@ @REQ@ "${args[@]}" "$cur" 2>/dev/null)
    local -a lines=()
    while IFS= read -r line; do
        lines+=("${line%$'\r'}")  # a Windows build may end its lines with CR LF
    done <<<"$answer"

    # The last line holds the directive; without one, offer nothing.
    local directive=1 n=${#lines[@]}
    if ((n > 0)) && [[ ${lines[n-1]} =~ ^:([0-9]{1,9})$ ]]; then
        directive=$((10#${BASH_REMATCH[1]}))
        unset 'lines[n-1]'
    fi
    __@ID@_debug "directive: $directive; candidates: ${#lines[@]}"
    if ((directive & 1)); then
        __@ID@_compopt +o default
        return
    fi
    if ((directive & 2)); then
        __@ID@_compopt -o nospace
    fi

    # The candidates that extend the current word, and their descriptions.
    local -a names=() descs=()
    local name
    for line in "${lines[@]}"; do
        name=${line%%$'\t'*}
        [[ -n $name && $name == "$cur"* ]] || continue
        names+=("$name")
        if [[ $line == *$'\t'* ]]; then
            descs+=("${line#*$'\t'}")
        else
            descs+=("")
        fi
    done
    if ((${#names[@]} == 0)); then
        # Nothing to offer: file names, unless the answer rules them out.
        if ((directive & 4)); then
            __@ID@_compopt +o default
        fi
        return
    fi

    # Readline replaces only the text after the last word-break character.
    if ((rejoined)); then
        local breaks=${COMP_WORDBREAKS//[^:=]/}
        if [[ -n $breaks && $cur == *["$breaks"]* ]]; then
            local rest=${cur##*["$breaks"]}
            local cut=$((${#cur} - ${#rest}))
            for i in "${!names[@]}"; do
                names[i]=${names[i]:cut}
            done
        fi
    fi

    # Several candidates are listed, not inserted (except by menu completion):
    # there, show each with its description on a line of its own.
    local described=0 longest=0 width=${COLUMNS:-80}
    if ((${#names[@]} > 1)) && [[ ${COMP_TYPE-} != 37 && ${COMP_TYPE-} != 42 ]]; then
        for i in "${!names[@]}"; do
            [[ -n ${descs[i]} ]] && described=1
            ((${#names[i]} > longest)) && longest=${#names[i]}
        done
        ((width > longest + 10)) || described=0
    fi
    if ((!described)); then
        COMPREPLY=("${names[@]}")
        return
    fi
    local entry
    for i in "${!names[@]}"; do
        entry=${names[i]}
        if [[ -n ${descs[i]} ]]; then
            printf -v entry '%-*s  (%s)' "$longest" "${names[i]}" "${descs[i]}"
        fi
        if ((${#entry} > width - 1)); then
            entry="${entry:0:width-5}...)"
        fi
        printf -v entry '%-*s' "$((width - 1))" "$entry"
        COMPREPLY+=("$entry")
    done
}

complete -o default -F _@ID@ @CMD@
)SCRIPT";

constexpr std::string_view kZshTemplate = R"SCRIPT(#compdef @NAME@
# zsh completion for @NAME@
#
# Load it into the current session with:  source <(@NAME@ completion zsh)
# or save it as _@NAME@ in a directory of $fpath before compinit runs.
# The candidates come from @NAME@ itself, which is asked with the words typed
# so far; its answer is read as plain data and never run.

# Appends a line to the file named by BASH_COMP_DEBUG_FILE, if that is set.
__@ID@_debug() {
    if [[ -n ${BASH_COMP_DEBUG_FILE-} ]]; then
        print -r -- "$*" >>"$BASH_COMP_DEBUG_FILE"
    fi
}

# The completion system has already set the options it needs: this function
# must not reset them (its helpers rely on extended globbing).
_@ID@() {
    # The words before the current one (without the command) and the current
    # one, each with one level of quoting removed.
    local -a args=("${(@Q)words[2,CURRENT-1]}")
    local cur=${(Q)words[CURRENT]}
    __@ID@_debug "========= @NAME@ completion ========="
    __@ID@_debug "args: ${args[*]}; current word: '$cur'"

    local answer
    answer=$(command @CMD@ @REQ@ "${args[@]}" "$cur" 2>/dev/null)
    local -a lines=("${(@f)answer}")
    lines=("${(@)lines%$'\r'}")  # a Windows build may end its lines with CR LF

    # The last line holds the directive; without one, offer nothing.
    local -i directive=1
    if (( $#lines )) && [[ ${lines[-1]} =~ '^:[0-9]{1,9}$' ]]; then
        directive=$(( 10#${lines[-1]#:} ))
        lines[-1]=()
    fi
    __@ID@_debug "directive: $directive; candidates: $#lines"
    if (( directive & 1 )); then
        return 1
    fi

    # "name:description" pairs for _describe, which needs colons in names escaped.
    local -a cands compopts
    local line name
    for line in "${lines[@]}"; do
        name=${line%%$'\t'*}
        [[ -n $name ]] || continue
        name=${name//:/\\:}
        if [[ $line == *$'\t'* ]]; then
            cands+=("$name:${line#*$'\t'}")
        else
            cands+=("$name")
        fi
    done
    if (( directive & 2 )); then
        compopts=(-S '')
    fi
    if (( $#cands )) && _describe 'completions' cands "${compopts[@]}"; then
        return 0
    fi
    # Nothing to offer: file names, unless the answer rules them out.
    if (( !(directive & 4) )); then
        _files
        return
    fi
    return 1
}

if [[ ${funcstack[1]-} == @FILE@ ]]; then
    # Autoloaded from $fpath: this file is running as the completion function.
    _@ID@ "$@"
elif (( $+functions[compdef] )); then
    compdef _@ID@ @CMD@
else
    print -u2 -- "@NAME@ completion needs zsh's completion system: run 'autoload -Uz compinit && compinit' first"
fi
)SCRIPT";

constexpr std::string_view kFishTemplate = R"SCRIPT(# fish completion for @NAME@
#
# Load it into the current session with:  @NAME@ completion fish | source
# or save it as ~/.config/fish/completions/@NAME@.fish
# The candidates come from @NAME@ itself, which is asked with the words typed
# so far; its answer is read as plain data and never run.

# Appends a line to the file named by BASH_COMP_DEBUG_FILE, if that is set.
function __@ID@_debug
    if test -n "$BASH_COMP_DEBUG_FILE"
        printf '%s\n' "$argv" >>"$BASH_COMP_DEBUG_FILE"
    end
end

# Whether bit `bit` is set in the directive number `directive`.
function __@ID@_has_bit -a directive bit
    test (math "floor($directive / $bit) % 2") -eq 1
end

# Prints the candidates for the word under the cursor, one per line as
# "name" or "name<TAB>description".
function __@ID@_complete
    set -l args (commandline -opc)
    set -e args[1]
    set -l cur (commandline -ct)
    __@ID@_debug "========= @NAME@ completion ========="
    __@ID@_debug "args: $args; current word: '$cur'"

    # A Windows build may end its lines with CR LF.
    set -l lines (command @CMD@ @REQ@ $args "$cur" 2>/dev/null | string replace -r '\r$' '')

    # The last line holds the directive; without one, offer nothing.
    set -l directive 1
    if test (count $lines) -gt 0; and string match -qr '^:[0-9]{1,9}$' -- $lines[-1]
        set directive (string sub -s 2 -- $lines[-1])
        set -e lines[-1]
    end
    __@ID@_debug "directive: $directive; candidates: "(count $lines)
    if __@ID@_has_bit $directive 1
        return
    end

    # The candidates that extend the current word.
    set -l matches
    set -l prefix_length (string length -- "$cur")
    for line in $lines
        set -l name (string split -m 1 \t -- $line)[1]
        if test -n "$name"; and test (string sub -l $prefix_length -- "$name") = "$cur"
            set -a matches $line
        end
    end

    if test (count $matches) -eq 0
        # Nothing to offer: file names, unless the answer rules them out.
        if not __@ID@_has_bit $directive 4
            __fish_complete_path "$cur"
        end
        return
    end
    if __@ID@_has_bit $directive 2; and test (count $matches) -eq 1
        # fish puts a space after a sole candidate. With a second one that
        # extends it, it fills in their common part, the candidate, instead.
        set -l name (string split -m 1 \t -- $matches[1])[1]
        set -a matches "$name."
    end
    printf '%s\n' $matches
end

# File names are offered by __@ID@_complete itself, and only when it has
# nothing else.
complete -c @CMD@ -e
complete -c @CMD@ -f -a '(__@ID@_complete)'
)SCRIPT";

constexpr std::string_view kPowerShellTemplate = R"SCRIPT(# PowerShell completion for @NAME@
#
# Load it into the current session with:
#   @NAME@ completion powershell | Out-String | Invoke-Expression
# and add that line to your profile ($PROFILE) to load it in every new session.
# The candidates come from @NAME@ itself, which is asked with the words typed
# so far; its answer is read as plain data and never run.
# (ASCII only: Windows PowerShell reads this text in the console's code page.)

Register-ArgumentCompleter -Native -CommandName @CMD@ -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    # Preferences of the session must not turn the program's stderr or exit
    # status into errors here (these assignments are local to this block).
    $ErrorActionPreference = 'Continue'
    $PSNativeCommandUseErrorActionPreference = $false

    # Appends a line to the file named by BASH_COMP_DEBUG_FILE, if that is set.
    $debug = {
        param([string]$Message)
        if ($env:BASH_COMP_DEBUG_FILE) {
            Add-Content -LiteralPath $env:BASH_COMP_DEBUG_FILE -Value $Message
        }
    }

    # PowerShell's single and double quotes, typographic ones included.
    $single = '[''\u2018-\u201B]'
    $double = '["\u201C-\u201E]'

    # The word being completed, by its value: a quote that opens it is left
    # out of the request, and put around every candidate offered.
    $current = $WordToComplete
    $opening = ''
    if ($current -match "^$single(.*?)${single}?`$") {
        $opening = "'"
        $current = $Matches[1] -replace "($single)$single", '$1'
    } elseif ($current -match "^$double(.*?)${double}?`$") {
        $opening = '"'
        $current = $Matches[1]
    }

    # The request: the words before the cursor (without the command itself),
    # then the word being completed. A quoted word counts by its value; nothing
    # is evaluated.
    $arguments = @('@REQ@')
    foreach ($element in @($CommandAst.CommandElements | Select-Object -Skip 1)) {
        if ($element.Extent.EndOffset -ge $CursorPosition) { break }
        if ($element -is [System.Management.Automation.Language.StringConstantExpressionAst]) {
            $arguments += $element.Value
        } else {
            $arguments += $element.Extent.Text
        }
    }
    $arguments += $current

    # Windows PowerShell 5.1, and PowerShell 7 in its Legacy mode, hand the
    # program one command line in which a word gets quotes only when it holds
    # a blank, and an empty word is lost. Each word that needs it is written
    # out here as the program's command-line rules read it back.
    $passing = Get-Variable -Name PSNativeCommandArgumentPassing -ValueOnly -ErrorAction Ignore
    if (-not $passing -or $passing -eq 'Legacy') {
        $arguments = @($arguments | ForEach-Object {
            if ($_ -ne '' -and $_ -notmatch '[\s"]') { return $_ }
            '"' + ($_ -replace '(\\*)"', '$1$1\"' -replace '(\\+)$', '$1$1') + '"'
        })
    }

    # The program the command line names (such as .\@NAME@.exe), else the one
    # on PATH; never an alias or function of the same name.
    $program = $null
    $typed = $CommandAst.CommandElements[0]
    if ($typed -is [System.Management.Automation.Language.StringConstantExpressionAst]) {
        $program = Get-Command -Name ([WildcardPattern]::Escape($typed.Value)) -CommandType Application `
            -ErrorAction Ignore | Select-Object -First 1
    }
    if (-not $program) {
        $program = Get-Command -Name @CMD@ -CommandType Application -ErrorAction Ignore |
            Select-Object -First 1
    }
    if (-not $program) {
        & $debug "@NAME@ not found"
        return
    }
    & $debug "========= @NAME@ completion ========="
    & $debug "request: $($arguments -join ' ')"
    $lines = @(& $program @arguments 2>$null | ForEach-Object { "$_".TrimEnd("`r") })

    # The last line holds the directive; without one, offer nothing.
    $directive = 1
    if ($lines.Count -gt 0 -and $lines[-1] -match '^:([0-9]{1,9})$') {
        $directive = [int]$Matches[1]
        $lines = @($lines | Select-Object -First ($lines.Count - 1))
    }
    & $debug "directive: $directive; candidates: $($lines.Count)"
    # PowerShell offers file names when a completer returns nothing. An empty
    # string is the one answer that stops it: PowerShell refuses it as a
    # completion, and Tab then leaves the line as it is.
    if ($directive -band 1) { return '' }

    # The candidates that extend the current word.
    $candidates = @()
    foreach ($line in $lines) {
        $name, $description = $line -split "`t", 2
        if (-not $name) { continue }
        if (-not $name.StartsWith($current, [System.StringComparison]::OrdinalIgnoreCase)) {
            continue
        }
        $candidates += [pscustomobject]@{ Name = $name; Description = $description }
    }
    if ($candidates.Count -eq 0) {
        # Nothing to offer: PowerShell completes file names itself, unless the
        # answer rules them out.
        if ($directive -band 4) { return '' }
        return
    }

    foreach ($candidate in $candidates) {
        # Inserted, the text must read back as exactly the candidate: bare when
        # nothing in it means anything to PowerShell, else quoted.
        $text = $candidate.Name
        if ($opening -eq '"') {
            $text = '"' + ($text -replace "([`$``]|$double)", '`$1') + '"'
        } elseif ($opening -or $text -notmatch '^[-\w./\\:=+]+$' -or $text -eq '--%') {
            $text = "'" + ($text -replace "($single)", '$1$1') + "'"
        }
        # PowerShell adds no space after a completion: add one to a sole
        # candidate, unless the answer asks for none.
        if ($candidates.Count -eq 1 -and -not ($directive -band 2)) {
            $text += ' '
        }
        $tip = if ($candidate.Description) { $candidate.Description } else { $candidate.Name }
        $type = if ($candidate.Name.StartsWith('-')) { 'ParameterName' } else { 'ParameterValue' }
        [System.Management.Automation.CompletionResult]::new($text, $candidate.Name, $type, $tip)
    }
}
)SCRIPT";

constexpr std::string_view kBashHelp = R"TEXT(Generate the autocompletion script for the bash shell.

The script needs the bash-completion package. If your shell does not have it
yet, install it with your system's package manager.

To load completions in your current shell session:

  source <(@NAME@ completion bash)

To load completions for every new session, write the script once into the
system's bash-completion directory as a file named @NAME@, for example:

  @NAME@ completion bash > /usr/share/bash-completion/completions/@NAME@

or, for your own account only:

  @NAME@ completion bash > ~/.local/share/bash-completion/completions/@NAME@

You will need to start a new shell for this setup to take effect.
)TEXT";

constexpr std::string_view kZshHelp = R"TEXT(Generate the autocompletion script for the zsh shell.

The script needs zsh's completion system. If it is not enabled yet, enable it
once with:

  echo "autoload -Uz compinit && compinit" >> ~/.zshrc

To load completions in your current shell session:

  source <(@NAME@ completion zsh)

To load completions for every new session, write the script once as _@NAME@
into the first directory of your function path:

  @NAME@ completion zsh > "${fpath[1]}/_@NAME@"

You will need to start a new shell for this setup to take effect.
)TEXT";

constexpr std::string_view kFishHelp = R"TEXT(Generate the autocompletion script for the fish shell.

To load completions in your current shell session:

  @NAME@ completion fish | source

To load completions for every new session, write the script once into your
fish completions directory:

  @NAME@ completion fish > ~/.config/fish/completions/@NAME@.fish

You will need to start a new shell for this setup to take effect.
)TEXT";

constexpr std::string_view kPowerShellHelp =
    R"TEXT(Generate the autocompletion script for PowerShell.

To load completions in your current shell session:

  @NAME@ completion powershell | Out-String | Invoke-Expression

To load completions for every new session, add the line above to your
PowerShell profile (the file named by $PROFILE).
)TEXT";

// `text` with every placeholder replaced by its value.
std::string Fill(std::string_view text,
                 std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out;
  out.reserve(text.size() + 1024);
  size_t pos = 0;
  while (pos < text.size()) {
    bool replaced = false;
    if (text[pos] == '@') {
      for (const auto& [key, value] : values) {
        if (text.substr(pos).starts_with(key)) {
          out += value;
          pos += key.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[pos++];
  }
  return out;
}

// Whether `s` can stand unquoted as a word in any of the shells.
bool IsPlainWord(std::string_view s) {
  if (s.empty() || s.front() == '-') return false;
  for (char c : s) {
    if (!text::IsIdentifierChar(static_cast<unsigned char>(c)) && c != '.' && c != '-' &&
        c != '+') {
      return false;
    }
  }
  return true;
}

// A word for bash and zsh: bare when plain, else single-quoted.
std::string PosixQuote(std::string_view s) {
  if (IsPlainWord(s)) return std::string(s);
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

// A word for fish, whose single quotes take \\ and \' as escapes.
std::string FishQuote(std::string_view s) {
  if (IsPlainWord(s)) return std::string(s);
  std::string out = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

// A PowerShell single-quoted string.
std::string PowerShellQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

std::string_view Request(bool descriptions) {
  return descriptions ? kCompleteRequest : kCompleteRequestNoDesc;
}

}  // namespace

std::string CompletionIdentifier(std::string_view name) {
  std::string id(name);
  for (char& c : id) {
    if (!text::IsIdentifierChar(static_cast<unsigned char>(c))) c = '_';
  }
  return id;
}

std::string BashCompletionScript(std::string_view name, bool descriptions) {
  return Fill(kBashTemplate, {{"@NAME@", name},
                              {"@ID@", CompletionIdentifier(name)},
                              {"@CMD@", PosixQuote(name)},
                              {"@REQ@", Request(descriptions)}});
}

std::string ZshCompletionScript(std::string_view name, bool descriptions) {
  std::string function = "_";  // the name compinit gives the function in file _NAME
  function += name;
  return Fill(kZshTemplate, {{"@NAME@", name},
                             {"@ID@", CompletionIdentifier(name)},
                             {"@CMD@", PosixQuote(name)},
                             {"@FILE@", PosixQuote(function)},
                             {"@REQ@", Request(descriptions)}});
}

std::string FishCompletionScript(std::string_view name, bool descriptions) {
  return Fill(kFishTemplate, {{"@NAME@", name},
                              {"@ID@", CompletionIdentifier(name)},
                              {"@CMD@", FishQuote(name)},
                              {"@REQ@", Request(descriptions)}});
}

std::string PowerShellCompletionScript(std::string_view name, bool descriptions) {
  return Fill(
      kPowerShellTemplate,
      {{"@NAME@", name}, {"@CMD@", PowerShellQuote(name)}, {"@REQ@", Request(descriptions)}});
}

std::string BashCompletionHelp(std::string_view name) {
  return Fill(kBashHelp, {{"@NAME@", name}});
}

std::string ZshCompletionHelp(std::string_view name) { return Fill(kZshHelp, {{"@NAME@", name}}); }

std::string FishCompletionHelp(std::string_view name) {
  return Fill(kFishHelp, {{"@NAME@", name}});
}

std::string PowerShellCompletionHelp(std::string_view name) {
  return Fill(kPowerShellHelp, {{"@NAME@", name}});
}

namespace {

const CompletionShell* FindShell(std::string_view shell) {
  for (const CompletionShell& s : kCompletionShells) {
    if (s.name == shell) return &s;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> CompletionScript(std::string_view shell, std::string_view name,
                                            bool descriptions) {
  const CompletionShell* s = FindShell(shell);
  if (s == nullptr) return std::nullopt;
  return s->script(name, descriptions);
}

std::optional<std::string> CompletionHelp(std::string_view shell, std::string_view name) {
  const CompletionShell* s = FindShell(shell);
  if (s == nullptr) return std::nullopt;
  return s->help(name);
}

}  // namespace quorvel::cli
