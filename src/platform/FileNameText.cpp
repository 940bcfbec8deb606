/*
 * Turns a file name's bytes into Latin-1 text for the program's messages. FileNameText decodes the
 * name one UTF-8 character at a time with nextCharacter. Each code below 0x100 is kept as one byte
 * and every other code becomes '?'. At the first sequence that does not decode, the whole name is
 * returned unchanged.
 */
#include "platform/FileNameText.h"

#include <cstdint>
#include <optional>

namespace tavrel {

namespace {

// Decodes the UTF-8 character at i (advancing i); nothing when it is not one.
std::optional<uint32_t> nextCharacter(std::string_view s, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    size_t length = 0;
    uint32_t code = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end of the name is not a character, so the caller falls back to
    // the raw bytes.
    if (i + length > s.size()) return std::nullopt;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    // Overlong forms are not UTF-8.
    static constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // Example: C0 80 decodes to 0, below the least code of 0x80 for two bytes, so it is refused;
    // F4 90 80 80 decodes to 0x110000, beyond the last code point.
    if (code < least[length] || code > 0x10FFFF) return std::nullopt;
    i += length;
    return code;
}

}  // namespace

std::string FileNameText(std::string_view name) {
    std::string text;
    text.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        const std::optional<uint32_t> c = nextCharacter(name, i);
        if (!c) return std::string(name);
        // Example: C3 A9 decodes to 0xE9 and is written as the single byte 0xE9; E2 82 AC decodes
        // to 0x20AC and is written as '?'.
        text.push_back(*c < 0x100 ? static_cast<char>(*c) : '?');
    }
    return text;
}

}  // namespace tavrel
