# bash completion for korvelin-export: its options, FLIC files for the input
# and any name for the output.

_korvelin_export() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()

    # The value of an option is a number: nothing to offer.
    case $prev in
        --frames | --threads) return 0 ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '--screen --frames --threads --help --version' -- "$cur")
        return 0
    fi

    # Positional words before this one, option values left out.
    local i positionals=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --frames | --threads) ((i++)) ;;
            -*) ;;
            *) ((positionals++)) ;;
        esac
    done

    if ((positionals == 0)); then
        # The input: FLI and FLC files, and folders to reach them.
        if declare -F _filedir >/dev/null; then
            _filedir '@(fli|flc|FLI|FLC)'
        else
            mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X '!*.@(fli|flc|FLI|FLC)' -- "$cur")
        fi
    elif ((positionals == 1)); then
        # The output: a new name (NAME.gif, or a frame-number pattern).
        if declare -F _filedir >/dev/null; then
            _filedir
        else
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        fi
    fi
}
complete -F _korvelin_export korvelin-export
