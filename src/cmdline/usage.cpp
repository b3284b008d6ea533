#include "cmdline/usage.h"

#ifndef WM_VERSION
#error "WM_VERSION is set by the build (CMakeLists.txt)"
#endif

const char* versionLine() {
    return "wordmill " WM_VERSION "\n";
}

const char* usageText() {
    return R"(Usage: wordmill [OPTION]... FILESPEC... [-- FILESPEC...]
       wordmill '?'        a one-page summary on the screen
       wordmill            the built-in help, then an example run over *.*
       wordmill PRINT      print the mail-in envelope
       wordmill --history LOG [--runs|--days] [--goal=N] [--csv|--json]
       wordmill --help | -h | --version

Counts characters, words, lines, blank lines, files and fifteen marks of
punctuation and program text over every ordinary file that matches the file
specifications, and shows the totals on an 80 x 25 screen (80 x 24 works).
Esc cancels at any time.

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
  --          end of options: every later argument is a file specification
  -h, --help  show this text and exit
  --version   show the version and exit

Reading the log back (these options in any order):
  --history LOG  show the statistics log LOG (found regardless of case, as -o
              finds it) day by day: a table of the days with records (runs,
              words, words added, characters, lines, files, note), a summary
              (days written, words added, best day, today, the current and
              longest streak) and a chart of the words added per day (per
              week, month or year when the days do not fit); lines that are
              not records are reported on standard error and skipped
  --runs      one row per run instead of per day, with the words it added
  --goal=N    a goal of N words a day: met or not per day, streaks of goal
              days, and the words left for today
  --csv       the records as CSV, one header row, with the words added
  --days      with --csv: one row per day, the day table's columns
  --json      the records, the days and the summary as one JSON document

An argument that starts with "-" and is no option is refused. A file whose
name starts with "-" is counted after "--" (wordmill -- -notes.txt) or as
./-notes.txt. The "/" forms /oFILE /d /nNOTE /s /u count only when the "/" is
the first character and no other "/" follows, so /home/me/*.txt is a path.
PRINT counts only as the whole argument.

Case: the option letters (-O, -D, -N, -S, -U, -H), PRINT, file
specifications, the wildcards and the log's name when it exists are matched
regardless of case; long options (--output, --help...) only in lower case.

File specifications: "\" and "/" separate directories and C: is the root; *
matches any characters and ? one character; a pattern ending in "." (*.)
matches names without an extension. Quote wildcards ('*.c') so that wordmill
searches itself: before "--" the shell may expand one into at most 30 names,
and an argument there holds at most 64 characters (after "--" there is no
limit). Quote a lone ? too, or the shell may turn it into the name of a
one-character file.

When standard output is not a terminal, each screen is written to it as text,
and the keys are the bytes of standard input; a terminal there is never read:
every key wait is then answered with Enter (-s adds to an existing log).
Failures (a specification that matched nothing, a file that could not be
read, the message of an error screen) are also reported on standard error,
once the screen is given back.

Exit status:
  0      normal end, cancelled with Esc, help, summary or envelope printed
  1      a specification matched nothing, a file could not be read, the
         envelope was not printed; --history: the log is missing, unreadable
         or holds no record
  2      a usage error: an unknown option, a wrong --history command line
  255    error on the command line or with the statistics log, or an existing
         log not added to
  128+N  ended by signal N

Full documentation: man wordmill
)";
}
