/*
 * Supplies the two fixed texts behind --version and --help as string literals built into the
 * program. Nothing is formatted, allocated or stored at run time: each function returns a pointer
 * to its literal, so they share no state, cannot fail and may be called in any order, even before
 * the arguments are read. Their one outside input is WM_VERSION, which must be defined when this
 * is compiled, or the #error stops the build. The usage text is plain prose with no link to the
 * option table or its constants, so a change to an option, a limit or an exit status there has to
 * be repeated here by hand.
 */
#include "cmdline/usage.h"

#ifndef WM_VERSION
#error "WM_VERSION is set by the build (CMakeLists.txt)"
#endif

// The pointer leads to a string literal, which lives as long as the program: the caller may keep
// it, but must neither free it nor write through it. The text already ends in its own newline, so
// it is to be written as it stands. A call that adds one, such as puts, would leave an empty line
// after the version. A script that reads the output gets exactly one line, the program name, a
// space and the version.
const char* versionLine() {
    // The compiler joins the three neighbouring literals into one, so WM_VERSION has to expand to
    // a string literal with its quotes included. Defined as "1.2", it gives "wordmill 1.2" and a
    // newline; defined as a bare 1.2, it would put a number between two strings and not compile.
    // The #error above checks only that the macro is defined, not its form. Keep the space between
    // the first closing quote and the macro name: without it C++ reads the name as a suffix of the
    // literal and the macro is never expanded.
    return "wordmill " WM_VERSION "\n";
}

// The result is text to be written as data, never a printf format: it holds percent signs, and as
// a format the "%%comments%%" of the --markdown entry would come out as "%comments%". Several
// numbers repeat rules kept elsewhere. The 30 names and 64 characters are kArgumentSlots and
// kMaxArgumentLength, both inclusive, so the 31st argument before "--" or the 65th character is
// refused. Status 2 belongs to usageError and 255 to refuseArguments. The twenty counters of
// --columns are characters, words, lines, blank lines and files plus the fifteen marks, so a new
// counter changes both the list and these totals.
const char* usageText() {
    // A raw literal, so the quotes, backslashes and line breaks below reach the output exactly as
    // typed, and a backslash must not be doubled. The text starts right after the opening
    // parenthesis, which keeps an empty line from coming first, and the closing one stands on its
    // own line so that the last sentence ends in a newline. Indentation is output too, so the
    // lines stay at the left margin and are wrapped by hand. A closing parenthesis directly
    // followed by a double quote would end the literal early; text that needs that pair needs a
    // delimiter, as in R"x( and )x". The accented letters in l'été also make the source file's
    // encoding matter.
    return R"(Usage: wordmill [OPTION]... FILESPEC... [-- FILESPEC...]
       wordmill '?'        a one-page summary on the screen
       wordmill            the built-in help, then an example run over *.*
       wordmill PRINT      print the mail-in envelope
       wordmill --report [--csv [--crlf]|--json] [--summary]
                [--columns=LIST] [OPTION]... FILESPEC...
       wordmill --report [...] --files0-from=F
       wordmill --text [--markdown[=code]] [OPTION]... FILESPEC...
       wordmill --history LOG [--runs|--days] [--goal=N]
                [--csv [--crlf]|--json]
                [--target=N [--deadline=YYYY-MM-DD] [--writing-days=DAYS]]
       wordmill --help | -h | --version

Counts characters, words, lines, blank lines, files and fifteen marks of
punctuation and program text over every ordinary file that matches the file
patterns, and shows the totals on an 80 x 25 screen (80 x 24 works).
Esc cancels at any time. A Word (.docx) or OpenDocument (.odt) document, known
by its content whatever its name, is counted as its text: the body in reading
order, one line per paragraph or heading, tables cell by cell, then the
footnotes and endnotes; deleted tracked changes, comments, headers, footers,
field codes and hidden text are left out. A document that cannot be read
(damaged, encrypted) is said on standard error and counts in Files only.

Options (only at the start of an argument):
  -oFILE, --output=FILE, --output FILE
              append a dated record of the run to the statistics log FILE
              (created as typed if missing; an existing log, found regardless
              of case, only after a Y/N question); a log named NUL or NULL
              (any case, any extension) is not written
  -d, --delimited
              write the record as comma-separated fields
  -n "NOTE", --note=NOTE, --note NOTE
              a note of up to 20 characters for the record
  -s, --no-confirm
              append to an existing log without asking
  -u, --unicode
              read the files as UTF-8: characters are Unicode characters (a
              byte that is not valid UTF-8 counts as one), words are runs of
              letters of any script with their accents; an apostrophe or a
              hyphen between two letters stays in the word (don't, l'été,
              well-known are one word each); each Chinese or Japanese character
              and each Thai, Lao, Khmer or Myanmar letter is a word; the other
              counts are unchanged; keep a log in one mode, since the two
              count characters and words differently
  --markdown, --markdown=code
              count each file named *.md, *.markdown, *.mdown, *.mkd or *.mkdn
              (any case) as the text a reader of its rendered page reads
              (CommonMark with GitHub tables, strikethrough and task lists):
              front matter (--- YAML or +++ TOML at the start), raw HTML,
              %%comments%%, link destinations, images, reference definitions,
              code blocks and all markers are left out; link text, inline code,
              autolinks and wiki links ([[Page|Shown]] as Shown) are kept, one
              line per source line, a blank line between blocks; =code keeps
              the code blocks; keep a log in one mode
  --exclude=PATTERN, --exclude PATTERN
              leave out the files and directories that PATTERN matches (the
              wildcards and case rule of file patterns; repeatable): a
              pattern without "/" is matched against each name, one with "/"
              against the path below where the pattern's walk starts and
              against the path as the report prints it (with or without
              "./"), "**" there taking any number of directories; an
              excluded directory is not entered; one that leaves nothing
              out is named on standard error at the end
  --no-ignore count the files git ignores too: in a git work tree "**" and
              every directory walked otherwise leave out what its .gitignore
              files, .git/info/exclude and core.excludesFile ignore (a file
              git tracks, or a name given without wildcards, is always
              counted)
  --watch     after the first pass the totals stay on the screen and follow
              the files as they are saved (a changed, new or deleted file that
              the patterns match is counted again, the others keep their
              counts); rows below the totals show the words added since the
              watch began, today's words (with -o, from the log's records of
              today) and, with --goal=N, the words still to write today; Esc
              ends the watch, then the run ends as usual (the record of -o
              holds the last totals)
  --goal=N    with --watch: a goal of N words for today
  --color[=WHEN]
              colours of the screen: auto (the default: on a terminal that has
              them, unless NO_COLOR is set), always (--color alone too; wins
              over NO_COLOR, and screens written to a pipe carry colour
              escapes) or never (highlights in reverse video)
  --          end of options: every later argument is a file pattern
  -h, --help  show this text and exit
  --version   show the version and exit

