# bash completion for korvelin-info: its options and FLIC files.

_korvelin_info() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '--frames --json --no-play --help --version' -- "$cur")
        return 0
    fi
    # Any number of FLI and FLC files, and folders to reach them.
    if declare -F _filedir >/dev/null; then
        _filedir '@(fli|flc|FLI|FLC)'
    else
        mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X '!*.@(fli|flc|FLI|FLC)' -- "$cur")
    fi
}
complete -F _korvelin_info korvelin-info
