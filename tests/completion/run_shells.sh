#!/usr/bin/env bash
# Tries the completion scripts in real bash, zsh and fish. Each shell loads the
# script as written by the generator and completes command lines, without a
# terminal, against a program named quorvel on PATH.
#
#   run_shells.sh --generator CMD --responder CMD
#   run_shells.sh --program CMD [--no-exchange]
#   run_shells.sh --installed
#
#   --generator CMD  run as "CMD SHELL [--no-descriptions]" to write a script
#   --responder CMD  answers the completion requests of the checks on the
#                    command tree (installed as quorvel on PATH)
#   --program CMD    both at once: "CMD completion SHELL [--no-descriptions]"
#                    writes the scripts and CMD answers; for the real program
#                    under Wine: --program tests/completion/wine_quorvel
#   --no-exchange    leave out the checks of the request exchange
#   --installed      the installed program and the scripts installed with it:
#                    nothing is loaded by hand; each shell, started as a user
#                    starts it, finds the script where it looks by itself
#
# The checks of the request exchange itself (directives, CR LF line ends, the
# arguments sent) always use fake_quorvel, steered per check; they do not
# depend on the program, so a run that tries a real program may leave them to
# the run with the fake (--no-exchange).
# Exit status: 0 when every check passed, 1 when one failed, 77 when none of
# the shells is installed.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
generator="" responder="" program="" exchange=1 installed=0
usage="usage: $0 --generator CMD --responder CMD | --program CMD [--no-exchange] | --installed"
while (($#)); do
  case $1 in
    --installed) installed=1; shift ;;
    --generator) generator=$2; shift 2 ;;
    --responder) responder=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    --no-exchange) exchange=0; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
if ((installed)); then
  [[ -z $generator$responder$program ]] || { echo "$usage" >&2; exit 2; }
  responder=$(command -v quorvel) || { echo "quorvel is not installed" >&2; exit 1; }
elif [[ -n $program ]]; then
  responder=$program
elif [[ -z $generator || -z $responder ]]; then
  echo "$usage" >&2
  exit 2
