// The help pager and the envelope printout.
#pragma once
#include "help/rowtable.h"

extern const Row msgs[];      // the help text
extern const Row printMsg[];  // the envelope sheet

// full != 0: every page, then the example prompt; returns only when the user answers Y.
// full == 0: the command form summary, then ends the program with status 0.
void giveHelpMessages(int full);
// Prints the mail-in envelope sheet on the printer after a prompt; returns in every case.
void printEnvelope();
