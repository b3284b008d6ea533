#include "cmdline/usage.h"

#include <string_view>

#ifndef WM_VERSION
#error "WM_VERSION is set by the build (CMakeLists.txt)"
#endif

LineMode lineMode(int argc, char** argv) {
    for (int k = 1; k < argc && argv[k] != nullptr; ++k) {
        const std::string_view a = argv[k];
        if (a == "--") break;
        if (a == "--help" || a == "-h") return LineMode::Help;
        if (a == "--version") return LineMode::Version;
    }
    return LineMode::Screen;
}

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

Options:
  -oFILE      append a dated record of the run to the statistics log FILE
              (created if missing; an existing log only after a Y/N question)
  -d          write the record as comma-separated fields
  -n "NOTE"   a note of up to 20 characters for the record
  -s          append to an existing log without asking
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

Option letters may be in either case. A "-" option is found anywhere inside an
argument (my-dir/*.txt holds -d), and so is PRINT. A "/" option (/d /s /oFILE
/nNOTE) counts only when the "/" is the first character of the argument and no
other "/" follows, so /home/me/*.txt is a path. Put file specifications after
"--" to keep them from being read as options: wordmill -d -- *.txt

File specifications: "\" and "/" separate directories and C: is the root; *
matches any characters and ? one character, regardless of case. Quote wildcards
('*.c') so that wordmill searches itself: before "--" the shell may expand one
into at most 30 names (after "--" into any number). Quote a lone ? too, or the
shell may turn it into the name of a one-character file.

When standard output is not a terminal, each screen is written to it as text,
and the keys are the bytes of standard input; a terminal there is never read:
every key wait is then answered with Enter (-s adds to an existing log).

Exit status:
  0      normal end, cancelled with Esc, help, summary or envelope
  1      --history: the log is missing, unreadable or holds no record
  255    error on the command line or with the statistics log, or an existing
         log not added to
  128+N  ended by signal N

Full documentation: man wordmill
)";
}