fi
absolute() { [[ $1 == /* ]] && printf '%s' "$1" || printf '%s/%s' "$PWD" "$1"; }
[[ -n $generator ]] && generator=$(absolute "$generator")
[[ -n $program ]] && program=$(absolute "$program")
responder=$(absolute "$responder")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/real/bin" "$work/fake/bin" "$work/scripts" "$work/cwd/subdir"
touch "$work/cwd/afile.txt"
# A wrapper rather than a link, so that the responder finds its own files.
# The installed program is found on PATH as it is.
if ((!installed)); then
  printf '#!/bin/sh\nexec %q "$@"\n' "$responder" >"$work/real/bin/quorvel"
  chmod +x "$work/real/bin/quorvel"
fi
printf '#!/bin/sh\nexec %q "$@"\n' "$here/fake_quorvel" >"$work/fake/bin/quorvel"
chmod +x "$work/fake/bin/quorvel"
cd "$work/cwd" || exit 1

passed=0 failed=0
pass() { passed=$((passed + 1)); echo "ok - $1"; }
fail() {
  failed=$((failed + 1))
  echo "not ok - $1"
  shift
  printf '    %s\n' "$@"
}

# Writes the script for shell $1 into $work/scripts/$1[-nodesc].
generate() {
  local shell=$1 variant=$2 out=$work/scripts/$1$2
  local -a flag=()
  [[ $variant == -nodesc ]] && flag=(--no-descriptions)
  if [[ -n $program ]]; then
    # Writing a script needs no store: a backend name that exists nowhere
    # changes nothing.
    QUORVEL_BACKEND=no-such-backend timeout 120 "$program" completion "$shell" "${flag[@]}" \
      >"$out" 2>"$out.err"
  else
    timeout 60 "$generator" "$shell" "${flag[@]}" >"$out" 2>"$out.err"
  fi || { echo "could not generate the $shell script: $(cat "$out.err")" >&2; exit 1; }
  # The scripts are read by Unix shells: no CR may end a line, whatever the
  # platform that wrote them.
  if grep -q $'\r' "$out"; then
    fail "$shell$variant: the script has LF line ends" "a line ends in CR"
  else
    pass "$shell$variant: the script has LF line ends"
  fi
}

# --- How each shell completes one line -----------------------------------
# Each prints what the completion offers, one line each: "reply: ..." for
# bash's COMPREPLY (trailing blanks cut) and "compopt: ..." for its option
# changes; zsh_complete.zsh's "match:", "display:" and "buffer:" lines; fish's
# "name<TAB>description" lines. $env is "real" or "fake": whose quorvel is on
# PATH.

# bash_complete ENV SCRIPT LINE [COMP_TYPE] [bash-completion: 0|1]
# SCRIPT "installed": the scripts installed with the program, found by each
# shell started as a user's interactive shell (bash: a login shell, whose
# start-up files load bash-completion; zsh: compinit; fish: its own start-up).
bash_complete() {
  if [[ $2 == installed ]]; then
    # An interactive shell without a terminal complains about job control.
    PATH=$work/$1/bin:$PATH timeout 60 bash --login -i "$here/bash_complete.bash" "$2" "$3" \
      "${4:-9}" 2>/dev/null
  else
    PATH=$work/$1/bin:$PATH timeout 60 bash --norc --noprofile "$here/bash_complete.bash" "$2" \
      "$3" "${4:-9}" "${5:-0}"
  fi
}

# zsh_complete ENV SCRIPT LINE [source|autoload]
zsh_complete() {
  local mode=${4:-source}
  [[ $2 == installed ]] && mode=installed
  PATH=$work/$1/bin:$PATH timeout 60 zsh -f "$here/zsh_complete.zsh" "$2" "$3" "$mode"
}

# fish_complete ENV SCRIPT LINE
fish_complete() {
  if [[ $2 == installed ]]; then
    PATH=$work/$1/bin:$PATH timeout 60 fish -c 'complete -C $argv[1]' "$3"
  else
    PATH=$work/$1/bin:$PATH timeout 60 fish --no-config -c 'source $argv[1]; and complete -C $argv[2]' \
      "$2" "$3"
  fi
}

# The candidate names in a shell's output, sorted, on one line.
names() {
  case $1 in
    bash) sed -n 's/^reply: \([^ ]*\).*/\1/p' ;;
    zsh) sed -n 's/^match: //p' ;;
    fish) cut -f1 ;;
  esac | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

# expect_names LABEL SHELL OUTPUT EXPECTED: the candidates are exactly EXPECTED.
expect_names() {
  local got
  got=$(names "$2" <<<"$3")
  if [[ $got == "$4" ]]; then pass "$1"; else fail "$1" "expected: [$4]" "got:      [$got]" "output:" "$3"; fi
}

# expect_line LABEL OUTPUT PATTERN: some line of OUTPUT matches PATTERN (grep -E).
expect_line() {
  if grep -Eq -- "$3" <<<"$2"; then pass "$1"; else fail "$1" "no line matches: $3" "output:" "$2"; fi
}

# expect_no_line LABEL OUTPUT PATTERN: no line of OUTPUT matches PATTERN.
expect_no_line() {
  if grep -Eq -- "$3" <<<"$2"; then fail "$1" "a line matches: $3" "output:" "$2"; else pass "$1"; fi
}

all_names="completion delete edit help list login password set version"
password_desc="Retrieve the password for a service"

# complete_with SHELL ENV SCRIPT LINE: the shell's completion of LINE.
complete_with() {
  local shell=$1
  shift
  case $shell in
    bash) bash_complete "$@" ;;
    zsh) zsh_complete "$@" ;;
    fish) fish_complete "$@" ;;
  esac
}

# --- The checks ------------------------------------------------------------

# The command tree, against the responder.
check_tree() {
  local shell=$1 script=$work/scripts/$1 nodesc=$work/scripts/$1-nodesc out
  out=$(complete_with "$shell" real "$script" "quorvel ")
  expect_names "$shell: 'quorvel ' offers every command" "$shell" "$out" "$all_names"
  case $shell in
    zsh) expect_line "$shell: commands are described" "$out" "^display: password +-- $password_desc\$" ;;
    fish) expect_line "$shell: commands are described" "$out" "^password	$password_desc\$" ;;
  esac
  out=$(complete_with "$shell" real "$script" "quorvel pa")
  expect_names "$shell: 'quorvel pa' offers password" "$shell" "$out" "password"
  [[ $shell == zsh ]] && expect_line "$shell: 'quorvel pa' fills in password" "$out" '^buffer: \[quorvel password \]$'
  out=$(complete_with "$shell" real "$script" "quorvel set --")
  expect_names "$shell: 'quorvel set --' offers set's long options" "$shell" "$out" "--help --yes"

  out=$(complete_with "$shell" real "$nodesc" "quorvel ")
  expect_names "$shell, no descriptions: 'quorvel ' offers every command" "$shell" "$out" "$all_names"
  case $shell in
    bash) out=$(bash_complete real "$nodesc" "quorvel " 63) ;;
  esac
  expect_no_line "$shell, no descriptions: nothing is described" "$out" "$password_desc|--|	"
}

