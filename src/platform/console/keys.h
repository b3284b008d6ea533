// Key codes as getch reads them, shared by the console's header and its front ends (the terminal
// front end includes curses.h and therefore never console.h).
#pragma once

namespace dos {

constexpr int kEsc = 27;  // Esc, and the byte that starts a terminal's key sequences

}  // namespace dos
