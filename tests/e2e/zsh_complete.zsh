# Types command lines into an interactive zsh and completes each as Tab
# would, printing what the completion offered: "== <line>", then one match a
# line.   zsh -f zsh_complete.zsh <fpath dir> <working dir> <line>...
# compadd is wrapped to write the matches it is given to a file, so nothing
# depends on how the terminal shows them. Each step waits for the prompt:
# input written before zle reads the terminal would meet the terminal's own
# line editing, and Ctrl-T (complete, clear the line, accept it) brings the
# next prompt once the completion has finished.
zmodload zsh/zpty || exit 1
local fdir=$1 wdir=$2
shift 2
local out=$(mktemp) || exit 1
local seen
zpty z zsh -f -i || exit 1
prompt() { zpty -r z seen '*ready-for-input*' || { print -u2 "zsh ended early"; exit 1 } }
send() { zpty -w z "$1"; prompt }
send "PS1='ready-for'-'input' RPS1=''; unsetopt autolist beep; cd ${(q)wdir} || exit 1"
send "fpath=(${(q)fdir} \$fpath); autoload -Uz compinit; compinit -u -D"
send "compadd() { local -a m; builtin compadd -O m \"\$@\";\
 (( \$#m )) && print -rl -- \$m >> ${(q)out}; builtin compadd \"\$@\"; }"
send "complete-and-clear() { zle complete-word; BUFFER=''; zle accept-line; };\
 zle -N complete-and-clear; bindkey '^T' complete-and-clear"
local line
for line; do
  send "print -r -- ${(q)${:-== $line}} >> ${(q)out}"
  zpty -w -n z "$line"$'\C-t'
  prompt
done
zpty -d z
cat $out
rm -f $out