A report for scripts (no screen, no keys, no limit on the arguments; the
options above as in a run):
  --report    one row per counted file, in the walk's order, on standard
              output: its path as opened (relative to the working directory
              when the pattern is), then the counts, a totals row and
              the number of files; a table that fits the terminal (COLUMNS, or
              80 when standard output is not a terminal) with Lines, Blank,
              Words and Characters; patterns that matched nothing and
              files that could not be read on standard error (status 1); on a
              terminal's standard error, after half a second, a progress line
              (files, bytes, rate, the current file; also while - waits on a
              pipe), erased at the end
  --columns=LIST
              the counters to show, by their CSV names, comma-separated:
              characters words lines files commas periods tabs colons
              questions blank_lines equals plus minus exclamations spaces
              c_comments braces pascal_comments assignments semicolons
  --csv       RFC 4180 CSV: a header "path," and the twenty counters (or the
              --columns), one row per file, no totals row; without --columns
              each row ends in its "kind": what the file was read as (text,
              markdown, docx, odt); lines end in LF
  --crlf      with --csv: lines end in CR LF
  --json      one JSON document: "patterns", "files" (each "path", "kind" and
              the twenty counts), "totals", "kinds" (the files read as each
              kind) and "problems"; a name that is not valid UTF-8 has each
              such byte as U+FFFD in "path" and all its bytes in hexadecimal in
              "path_hex"
              (CSV and JSON rows are written as each file is counted, so a
              pipe gets them at once)
  --summary   the totals only, in the chosen format, with the files of each
              kind
  --files0-from=F
              count the files named in F (- for standard input), each name
              ended by a NUL character, as find -print0 and git ls-files -z
              write them; each name is a file's path as it is, not a pattern
  -           as a file pattern: standard input, counted as one file named -
  For example, the words of each chapter:
      wordmill --report --markdown 'book/**/*.md'
  and a source tree without its build folder, for a spreadsheet:
      wordmill --report --csv --exclude build 'src/**/*.*' > counts.csv

