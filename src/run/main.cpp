#include <csignal>

#include "platform/console.h"
#include "run/run.h"

int main(int argc, char** argv) {
    // A log write past the file-size limit must fail with EFBIG (and be cut back), not kill us.
    std::signal(SIGXFSZ, SIG_IGN);
    dos::consoleStart();
    runWordmill(argc, argv);
}
