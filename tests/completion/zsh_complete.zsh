# Completes one command line in a fresh interactive zsh, run on a
# pseudo-terminal, and reports what the completion system was given.
#   zsh -f zsh_complete.zsh SCRIPT LINE [source|autoload|installed]
# SCRIPT is loaded with `source` (the default) or saved as _quorvel in a
# directory of $fpath before compinit runs; with "installed" nothing is
# loaded: compinit, as a user's .zshrc runs it, finds the installed _quorvel
# in zsh's own $fpath. LINE is typed, followed by TAB.
# Printed: "match: WORD" for each candidate added, "display: TEXT" for each
# line shown in the list (with descriptions), and "buffer: [LINE]" for the
# command line after the completion.
zmodload zsh/zpty || exit 3
script=$1 line=$2 mode=${3:-source}
dir=$(mktemp -d) || exit 3
log=$dir/log
: >$log
if [[ $mode == installed ]]; then
  load="autoload -Uz compinit && compinit -u -D"
elif [[ $mode == autoload ]]; then
  mkdir $dir/functions && cp $script $dir/functions/_quorvel || exit 3
  load="fpath=(${(q)dir}/functions \$fpath); autoload -Uz compinit && compinit -u -D"
else
  load="autoload -Uz compinit && compinit -u -D; source ${(q)script}"
fi
# compadd is wrapped to record what is added; calls that only ask (with -O, -A
# or -D) pass straight through. finish records the buffer, then exits.
cat >$dir/setup.zsh <<SETUP
unsetopt AUTO_LIST BEEP
$load
compadd() {
  if (( \${@[(I)-[OAD]]} )); then builtin compadd "\$@"; return; fi
  local -a __matched
  builtin compadd -O __matched "\$@"
  print -rl -- "\${(@)__matched/#/match: }" >>${(q)log}
  local i=\${@[(i)-d]}
  if (( i < \$# )); then
    local shown=\${@[i+1]}
    print -rl -- "\${(@P)shown/#/display: }" >>${(q)log}
  fi
  builtin compadd "\$@"
}
finish() {
  print -r -- "buffer: [\$BUFFER]" >>${(q)log}
  BUFFER="print Q''DONE; exit"
  zle accept-line
}
zle -N finish
bindkey '^X^D' finish
PS1='QRDY> '
SETUP
zpty z env TERM=xterm zsh -f -i
zpty -w z "source ${(q)dir}/setup.zsh"
# Keys typed before the line editor starts would meet the terminal's own line
# editing: wait for the prompt first.
zpty -r -m z out '*QRDY> *' || { print -u2 "zsh did not start"; exit 4; }
zpty -w -n z "$line"$'\t\C-x\C-d'
zpty -r -m z out '*QDONE*' || { print -u2 "zsh did not finish"; exit 5; }
zpty -d z
cat $log
rm -rf $dir