The text that is counted (no screen; -u, --markdown, --exclude, --no-ignore
as in a run):
  --text      each matching file's text after a line "==> PATH <==", a blank
              line between two files, on standard output: a document's text,
              a Markdown file's with --markdown, any other file's bytes; to a
              terminal each control character but TAB and the line end as ?;
              - is standard input (wordmill --text --markdown notes/ch1.md
              shows what was counted)

Reading the log back (these options in any order):
  --history LOG  show the statistics log LOG (found regardless of case, as -o
              finds it) day by day: a table of the days with records (runs,
              words, words added, characters, lines, files, note), a summary
              (days written, words added, best day, today, the current and
              longest streak) and a chart of the words added per day (per
              week, month or year when the days do not fit); lines that are
              not records are skipped, the first five reported on standard
              error, then how many more
  --runs      one row per run instead of per day, with the words it added
  --goal=N    a goal of N words a day: met or not per day, streaks of goal
              days, and the words left for today
  --target=N  a target of N words in all: the words still needed, the pace
              of the last 7 and 28 days and the day it reaches the target
  --deadline=YYYY-MM-DD  with --target: the writing days left, the words
              each needs, and that pace marked on the chart
  --writing-days=DAYS  with --target: the days written on (mon,tue,... or
              mon-fri); every day without it
  --csv       the records as CSV, one header row, with the words added; lines
              end in LF (--crlf: CR LF)
  --days      with --csv: one row per day, the day table's columns
  --json      the records, the days and the summary as one JSON document

--report, --text and --history may stand anywhere before "--"; the value of an
option (-n --history is the note "--history") is never read as an option; an
option of another mode is refused. An argument that starts with "-" and is no
option is refused ("-" alone is standard input). A file whose name starts with
"-" is counted after "--" (wordmill -- -notes.txt) or as ./-notes.txt. The "/"
forms /oFILE /d /nNOTE /s /u count only when the "/" is the first character
and no other "/" follows, so /home/me/*.txt is a path.
PRINT counts only as the whole argument.

Case: the option letters (-O, -D, -N, -S, -U, -H), PRINT, file
patterns, the wildcards and the log's name when it exists are matched
regardless of case; long options (--output, --help...) only in lower case.

File patterns: "\" and "/" separate directories and C: is the root; *
matches any characters and ? one character; a pattern ending in "." (*.)
matches names without an extension. "**" as a whole directory component
matches any number of directories, none included (notes/**/*.md, '**/*.txt';
notes/** is every file below notes): the files of a directory come before
those of its subdirectories, which are visited in byte order of their names,
never through a symbolic link and never into one whose name starts with "."
unless the pattern names it. Quote wildcards ('*.c') so that wordmill
searches itself: in a run with the screen, before "--", the shell may expand
one into at most 30 names, and an argument there holds at most 64 characters
(after "--", and in --report and --history, there is no limit). Quote a lone
? too, or the shell may turn it into the name of a one-character file.

When standard output is not a terminal, each screen is written to it as text,
and the keys are the bytes of standard input; a terminal there is never read:
every key wait is then answered with Enter (-s adds to an existing log).
Failures (a pattern that matched nothing, a file or directory that
could not be read, the message of an error screen) are also reported on
standard error, once the screen is given back.

Exit status:
  0      normal end, cancelled with Esc, help, summary, envelope printed or
         its print cancelled
  1      a pattern matched nothing, a file could not be read, the
         envelope was not printed; --history: the log is missing, unreadable
         or holds no record; the output without a screen could not be written
  2      a usage error: an unknown option, a wrong --history or --report
         command line
  255    error on the command line or with the statistics log, an existing
         log not added to, or a WORDMILL_KERNEL this machine cannot run
  128+N  ended by signal N

Full documentation: man wordmill
)";
}
