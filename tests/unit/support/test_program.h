// The state a run starts from, for the tests that run parts of the program.
#pragma once

namespace dos::testing {

// The test console (blank, no keys), exits trapped, no statistics file open and the closing
// status 0.
void startProgramTest();
// The whole screen cleared white on blue, as the run screen starts.
void clearToRunScreen();

}  // namespace dos::testing
