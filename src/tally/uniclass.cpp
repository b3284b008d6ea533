#include "tally/uniclass.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/uversion.h>
#include <utf8proc.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace tally::uni {

uint8_t classTable[kCodePoints];

namespace {

// Scripts written without spaces between words: each letter is counted as a word. Script
// extensions are asked, so that the kana length mark and the iteration marks count with them.
bool writtenWithoutSpaces(uint32_t cp) {
    const auto c = static_cast<UChar32>(cp);
    const auto without = [](UScriptCode script) {
        return script == USCRIPT_HAN || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA ||
               script == USCRIPT_THAI || script == USCRIPT_LAO || script == USCRIPT_KHMER ||
               script == USCRIPT_MYANMAR;
    };
    // The list of its scripts asked once (most letters have one), each script asked where the
    // list is longer than the room for it.
    UScriptCode scripts[16];
    UErrorCode status = U_ZERO_ERROR;
    const int n = uscript_getScriptExtensions(c, scripts, 16, &status);
    if (U_SUCCESS(status)) {
        for (int k = 0; k < n; ++k)
            if (without(scripts[k])) return true;
        return false;
    }
    for (UScriptCode script : {USCRIPT_HAN, USCRIPT_HIRAGANA, USCRIPT_KATAKANA, USCRIPT_THAI,
                               USCRIPT_LAO, USCRIPT_KHMER, USCRIPT_MYANMAR})
        if (uscript_hasScript(c, script)) return true;
    return false;
}

Class computeClass(uint32_t cp) {
    // The apostrophes, the hyphen-minus, the hyphen and the non-breaking hyphen.
    if (cp == 0x27 || cp == 0x2019 || cp == 0x2D || cp == 0x2010 || cp == 0x2011) return kJoiner;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
            return writtenWithoutSpaces(cp) ? kSolo : kLetter;
        case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_MC:
        case UTF8PROC_CATEGORY_ME:
            return kMark;
        case UTF8PROC_CATEGORY_ND:
            return kDigit;
        default:
            return kOther;
    }
}

std::mutex fillLock;

}  // namespace

void fillPage(uint32_t page) {
    const std::lock_guard<std::mutex> hold(fillLock);
    // The first entry stands for the whole page only under the lock: it is stored first, so
    // elsewhere it may be seen set while later entries are still zero.
    if (__atomic_load_n(&classTable[page << kPageBits], __ATOMIC_RELAXED) != 0) return;
    const uint32_t first = page << kPageBits;
    for (uint32_t cp = first; cp < first + (1u << kPageBits); ++cp)
        __atomic_store_n(&classTable[cp], kKnown | computeClass(cp), __ATOMIC_RELAXED);
}

uint8_t blockTable[0x10000 >> kBlockBits];
uint8_t regionTable[128];
uint8_t leadTable[16];

namespace {

// The entry of a block of 64 code points, and of a region of eight blocks, from their classes.
void fillBlock(uint32_t block) {
    const uint32_t first = block << kBlockBits;
    const auto entry = static_cast<uint8_t>(classOf(first) | kKnown);
    bool same = true;
    for (uint32_t cp = first + 1; cp < first + (1u << kBlockBits); ++cp)
        same = same && (classOf(cp) | kKnown) == entry;
    blockTable[block] = same ? entry : kMixed;
}

void fillRegion(uint32_t region) {
    uint8_t entry = 0;
    for (uint32_t block = region << 3; block < (region + 1) << 3; ++block) {
        fillBlock(block);
        entry = block == region << 3 || blockTable[block] == entry ? blockTable[block] : kMixed;
    }
    regionTable[region] = entry;
}

// Whether U+2000 to U+203F are all of class kOther but the joiners U+2010, U+2011 and U+2019.
bool generalPunctuationIsOther() {
    bool other = true;
    for (uint32_t cp = 0x2000; cp < 0x2040; ++cp) {
        const bool joiner = cp == 0x2010 || cp == 0x2011 || cp == 0x2019;
        other = other && classOf(cp) == (joiner ? kJoiner : kOther);
    }
    return other;
}

}  // namespace

uint8_t latin1Letters[16];

bool prepareTables() {
    static const bool expected = [] {
        // Every region of the Basic Multilingual Plane, and so every block and page under it, and
        // the first bytes of three.
        for (uint32_t region = 0; region < 128; ++region) fillRegion(region);
        for (uint32_t lead = 0; lead < 16; ++lead) {
            uint8_t entry = lead == 0 || lead == 0xd ? kMixed : regionTable[lead << 3];
            for (uint32_t region = lead << 3; region < (lead + 1) << 3; ++region)
                if (regionTable[region] != entry) entry = kMixed;
            leadTable[lead] = entry;
        }
        bool yes = generalPunctuationIsOther();
        for (uint32_t cp = 0x80; cp < 0x100; ++cp) {
            yes = yes && (classOf(cp) == kLetter || classOf(cp) == kOther);
            if (classOf(cp) == kLetter) latin1Letters[(cp - 0x80) >> 3] |= 1u << (cp & 7);
        }
        return yes;
    }();
    return expected;
}

// The Unicode version named is that of utf8proc, the source of the categories; scripts follow
// ICU's own data.
const char* versionText() {
    static const std::string text = [] {
        UVersionInfo icu;
        u_getVersion(icu);
        char buffer[128];
        std::snprintf(buffer, sizeof buffer, "Unicode %s (utf8proc %s, ICU %d.%d)",
                      utf8proc_unicode_version(), utf8proc_version(), icu[0], icu[1]);
        return std::string(buffer);
    }();
    return text.c_str();
}

}  // namespace tally::uni
