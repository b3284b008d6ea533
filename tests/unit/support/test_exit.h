// Test back end of the program's exit: dos::exit throws instead of ending the process.
#pragma once
#include <functional>

namespace dos::testing {

// Thrown by dos::exit instead of ending the process while exits are trapped.
struct ExitCalled {
    int status;  // low 8 bits, as the system would see them
};
// While on, dos::exit closes the streams and throws ExitCalled instead of ending the process.
void trapExit(bool on);

// What exitStatusOf gives when f returned instead of ending the program.
constexpr int kReturned = -1;
// Runs f (exits trapped) and gives the status dos::exit was called with, or kReturned.
int exitStatusOf(const std::function<void()>& f);

}  // namespace dos::testing
