// The run: the mode choice, the header frame of the run screen, the walk over the file set.
#pragma once
#include <string>

#include "cmdline/cmdline.h"
#include "platform/files/dosfs.h"

// The whole run of the options the command line gave; never returns.
[[noreturn]] void runWordmill(const Options& options);

// Steps of the run that draw the header frame (rows 1 to 7), the note in its bottom border, and
// the file patterns of slots 1 to argumentCount on row 2 (true when a slot holds one).
void drawHeaderFrame();
void showNote(const Options& options);
bool listFileSpecs(const Options& options);
