# bash completion for sonvey. Commands and options are read from the program's own help, so they follow
# the program without edits here.
_sonvey() {
    local cur prev words cword
    _init_completion || return
    if [[ $cword -eq 1 ]]; then
        local commands
        commands=$(sonvey --help 2>/dev/null | awk '/^commands:/{on=1; next} /^$/{on=0} on && /^  [a-z]/{print $1}')
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    local command=${words[1]}
    case $prev in
        -d|--dir|-T|--temp)
            _filedir -d
            return ;;
        -t|--to)
            local formats
            formats=$(sonvey --help 2>/dev/null | sed -n 's/^Files written: //p' | tr -d '.,')
            COMPREPLY=($(compgen -W "$formats" -- "$cur"))
            return ;;
        -r|--rate|-c|--channels|-b|--bits|--bitrate|-j|--jobs|-s|--seconds|--from|--to|-l|--limit|-f|--hz|-W|--width|-H|--height|--steps)
            return ;;
    esac
    if [[ $cur == -* ]]; then
        local options
        options=$(sonvey "$command" --help 2>/dev/null | grep -o -- '--[a-z0-9-]*' | sort -u)
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    _filedir
}
complete -F _sonvey sonvey
