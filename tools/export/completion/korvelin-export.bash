# bash completion for korvelin-export: its options, FLIC files for the input
# and any name for the output; with -o, FLIC files for every name.

_korvelin_export() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()

    # Options whose value is a number: nothing to offer.
    local numbers='--frames --from --scale --transparent --sheet --max-pixels --threads -j --jobs'
    case $prev in
        --frames | --from | --scale | --transparent | --sheet | --max-pixels | --threads | -j | --jobs) return 0 ;;
        --aspect)
            mapfile -t COMPREPLY < <(compgen -W '4:3' -- "$cur")
            return 0
            ;;
        -o | --output)
            if declare -F _filedir >/dev/null; then _filedir; else mapfile -t COMPREPLY < <(compgen -f -- "$cur"); fi
            return 0
            ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--screen --aspect -o --output $numbers --help --version" -- "$cur")
        return 0
    fi

    # Positional words before this one, option values left out.
    local i positionals=0 many=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            -o | --output) many=1; ((i++)) ;;
            --frames | --from | --scale | --transparent | --sheet | --max-pixels | --threads | -j | --jobs | --aspect)
                ((i++)) ;;
            -*) ;;
            *) ((positionals++)) ;;
        esac
    done

    if ((positionals == 0 || many)); then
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
