# fish completion for heftscan.
# Installed as share/fish/vendor_completions.d/heftscan.fish.
#
# Options are read the way heftscan reads them: up to the first argument that
# is not an option, or up to "--". That argument is the directory; nothing is
# offered after it.

# Prints "options" while options are read, "directory" right after "--",
# the option's name when the last word is an option that waits for its value,
# or "done" once the directory has been given.
function __heftscan_state
    set -l expect
    set -l ended 0
    for word in (commandline -opc)[2..-1]
        if test $ended = 1
            echo done
            return
        else if set -q expect[1]
            set -e expect
            continue
        end
        switch $word
            case --
                set ended 1
            case '-?*=*'
            case -top --top -slow-threshold --slow-threshold -exclude --exclude
                set expect (string replace -r -- '^--?' '' $word)
            case '-?*'
            case '*'
                echo done
                return
        end
    end
    if set -q expect[1]
        echo $expect
    else if test $ended = 1
        echo directory
    else
        echo options
    end
end

# Succeeds when the word under the cursor is in one of the given states. A
# word such as "-exclude=/us" is in the state "exclude=".
function __heftscan_at
    set -l state (__heftscan_state)
    set -l word (commandline -ct)
    if test $state = options; and string match -qr -- '^--?[^=]+=' $word
        set state (string replace -r -- '^--?([^=]+)=.*' '$1=' $word)
    end
    contains -- $state $argv
end

# The directory argument: a word that starts with a dash is one only after "--".
function __heftscan_wants_directory
    set -l state (__heftscan_state)
    test $state = directory
    or begin
        test $state = options
        and not string match -q -- '-*' (commandline -ct)
    end
end

# Directories that complete the word under the cursor, after any "-option=".
function __heftscan_directories
    __fish_complete_directories (string replace -r -- '^--?[^=]+=' '' (commandline -ct))
end

# An option's own values serve its "=" form; the lines below them, the value
# in the next word.
complete -c heftscan -f
complete -c heftscan -n '__heftscan_at options' -o help -l help -d 'Show the usage text'
complete -c heftscan -n '__heftscan_at options top=' -o top -l top -x \
    -d 'Number of largest directories to show (default 15)'
complete -c heftscan -n '__heftscan_at options slow-threshold=' -o slow-threshold -l slow-threshold -x \
    -a '2s 500ms 1m' -d 'Give up on a directory after this long'
complete -c heftscan -n '__heftscan_at options' -o version -l version -d 'Show the version'
complete -c heftscan -n '__heftscan_at options exclude=' -o exclude -l exclude -x \
    -a '(__heftscan_directories)' -d 'Skip directories whose path starts with this'
complete -c heftscan -n '__heftscan_at slow-threshold' -a '2s 500ms 1m' -d Duration
complete -c heftscan -n '__heftscan_at exclude' -a '(__heftscan_directories)'
complete -c heftscan -n __heftscan_wants_directory -a '(__heftscan_directories)'
