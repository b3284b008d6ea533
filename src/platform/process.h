// Ending the process.
#pragma once

namespace dos {

// Closes every open stream (finishing a printer job and the output file), restores the
// terminal leaving the last screen visible, then ends the process with the low 8 bits of
// status.
[[noreturn]] void exit(int status);

}  // namespace dos

namespace dos::testing {

// Thrown by dos::exit instead of ending the process while exits are trapped.
struct ExitCalled {
    int status;  // low 8 bits, as the system would see them
};
// While on, dos::exit closes the streams and throws ExitCalled instead of ending the process.
void trapExit(bool on);

}  // namespace dos::testing
