/*
 * Decodes a wind vane's answer bytes into display texts, and converts guard bytes to and from hex
 * text. ClassifyVaneAnswer sorts an answer into one of four layouts. FormatVaneAnswer fills the
 * display fields for that layout and leaves the rest as "n.a.".
 */
#include "dialogs/WindvaneRules.h"

#include <cstdio>

namespace tavrel {

namespace {

// Pads to at least two digits: 5 gives "05" and 270 gives "270".
std::string u02(unsigned v) {
    char b[16];
    std::snprintf(b, sizeof b, "%02u", v);
    return b;
}

bool blankOrFull(uint8_t b) {
    return b == 0x00 || b == 0xFF;
}

}  // namespace

// Reads d[0] to d[12], so the answer must hold at least 13 bytes. The tests run in order: all-zero
// d[1..12] matches SecondGeneration first, so FirstGeneration is reached only for a shared value
// other than 0x00 and 0xFF.
VaneLayout ClassifyVaneAnswer(const uint8_t* d) {
    if (blankOrFull(d[2]) && (d[3] == 2 || d[3] == 3)) return VaneLayout::Full;
    if (blankOrFull(d[2]) && d[3] == d[2] && d[1] != 0xFF) return VaneLayout::SecondGeneration;
    bool allEqual = true;
    for (int i = 2; i <= 12; ++i) allEqual = allEqual && d[i] == d[1];
    if (allEqual && d[1] != 0xFF) return VaneLayout::FirstGeneration;
    return VaneLayout::Other;
}

std::optional<VaneDisplay> FormatVaneAnswer(const uint8_t* d, bool sampling) {
    VaneDisplay s;
    s.fill("n.a.");
    switch (ClassifyVaneAnswer(d)) {
        case VaneLayout::Full: {
            char firmware[16];
            // The upper nibble gives the major number and the lower nibble the minor, so 0x12
            // gives "1.02".
            std::snprintf(firmware, sizeof firmware, "%01u.%02u", d[4] >> 4, d[4] & 0x0Fu);
            // d[0] is scaled by ten, so 27 gives "270".
            s[VaneWinddirection] = u02(d[0] * 10u);
            s[VaneGrayCode] = u02(d[1]);
            s[VaneDeviceType] = "Vane";
            s[VaneWindvaneType] = d[3] == 3 ? "SEK-36" : "SEK-12";
            s[VaneFirmware] = firmware;
            // d[5] is the high byte, so 0x01 followed by 0x02 gives 258.
            s[VaneSerialNumber] = std::to_string(d[5] * 256u + d[6]);
            s[VaneMin0] = u02(d[7]);
            s[VaneMax0] = u02(d[8]);
            s[VaneMin1] = u02(d[9]);
            s[VaneMax1] = u02(d[10]);
            s[VaneAn0] = u02(d[11]);
            s[VaneAn1] = u02(d[12]);
            return s;
        }
        case VaneLayout::SecondGeneration:
        case VaneLayout::FirstGeneration: {
            const bool second = ClassifyVaneAnswer(d) == VaneLayout::SecondGeneration;
            s[VaneWinddirection] = u02(d[0] * 10u);
            s[VaneGrayCode] = u02(d[1]);
            s[VaneDeviceType] = "Vane";
            s[VaneWindvaneType] = "SEK-12";
            s[VaneFirmware] = second ? "V2.00" : "V1.00";
            return s;
        }
        case VaneLayout::Other:
            // While sampling, an unrecognised answer is dropped instead of being shown as raw
            // bytes.
            if (sampling) return std::nullopt;
            s[VaneWinddirection] = u02(d[0] * 10u);
            s[VaneGrayCode] = u02(d[0]);
            s[VaneDeviceType] = u02(d[1]);
            s[VaneWindvaneType] = u02(d[2]);
            s[VaneFirmware] = u02(d[3]);
            return s;
    }
    return s;
}

// Accepts exactly as many two-digit hex pairs as the guard has bytes, in either letter case. Pairs
// are separated by blanks or tabs, and leading and trailing blanks are allowed. For example, "A
// 1F" fails because its first pair has only one digit.
std::optional<WindvaneGuard> ParseWindvaneGuard(std::string_view text) {
    WindvaneGuard guard{};
    size_t i = 0;
    auto blanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    };
    auto hexDigit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (uint8_t& byte : guard) {
        blanks();
        // Exactly two digits each, so that a missing blank cannot shift the bytes.
        if (i + 1 >= text.size() || hexDigit(text[i]) < 0 || hexDigit(text[i + 1]) < 0) return std::nullopt;
        byte = static_cast<uint8_t>(hexDigit(text[i]) * 16 + hexDigit(text[i + 1]));
        i += 2;
        if (i < text.size() && text[i] != ' ' && text[i] != '\t') return std::nullopt;
    }
    blanks();
    if (i != text.size()) return std::nullopt;
    return guard;
}

// Writes upper-case pairs joined by single spaces, so 0x0A and 0xFF give "0A FF", which
// ParseWindvaneGuard reads back unchanged.
std::string WindvaneGuardText(const WindvaneGuard& guard) {
    std::string text;
    char pair[4];
    for (uint8_t b : guard) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        if (!text.empty()) text += ' ';
        text += pair;
    }
    return text;
}

}  // namespace tavrel
