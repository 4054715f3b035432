# Completes one command line in a fresh non-interactive bash, the way readline
# calls a completion function, and prints what it offers.
#   bash --norc --noprofile bash_complete.bash SCRIPT LINE [COMP_TYPE] [0|1]
# COMP_TYPE is 9 (TAB, the default), 63 (listing), 37 (menu completion)...;
# the last argument 1 loads the bash-completion package first.
# Printed: "reply: ENTRY" for each entry of COMPREPLY (trailing blanks cut),
# and "compopt: ARGS" for each change of the completion's options.
script=$1 line=$2 type=${3:-9} with_package=${4:-0}
if ((with_package)); then
  source /usr/share/bash-completion/bash_completion || exit 3
fi
source "$script" || exit 3
# There is no completion in progress to change: record the changes instead.
compopt() { printf 'compopt: %s\n' "$*"; }
registration=$(complete -p quorvel) || exit 3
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
