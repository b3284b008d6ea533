// Ending the process.
#pragma once

namespace dos {

// Closes every open stream (finishing a printer job and the output file), restores the
// terminal leaving the last screen visible, then ends the process with the low 8 bits of
// status.
// When the screen output failed (noteOutputError), the status is 255 and one line on standard
// error names the reason, once the streams are closed and the last screen tried.
[[noreturn]] void exit(int status);
// Remembers the first failed write of the screen output (an errno).
void noteOutputError(int error);

// Registers a function that runs when a signal ends the process, after the terminal has been
// restored (a printer job is cancelled there rather than finished).
void atSignalExit(void (*fn)());
// Runs the registered functions; called by the console's signal handler.
void runSignalExitHooks();

}  // namespace dos

namespace dos::detail {
// The seam for tests: once the streams are closed, dos::exit calls hook with the low 8 bits of
// the status instead of ending the process (a test's hook throws); null ends the process again.
void setExitHook(void (*hook)(int status));
}  // namespace dos::detail
