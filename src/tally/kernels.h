// The kernels of the tally, one per instruction set: each is the byte tally of a block and the
// -u tally of a block, built for that set. One list of them, and one choice for the run, made
// once, which every caller reads.
#pragma once
#include <cstddef>

#include "tally/block.h"
#include "tally/unicode.h"

namespace tally {

struct KernelInfo {
    const char* name;  // as WORDMILL_KERNEL names it
    BlockKernel block;
    UnicodeBlockKernel unicode;
    bool supported;  // whether this CPU and its operating system can run it
};

// Every kernel built in, the portable one first and the fastest last; those this machine cannot
// run have supported false.
size_t builtKernels(const KernelInfo** list);

// The kernel of the run, chosen once: the one WORDMILL_KERNEL names, or the fastest supported.
// Null, with a message for the user in *why, when the variable names no kernel built in or one
// this machine cannot run.
const KernelInfo* chooseKernel(const char** why);

// The kernel of the run: the one chooseKernel gives, or the portable one when it gives none (the
// program then refuses to start).
const KernelInfo& runKernel();

}  // namespace tally
