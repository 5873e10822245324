# bash completion for heftscan.                              -*- shell-script -*-
# Installed as share/bash-completion/completions/heftscan; also works when
# sourced on its own, without the bash-completion package.
#
# Options are read the way heftscan reads them: up to the first argument that
# is not an option, or up to "--". That argument is the directory; nothing is
# offered after it.

_heftscan_values() { # option name, text typed so far
  case $1 in
  exclude)
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$2")
    ;;
  slow-threshold)
    mapfile -t COMPREPLY < <(compgen -W '2s 500ms 1m' -- "$2")
    ;;
  esac
}

_heftscan() {
  COMPREPLY=()
  local cur=${COMP_WORDS[COMP_CWORD]}
  # bash splits "-top=5" into "-top", "=", "5" (the "=" of COMP_WORDBREAKS):
  # join them back into one argument.
  local -a args=()
  local i word joined=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((joined)); then
      args[-1]+=$word
      joined=0
    elif [[ $word == = && ${#args[@]} -gt 0 && ${args[-1]} == -?* && ${args[-1]} != *=* ]]; then
      args[-1]+==
      joined=1
    else
      args+=("$word")
    fi
  done

  # An option written with "=" whose value is being typed: "-exclude=/us".
  local valueOf="" prefix=""
  if ((joined)); then
    valueOf=${args[-1]%=}
    unset 'args[-1]'
  elif [[ $cur == = && ${#args[@]} -gt 0 && ${args[-1]} == -?* && ${args[-1]} != *=* ]]; then
    valueOf=${args[-1]}
    unset 'args[-1]'
    cur=""
  elif [[ $cur == -?*=* ]]; then
    # COMP_WORDBREAKS without "=": the whole word is replaced.
    valueOf=${cur%%=*}
    prefix=$valueOf=
    cur=${cur#*=}
  fi

  local arg name expect="" ended=0 positional=0
  for arg in "${args[@]}"; do
    if [[ -n $expect ]]; then
      expect=""
    elif ((ended)); then
      positional=$((positional + 1))
    elif [[ $arg == -- ]]; then
      ended=1
    elif [[ $arg != -?* ]]; then
      ended=1
      positional=1
    elif [[ $arg != *=* ]]; then
      name=${arg#-}
      name=${name#-}
      case $name in
      top | slow-threshold | exclude) expect=$name ;;
      esac
    fi
  done

  if ((ended)); then
    if ((positional == 0)) && [[ -z $valueOf ]]; then
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    fi
    return 0
  fi
  if [[ -n $expect ]]; then
    [[ -z $valueOf ]] && _heftscan_values "$expect" "$cur"
    return 0
  fi
  if [[ -n $valueOf ]]; then
    name=${valueOf#-}
    name=${name#-}
    _heftscan_values "$name" "$cur"
    if [[ -n $prefix && ${#COMPREPLY[@]} -gt 0 ]]; then
      # The "=" stays in the word here, so bash cannot tell these are
      # directories: add the slash and keep the cursor after it.
      [[ $name == exclude ]] && COMPREPLY=("${COMPREPLY[@]/%//}") && compopt -o nospace 2>/dev/null
      COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
    fi
    return 0
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '-help -top -slow-threshold -version -exclude
      --help --top --slow-threshold --version --exclude' -- "$cur")
    return 0
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -d -- "$cur")
}

complete -F _heftscan heftscan
