# bash completion for wordmill                                     -*- shell-script -*-
# Options by mode (a run, --report, --history), their values (the counters of --columns, the
# words of --color, the statistics log of -o, --output and --history), and file names for the file patterns. Kernel
# names for the environment: WORDMILL_KERNEL=scalar, sse2, avx2 or avx512 (see the man page).

_wordmill()
{
    local cur prev words cword split
    _init_completion -s -n : || return

    local counters="characters words lines files commas periods tabs colons questions
        blank_lines equals plus minus exclamations spaces c_comments braces pascal_comments
        assignments semicolons"
    local run="-o --output= -d --delimited -n --note= -s --no-confirm -u --unicode
        --exclude= --no-ignore --markdown --markdown= --color= --watch --goal= -h --help --version
        --report --text --history= --"
    local report="--columns= --csv --crlf --json --summary --files0-from="
    local history="--runs --days --goal= --target= --deadline= --writing-days= --csv --crlf --json --color= --help"

    local i mode=run
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --)
                # Every later argument is a file pattern.
                _filedir
                return
                ;;
            --report) mode=report ;;
            --history | --history=*) mode=history ;;
        esac
    done

    case $prev in
        --output | --history | --exclude | --files0-from)
            _filedir
            return
            ;;
        -n | -N | --note | --goal | --target | --deadline)
            return
            ;;
        --writing-days)
            $split && COMPREPLY=($(compgen -W "mon-fri mon,tue,wed,thu,fri sat-sun" -- "$cur"))
            return
            ;;
        --color)
            $split && COMPREPLY=($(compgen -W "auto always never" -- "$cur"))
            return
            ;;
        --markdown)
            $split && COMPREPLY=($(compgen -W "code" -- "$cur"))
            return
            ;;
        --columns)
            # A comma-separated list: the last name is completed after the ones before it.
            local done="" last=$cur
            if [[ $cur == *,* ]]; then
                done=${cur%,*},
                last=${cur##*,}
            fi
            COMPREPLY=($(compgen -P "$done" -W "$counters" -- "$last"))
            compopt -o nospace
            return
            ;;
    esac
    $split && return

    # -oFILE takes the log's name from the same argument.
    if [[ $cur == -[oO]* ]]; then
        local flag=${cur:0:2}
        cur=${cur:2}
        _filedir
        COMPREPLY=("${COMPREPLY[@]/#/$flag}")
        return
    fi

    if [[ $cur == -* ]]; then
        local options
        case $mode in
            run) options="$run" ;;
            report) options="$run $report" ;;
            history) options="$history" ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    _filedir
    # PRINT, as the whole first argument, prints the envelope.
    if ((cword == 1)) && [[ -n $cur && PRINT == "$cur"* ]]; then
        COMPREPLY+=(PRINT)
    fi
} &&
    complete -F _wordmill wordmill

# ex: filetype=sh
