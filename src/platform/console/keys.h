// Key codes as getch reads them, shared by the console's header and its front ends (the terminal
// front end includes curses.h and therefore never console.h).
#pragma once

namespace dos {

constexpr int kEsc = 27;  // Esc, and the byte that starts a terminal's key sequences

// What a wait for a key or a descriptor (waitForKeyOr) ended with.
enum Waited { kTimedOut = 0, kKeyWaits = 1, kDescriptorReady = 2, kNoKeys = 3 };

}  // namespace dos
