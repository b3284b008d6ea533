// Ending the process.
#pragma once
#include <string>
#include <vector>

namespace dos {

// Closes every open stream (finishing a printer job and the output file), restores the
// terminal leaving the last screen visible, then ends the process with the low 8 bits of
// status.
// When the screen output failed (noteOutputError), the status is 255 and one line on standard
// error names the reason, once the streams are closed and the last screen tried.
[[noreturn]] void exit(int status);
// Remembers the first failed write of the screen output (an errno).
void noteOutputError(int error);

// The one reporter of the lines on standard error, each "wordmill: " and the text (a control
// character of it written as '?', its line breaks kept). While a screen is shown (holdReports)
// they are written in order when the program ends, after the terminal is given back and the
// last screen shown, also when a signal ends it; otherwise at once.
// A failure (a file not found or not read, nothing printed) also makes an exit status of 0 a 1.
void reportFailure(const std::string& text);
// The message of a screen that ends the program, so that it is not lost when standard output is
// a file; left out when standard error is the terminal the screen stays visible on.
void reportScreenMessage(const std::string& text);
// A line that is no failure (a hint), written whatever standard error is.
void reportNotice(const std::string& text);
// From now on the lines wait for the end of the program (a screen is shown).
void holdReports();

// Registers a function that runs when a signal ends the process, after the terminal has been
// restored (a printer job is cancelled there rather than finished).
void atSignalExit(void (*fn)());
// Runs the registered functions; called by the console's signal handler.
void runSignalExitHooks();
// Writes the lines still held; called by the console's signal handler once the terminal is
// given back. Async-signal-safe.
void writeReportsAtSignal();

}  // namespace dos

namespace dos::detail {
// The seam for tests: once the streams are closed, dos::exit calls hook with the low 8 bits of
// the status instead of ending the process (a test's hook throws); null ends the process again.
void setExitHook(void (*hook)(int status));
// The lines reported so far (each without its line end, screen messages included whatever
// standard error is), for tests; clearReports forgets them.
std::vector<std::string> reportedLines();
void clearReports();
}  // namespace dos::detail
