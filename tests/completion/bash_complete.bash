# Completes one command line in a fresh non-interactive bash, the way readline
# calls a completion function, and prints what it offers.
#   bash --norc --noprofile bash_complete.bash SCRIPT LINE [COMP_TYPE] [0|1]
# COMP_TYPE is 9 (TAB, the default), 63 (listing), 37 (menu completion)...;
# the last argument 1 loads the bash-completion package first.
# Printed: "reply: ENTRY" for each entry of COMPREPLY (trailing blanks cut),
# and "compopt: ARGS" for each change of the completion's options.
#
# SCRIPT "installed" loads nothing: run in an interactive login shell
# (bash --login -i), the system's start-up files load bash-completion, which
# finds the script installed for quorvel by itself.
script=$1 line=$2 type=${3:-9} with_package=${4:-0}
if [[ $script == installed ]]; then
  declare -F _completion_loader >/dev/null || { echo "bash-completion is not loaded" >&2; exit 3; }
else
  if ((with_package)); then
    source /usr/share/bash-completion/bash_completion || exit 3
  fi
  source "$script" || exit 3
fi
# There is no completion in progress to change: record the changes instead.
compopt() { printf 'compopt: %s\n' "$*"; }
if ! registration=$(complete -p quorvel 2>/dev/null); then
  # As bash does for a command without a completion of its own: it runs the
  # default one, which may load one (status 124), and then looks again.
  default=$(complete -p -D 2>/dev/null) || exit 3
  default=${default##*-F }
  "${default%% *}" quorvel "" quorvel
  (($? == 124)) || exit 3
  registration=$(complete -p quorvel) || exit 3
fi
fn=${registration##*-F }
fn=${fn%% *}

# Split the line into words as readline does: at blanks outside quotes, with
# ":" and "=" as words of their own.
COMP_WORDS=()
word="" quote=""
for ((i = 0; i < ${#line}; i++)); do
  c=${line:i:1}
  if [[ -n $quote ]]; then
    word+=$c
    [[ $c == "$quote" ]] && quote=""
    continue
  fi
  case $c in
    \" | \') quote=$c; word+=$c ;;
    " ") [[ -n $word ]] && COMP_WORDS+=("$word"); word="" ;;
    [:=]) [[ -n $word ]] && COMP_WORDS+=("$word"); COMP_WORDS+=("$c"); word="" ;;
    *) word+=$c ;;
  esac
done
COMP_WORDS+=("$word")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE=$line
COMP_POINT=${#line}
COMP_TYPE=$type
COMP_KEY=9
COMPREPLY=()
n=${#COMP_WORDS[@]}
"$fn" quorvel "${COMP_WORDS[n-1]}" "${COMP_WORDS[n-2]}"
for reply in "${COMPREPLY[@]}"; do
  reply=${reply%"${reply##*[! ]}"}
  printf 'reply: %s\n' "$reply"
done
