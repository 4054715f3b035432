#!/usr/bin/env bash
# Tries the PowerShell completion script in PowerShell 7 (pwsh), once in each
# argument mode ($PSNativeCommandArgumentPassing Standard, Windows, Legacy),
# with the checks of powershell_cases.ps1, against a program named quorvel on
# PATH, and then against fake_quorvel; then as a person sees it, with
# PSReadLine in a terminal (powershell_interactive.sh).
#
#   run_powershell.sh --program CMD --unavailable NAME=VALUE [--keyring]
#
#   --program CMD      "CMD completion powershell" writes the script and CMD
#                      answers; for the real program under Wine:
#                      --program tests/completion/wine_quorvel
#   --unavailable N=V  an environment setting under which CMD finds no store
#   --keyring          run each session inside tests/keyring/with-keyring
#   --pwsh PATH        the pwsh to use (default: pwsh on PATH, else
#                      ~/.dotnet/tools/pwsh)
#
# Exit status: 0 when every check passed, 1 when one failed, 77 when there is
# no pwsh to run them in (they were not run, and the output says so).
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program="" unavailable="" keyring=0 pwsh=""
usage="usage: $0 --program CMD --unavailable NAME=VALUE [--keyring] [--pwsh PATH]"
while (($#)); do
  case $1 in
    --program) program=$2; shift 2 ;;
    --unavailable) unavailable=$2; shift 2 ;;
    --keyring) keyring=1; shift ;;
    --pwsh) pwsh=$2; shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
[[ -n $program && $unavailable == *=* ]] || { echo "$usage" >&2; exit 2; }
[[ $program == /* ]] || program=$PWD/$program

# Found before with-keyring gives the sessions a throwaway HOME.
if [[ -z $pwsh ]]; then
  pwsh=$(command -v pwsh || echo "$HOME/.dotnet/tools/pwsh")
fi
if [[ ! -x $pwsh ]]; then
  echo "skip - the PowerShell cases were not run: no pwsh on PATH nor at $pwsh" \
    "(scripts/deps installs PowerShell 7 where the .NET SDK, dotnet, is installed)"
  exit 77
fi
echo "# $("$pwsh" -NoProfile -NonInteractive -Command '"PowerShell $($PSVersionTable.PSVersion)"') ($pwsh)"

failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/real/bin" "$work/fake/bin" "$work/cwd/subdir"
touch "$work/cwd/afile.txt"
# Wrappers rather than links, so that each program finds its own files.
printf '#!/bin/sh\nexec %q "$@"\n' "$program" >"$work/real/bin/quorvel"
printf '#!/bin/sh\nexec %q "$@"\n' "$here/fake_quorvel" >"$work/fake/bin/quorvel"
chmod +x "$work/real/bin/quorvel" "$work/fake/bin/quorvel"

# Windows PowerShell reads the script in the console's code page (through
# Out-String): only ASCII reads the same in every one.
for flag in "" --no-descriptions; do
  if ! QUORVEL_BACKEND=no-such-backend "$program" completion powershell ${flag:+"$flag"} >"$work/script" ||
    LC_ALL=C grep -q '[^[:print:][:space:]]' "$work/script"; then
    failed=1
    echo "not ok - the script${flag:+ ($flag)} is written, in ASCII only"
  else
    echo "ok - the script${flag:+ ($flag)} is written, in ASCII only"
  fi
done

within=()
((keyring)) && within=("$here/../keyring/with-keyring" --)
for mode in ${QUORVEL_PS_MODES:-Standard Windows Legacy}; do
  rm -rf "${work:?}/cwd"/pwned* "$work"/*.log
  "${within[@]}" timeout 600 "$pwsh" -NoProfile -NonInteractive -File "$here/powershell_cases.ps1" \
    -Mode "$mode" -RealBin "$work/real/bin" -FakeBin "$work/fake/bin" -Cwd "$work/cwd" \
    -Unavailable "$unavailable" >"$work/out" 2>"$work/err"
  rc=$?
  cat "$work/out"
  # The session prints its check lines and nothing else: whatever else
  # reached its console (the program's errors, PowerShell's) is a fault.
  stray=$(grep -Ev '^(ok - |not ok - |    )' "$work/out")
  if ((rc != 0)) || [[ -s $work/err || -n $stray ]] || grep -q '^not ok' "$work/out" ||
    ! grep -q '^ok' "$work/out"; then
    failed=1
    echo "not ok - $mode: the session ended cleanly, printing only its checks (status $rc)"
    [[ -n $stray ]] && printf '    stdout: %s\n' "$stray"
    [[ -s $work/err ]] && sed 's/^/    stderr: /' "$work/err"
  else
    echo "ok - $mode: the session ended cleanly, printing only its checks"
  fi
  "${within[@]}" "$here/powershell_interactive.sh" "$pwsh" "$mode" "$work/real/bin" "$work/cwd" ||
    failed=1
done
((failed == 0))