# bash lists several candidates with their descriptions (on the second TAB),
# but inserts only names.
check_bash_lists() {
  local script=$work/scripts/bash out
  out=$(bash_complete real "$script" "quorvel " 63)
  expect_line "bash: the list describes commands" "$out" "^reply: password +\($password_desc\)\$"
  expect_names "bash: the list holds every command" bash "$out" "$all_names"
  out=$(bash_complete real "$script" "quorvel " 37)
  expect_no_line "bash: menu completion inserts bare names" "$out" "\("
}

# The exchange with the program, against the steered fake.
check_exchange() {
  local shell=$1 script=$work/scripts/$1 nodesc=$work/scripts/$1-nodesc out log=$work/argv
  : >"$log"
  FAKE_QUORVEL_ARGV_LOG=$log complete_with "$shell" fake "$script" "quorvel " >/dev/null
  FAKE_QUORVEL_ARGV_LOG=$log complete_with "$shell" fake "$script" "quorvel set 'my service' --y" >/dev/null
  FAKE_QUORVEL_ARGV_LOG=$log complete_with "$shell" fake "$nodesc" "quorvel l" >/dev/null
  local want=$'[__complete][]\n[__complete][set][my service][--y]\n[__completeNoDesc][l]'
  if [[ $(cat "$log") == "$want" ]]; then
    pass "$shell: sends the words typed and the current word, unquoted"
  else
    fail "$shell: sends the words typed and the current word, unquoted" "expected:" "$want" "got:" "$(cat "$log")"
  fi

  out=$(FAKE_QUORVEL_CRLF=1 complete_with "$shell" fake "$script" "quorvel ")
  expect_names "$shell: reads CR LF answers" "$shell" "$out" "$all_names"
  expect_no_line "$shell: no CR is left in CR LF answers" "$out" $'\r'

  out=$(FAKE_QUORVEL_ANSWER='password\n:1' complete_with "$shell" fake "$script" "quorvel ")
  expect_names "$shell: offers nothing on an error directive" "$shell" "$out" ""
  out=$(FAKE_QUORVEL_ANSWER='password' complete_with "$shell" fake "$script" "quorvel ")
  expect_names "$shell: offers nothing without a directive" "$shell" "$out" ""
  out=$(FAKE_QUORVEL_ANSWER=':4' complete_with "$shell" fake "$script" "quorvel ")
  expect_names "$shell: no file names when the answer rules them out" "$shell" "$out" ""
  if [[ $shell == bash ]]; then
    expect_line "bash: turns off file names when the answer rules them out" "$out" '^compopt: \+o default$'
    out=$(FAKE_QUORVEL_ANSWER=':0' bash_complete fake "$script" "quorvel ")
    expect_no_line "bash: leaves file names on when nothing else is offered" "$out" '^compopt: \+o default$'
    out=$(FAKE_QUORVEL_ANSWER='xyz\n:2' bash_complete fake "$script" "quorvel x")
    expect_line "bash: adds no space when asked" "$out" '^compopt: -o nospace$'
    out=$(FAKE_QUORVEL_ANSWER='xyz\n:4' bash_complete fake "$script" "quorvel x")
    expect_no_line "bash: adds a space by default" "$out" '^compopt: -o nospace$'
  else
    out=$(FAKE_QUORVEL_ANSWER=':0' complete_with "$shell" fake "$script" "quorvel ")
    expect_names "$shell: offers file names when nothing else is offered" "$shell" "$out" "afile.txt subdir$([[ $shell == fish ]] && echo /)"
  fi
  case $shell in
    zsh)
      out=$(FAKE_QUORVEL_ANSWER='xyz\n:2' zsh_complete fake "$script" "quorvel x")
      expect_line "zsh: adds no space when asked" "$out" '^buffer: \[quorvel xyz\]$'
      out=$(FAKE_QUORVEL_ANSWER='xyz\n:4' zsh_complete fake "$script" "quorvel x")
      expect_line "zsh: adds a space by default" "$out" '^buffer: \[quorvel xyz \]$'
      ;;
    fish)
      # fish always puts a space after a sole candidate, so the script offers
      # a second one that extends it.
      out=$(FAKE_QUORVEL_ANSWER='xyz\n:2' fish_complete fake "$script" "quorvel x")
      expect_names "fish: adds no space when asked" fish "$out" "xyz xyz."
      ;;
  esac

  # Answers are data: nothing in them is run.
  out=$(FAKE_QUORVEL_ANSWER='$(touch pwned1)\n`touch pwned2`\n;touch pwned3\n:4' \
    complete_with "$shell" fake "$script" "quorvel ")
  if ls pwned* >/dev/null 2>&1; then
    fail "$shell: runs nothing from the answer" "files made: $(ls pwned*)"
    rm -f pwned*
  else
    pass "$shell: runs nothing from the answer"
  fi
  [[ $shell != bash ]] &&
    expect_names "$shell: offers answers as they are" "$shell" "$out" '$(touch pwned1) ;touch pwned3 `touch pwned2`'

  rm -f "$work/debug"
  BASH_COMP_DEBUG_FILE=$work/debug complete_with "$shell" fake "$script" "quorvel pa" >/dev/null
  expect_line "$shell: writes debug lines when asked" "$(cat "$work/debug" 2>/dev/null)" '^directive: 4'
}

