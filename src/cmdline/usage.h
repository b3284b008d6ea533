// The usage text and the version line, written without a screen.
#pragma once

// The plain-text usage, every line ended by "\n".
const char* usageText();
// "wordmill VERSION\n".
const char* versionLine();
