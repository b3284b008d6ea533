# fish completion for wordmill: the options of a run, of --report and of --history with their
# values, and file names for the file patterns. Kernel names for the environment:
# WORDMILL_KERNEL=scalar, sse2, avx2 or avx512 (see the man page).

# The mode of the command line so far: history, report or run.
function __wordmill_mode
    set -l mode run
    for token in (commandline -opc)[2..-1]
        switch $token
            case --
                break
            case --report
                set mode report
            case --history '--history=*'
                echo history
                return
        end
    end
    echo $mode
end

# -oFILE takes the log's name from the same argument: the names after the -o typed.
function __wordmill_glued_log
    set -l token (commandline -ct)
    set -l flag (string sub -l 2 -- $token)
    for name in (__fish_complete_path (string sub -s 3 -- $token))
        echo $flag$name
    end
end

set -l counters characters words lines files commas periods tabs colons questions \
    blank_lines equals plus minus exclamations spaces c_comments braces pascal_comments \
    assignments semicolons
set -l screen 'not test (__wordmill_mode) = history'
set -l logread 'test (__wordmill_mode) = history'
set -l rows 'test (__wordmill_mode) = report'
set -l data 'not test (__wordmill_mode) = run'

complete -c wordmill -n "$screen; and string match -qr -- '^-[oO]' (commandline -ct)" -f \
    -a '(__wordmill_glued_log)'
complete -c wordmill -n $screen -l output -r -F -d 'Append a record of the run to the log'
complete -c wordmill -n $screen -s d -l delimited -d 'Write the record as comma-separated fields'
complete -c wordmill -n $screen -s n -l note -x -d 'A note of up to 20 characters for the record'
complete -c wordmill -n $screen -s s -l no-confirm -d 'Append to an existing log without asking'
complete -c wordmill -n $screen -s u -l unicode -d 'Read the files as UTF-8'
complete -c wordmill -n $screen -l exclude -r -F -d 'Leave out what a pattern matches'
complete -c wordmill -n $screen -l markdown -f -a code -d 'Count Markdown files as the text of their page'
complete -c wordmill -n $screen -l no-ignore -d 'Count the files git ignores too'
complete -c wordmill -l color -f -a 'auto always never' -d 'Colours of the screen'
complete -c wordmill -s h -l help -d 'Show the help and exit'
complete -c wordmill -l version -d 'Show the version and exit'
complete -c wordmill -n $screen -l report -d 'One row per counted file, no screen'
complete -c wordmill -n $screen -l text -d 'The text that is counted of each file'
complete -c wordmill -n $screen -l watch -d 'Keep the totals live while the files are saved'
complete -c wordmill -n $screen -l goal -x -d 'With --watch: a goal of N words for today'
complete -c wordmill -l history -r -F -d 'Read the statistics log back'

complete -c wordmill -n $rows -l columns -x -d 'The counters to show' \
    -a "(__fish_complete_list , 'string split \" \" $counters')"
complete -c wordmill -n $data -l csv -d 'RFC 4180 CSV'
complete -c wordmill -n $data -l json -d 'One JSON document'
complete -c wordmill -n $data -l crlf -d 'With --csv: lines end in CR LF'
complete -c wordmill -n $rows -l summary -d 'The totals only'
complete -c wordmill -n $rows -l files0-from -r -F -d 'Count the files named in a list'

complete -c wordmill -n $logread -l runs -d 'One row per run instead of per day'
complete -c wordmill -n $logread -l days -d 'With --csv: one row per day'
complete -c wordmill -n $logread -l goal -x -d 'A goal of N words a day'
complete -c wordmill -n $logread -l target -x -d 'A target of N words in all'
complete -c wordmill -n $logread -l deadline -x -d 'With --target: the day it is due (YYYY-MM-DD)'
complete -c wordmill -n $logread -l writing-days -x -a 'mon-fri sat-sun mon,tue,wed,thu,fri' -d 'With --target: the days written on'

complete -c wordmill -n __fish_is_first_arg -a PRINT -d 'Print the mail-in envelope'