check_bash_completion_package() {
  local script=$work/scripts/bash out log=$work/argv
  out=$(bash_complete real "$script" "quorvel pa" 9 1)
  expect_names "bash with bash-completion: 'quorvel pa' offers password" bash "$out" "password"
  out=$(bash_complete real "$script" "quorvel set --" 9 1)
  expect_names "bash with bash-completion: 'quorvel set --' offers set's long options" bash "$out" "--help --yes"
  ((exchange)) || return 0
  : >"$log"
  out=$(FAKE_QUORVEL_ARGV_LOG=$log FAKE_QUORVEL_ANSWER='a:bc\na:bd\nother\n:4' \
    bash_complete fake "$script" "quorvel set a:b" 9 1)
  expect_line "bash with bash-completion: sends words with a colon whole" "$(cat "$log")" '^\[__complete\]\[set\]\[a:b\]$'
  expect_names "bash with bash-completion: offers what follows the colon" bash "$out" "bc bd"
}

# Debug lines of the script and of the program itself reach the file that
# BASH_COMP_DEBUG_FILE names.
check_program_debug() {
  local shell=$1 debug=$work/debug-$1 text
  BASH_COMP_DEBUG_FILE=$debug complete_with "$shell" real "$work/scripts/$shell" "quorvel pa" >/dev/null
  text=$(cat "$debug" 2>/dev/null)
  expect_line "$shell: the script writes debug lines" "$text" '^directive: 4; candidates: 1$'
  expect_line "$shell: the program writes debug lines" "$text" \
    '^\[Debug\] __complete \[\], completing "pa"$'
}

check_zsh_autoload() {
  local out
  out=$(zsh_complete real "$work/scripts/zsh" "quorvel pa" autoload)
  expect_names "zsh, autoloaded from fpath: 'quorvel pa' offers password" zsh "$out" "password"
}

# The installed scripts, found by the shells themselves.
check_installed() {
  local shell=$1 out
  out=$(complete_with "$shell" real installed "quorvel ")
  expect_names "$shell, installed: 'quorvel ' offers every command" "$shell" "$out" "$all_names"
  case $shell in
    zsh) expect_line "$shell, installed: commands are described" "$out" "^display: password +-- $password_desc\$" ;;
    fish) expect_line "$shell, installed: commands are described" "$out" "^password	$password_desc\$" ;;
  esac
  out=$(complete_with "$shell" real installed "quorvel pa")
  expect_names "$shell, installed: 'quorvel pa' offers password" "$shell" "$out" "password"
  out=$(complete_with "$shell" real installed "quorvel set --")
  expect_names "$shell, installed: 'quorvel set --' offers set's long options" "$shell" "$out" "--help --yes"
}

ran=0
for shell in bash zsh fish; do
  if ! command -v "$shell" >/dev/null; then
    echo "skip - $shell is not installed"
    continue
  fi
  ran=1
  if ((installed)); then
    check_installed "$shell"
    continue
  fi
  generate "$shell" ""
  generate "$shell" -nodesc
  check_tree "$shell"
  ((exchange)) && check_exchange "$shell"
  [[ -n $program ]] && check_program_debug "$shell"
  case $shell in
    bash)
      check_bash_lists
      if [[ -f /usr/share/bash-completion/bash_completion ]]; then
        check_bash_completion_package
      else
        echo "skip - bash-completion is not installed"
      fi
      ;;
    zsh) check_zsh_autoload ;;
  esac
done
((ran)) || exit 77
echo "$passed passed, $failed failed"
((failed == 0))
