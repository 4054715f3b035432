#!/usr/bin/env bash
# What a person sees of the PowerShell completion: pwsh with PSReadLine in a
# terminal (a private tmux server), in one argument mode, the script loaded as
# its help says. Tab completes, Tab after a service changes nothing and prints
# nothing (the script's refusal of file names never shows as an error), and
# Ctrl+Space shows the menu with the selected command's description.
#
#   powershell_interactive.sh PWSH MODE BINDIR CWD
#
# BINDIR holds the quorvel to try. Prints "ok - ..." or "not ok - ..." lines;
# exit status 1 when one failed. Without tmux it says so and exits 0.
set -uo pipefail
pwsh=$1 mode=$2 bindir=$3 cwd=$4
label="$mode: PSReadLine in a terminal"
if ! command -v tmux >/dev/null; then
  echo "skip - $label: not tried, tmux is not installed"
  exit 0
fi

tmp=$(mktemp -d)
tmux=(tmux -u -f /dev/null -S "$tmp/tmux.sock")
trap '"${tmux[@]}" kill-server >/dev/null 2>&1; rm -rf "$tmp"' EXIT
cat >"$tmp/start.ps1" <<'EOF'
param($Mode, $BinDir, $Cwd)
$global:PSNativeCommandArgumentPassing = $Mode
$env:PATH = $BinDir + [IO.Path]::PathSeparator + $env:PATH
Set-Location -LiteralPath $Cwd
quorvel completion powershell | Out-String | Invoke-Expression
Set-PSReadLineOption -EditMode Windows
function global:prompt { 'PS> ' }
EOF

failed=0
fail() {
  failed=1
  echo "not ok - $label: $1"
  screen | sed 's/^/    | /'
}
screen() { "${tmux[@]}" capture-pane -p -t 0 | grep -v '^$'; }
# Waits until a line of the screen matches the regular expression $1.
wait_for() {
  local i
  for ((i = 0; i < ${2:-300}; i++)); do
    screen | grep -Eq -- "$1" && return 0
    sleep 0.2
  done
  return 1
}
# The script writes a "directive:" line to the debug file once the program
# has answered: waits for the next one, then for PSReadLine to draw.
answers() { grep -c '^directive:' "$tmp/debug" 2>/dev/null; }
wait_answer() {
  local i
  for ((i = 0; i < 300; i++)); do
    (($(answers) > $1)) && { sleep 1; return 0; }
    sleep 0.2
  done
  return 1
}
keys() { "${tmux[@]}" send-keys -t 0 "$@"; }

BASH_COMP_DEBUG_FILE=$tmp/debug "${tmux[@]}" new-session -d -x 120 -y 20 \
  "$pwsh" -NoProfile -NoExit -File "$tmp/start.ps1" -Mode "$mode" -BinDir "$bindir" -Cwd "$cwd"
if ! wait_for '^PS>' 600; then
  fail "PowerShell starts with the script loaded"
  exit 1
fi

keys -l 'quorvel lo'
keys Tab
if wait_for '^PS> quorvel login$' && keys -l X && wait_for '^PS> quorvel login X$'; then
  echo "ok - $label: Tab makes 'quorvel lo' 'quorvel login '"
else
  fail "Tab makes 'quorvel lo' 'quorvel login '"
fi

keys Escape
wait_for '^PS>$'
keys -l "quorvel password 'my svc' "
wait_for "^PS> quorvel password 'my svc'\$"
before=$(screen) n=$(answers)
keys Tab
if wait_answer "$n" && [[ $(screen) == "$before" ]] && keys -l X &&
  wait_for "^PS> quorvel password 'my svc' X\$"; then
  echo "ok - $label: Tab after a service leaves the line as it is and prints nothing"
else
  fail "Tab after a service leaves the line as it is and prints nothing"
fi

keys Escape
wait_for '^PS>$'
keys -l 'quorvel '
keys C-Space
if wait_for '^completion +delete +edit +help +list +login +password +set +version *$' &&
  wait_for '^Generate the autocompletion script for the specified shell$' &&
  wait_for '^PS> quorvel completion$'; then
  echo "ok - $label: Ctrl+Space shows the commands, and the selected one's description"
else
  fail "Ctrl+Space shows the commands, and the selected one's description"
fi
exit $failed
