// The tally in a screen run: the progress cell of the totals panel and the keyboard are the
// tally's host, and each file's counts go into the run's totals.
#pragma once
#include <cstdint>
#include <string>

#include "readers/reader.h"
#include "tally/tally.h"

// The screen run's host: progress in the "Characters Read" cell, keys from the keyboard, Esc
// cancels.
class ScreenTallyHost final : public tally::TallyHost {
  public:
    bool keyWaiting() override;
    bool takeKey() override;
    void progress(int64_t total) override;
};

// Tallies a match named name (null when its open failed) into the run's totals, as the text its
// reader makes (reading/reading.h); Esc ends the run through the closing notice, the totals being
// those of that moment. Returns what made its text unreadable ("not a readable document (...)"),
// the file then counting in Files only; empty when nothing did.
std::string tallyOnScreen(dos::Stream* file, bool unicode, const std::string& name = {},
                          const readers::Settings& settings = {});
