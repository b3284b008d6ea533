// Names compared without case, as every look-up of a name compares them.
#pragma once
#include <string>
#include <string_view>

namespace dos {

// The text with each character case-folded by Unicode simple case folding (one character for
// one: "É" to "é", "Σ" and "ς" to "σ", "K" (Kelvin) to "k"); ASCII letters lowered; bytes that
// are no valid UTF-8 kept as they are.
std::string foldCase(std::string_view text);
// The same, appended to out.
void appendFolded(std::string& out, std::string_view text);
// Whether the text holds a byte outside ASCII (an ASCII text folds by its letters alone).
bool hasNonAscii(std::string_view text);

}  // namespace dos
