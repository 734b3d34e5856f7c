# bash completion for sonvey. Commands and options are read from the program's own help, so they follow
# the program without edits here. Works with or without the bash-completion package.
_sonvey_files() {  # _sonvey_files [-d]: file (or folder) names for the word being completed
    if declare -F _filedir >/dev/null; then
        _filedir "$@"
    elif [[ $1 == -d ]]; then
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

_sonvey() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local program=${COMP_WORDS[0]}
    COMPREPLY=()
    if [[ $COMP_CWORD -eq 1 ]]; then
        local commands
        commands=$("$program" --help 2>/dev/null | awk '/^commands:/{on=1; next} /^$/{on=0} on && /^  [a-z]/{print $1}')
        mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
        return
    fi
    local command=${COMP_WORDS[1]}
    case $prev in
        -d|--dir|-T|--temp)
            _sonvey_files -d
            return ;;
        --manifest|--results)
            _sonvey_files
            return ;;
        --shard)
            mapfile -t COMPREPLY < <(compgen -W "auto" -- "$cur")
            return ;;
        -t|--type)  # --to is the end of a cut (in a batch also the old spelling of --type), not completed
            local formats
            formats=$("$program" --help 2>/dev/null | sed -n 's/^Files written: //p' | tr -d '.,')
            mapfile -t COMPREPLY < <(compgen -W "$formats" -- "$cur")
            return ;;
    esac
    # An option that takes a value is followed by that value, which is not completed.
    if [[ $prev == -* ]] && "$program" "$command" --help 2>/dev/null | grep -q -- "${prev}=[A-Z]"; then
        return
    fi
    if [[ $cur == -* ]]; then
        local options
        options=$("$program" "$command" --help 2>/dev/null | grep -o -- '--[a-z0-9-]*' | sort -u)
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    _sonvey_files
}
complete -F _sonvey sonvey
