/*
 * Turns a program exit into an exception that exitStatusOf catches; trapExit(true) must come
 * first, since exitStatusOf does not set the hook.
 */
#include "support/test_exit.h"

#include "platform/process/process.h"

namespace dos::testing {

namespace {

void throwExit(int status) {
    throw ExitCalled{status};
}

}  // namespace

void trapExit(bool on) {
    dos::detail::setExitHook(on ? throwExit : nullptr);
}

int exitStatusOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ExitCalled& e) {
        return e.status;
    }
    return kReturned;
}

}  // namespace dos::testing
