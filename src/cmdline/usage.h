// The modes taken from one whole argument before any "--", which need no screen.
#pragma once

enum class LineMode {
    Screen,   // the program with its screens
    Help,     // --help or -h: the usage text on standard output
    Version,  // --version: the name and version on standard output
};

// The mode the command line asks for: the first whole argument before "--" that names one.
LineMode lineMode(int argc, char** argv);

// The plain-text usage, every line ended by "\n".
const char* usageText();
// "wordmill VERSION\n".
const char* versionLine();
