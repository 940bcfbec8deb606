#pragma once
// Settings files in the private-profile format: "[section]" lines followed by
// "key=value" lines. Section and key names compare without regard to case;
// keys and values are trimmed and the line splits at its first "=". There are
// no inline comments, since modem strings hold ";", "=", "," and "\".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// A whole settings file as lines, for several look-ups from one reading and
// for edits that keep every line they do not change.
class IniDocument {
  public:
    IniDocument() = default;
    explicit IniDocument(std::string text);
    // A missing or unreadable file gives an empty document.
    static IniDocument load(const std::string& path);
    // False when the file exists but cannot be read; a missing file reads as empty.
    static bool read(const std::string& path, IniDocument& out);

    // The value of the first such key in the first such section.
    std::optional<std::string> find(std::string_view section, std::string_view key) const;
    // At most size - 1 characters; a missing key gives the default (also cut).
    std::string getString(std::string_view section, std::string_view key, std::string_view defaultValue,
                          size_t size) const;
    // Optional sign, then decimal digits up to the first other character,
    // modulo 2^32. A missing or empty value gives the default.
    uint32_t getInt(std::string_view section, std::string_view key, uint32_t defaultValue) const;

    // Replaces the first such key in place, or adds it at the end of its
    // section, or adds the section at the end. The value is cut at a line
    // break. False (nothing changed) for a name that cannot be stored.
    bool set(std::string_view section, std::string_view key, std::string_view value);

    std::string text() const;

  private:
    struct Line {
        std::string raw;  // as read, with its line end
        enum Kind : uint8_t { Other, Section, Key } kind = Other;
        std::string name;   // section name or key, trimmed
        std::string value;  // key lines: trimmed, one pair of quotes taken off
    };
    static Line parseLine(std::string raw);
    // Index of the first header of that section, or npos.
    size_t findSection(std::string_view section) const;
    // End of the section starting at header index h (next header or end).
    size_t sectionEnd(size_t h) const;
    std::string lineEnd() const;

    std::string bom_;
    std::vector<Line> lines_;
};

// Converts a value the way the integer reader does (exposed for the tests and
// for callers holding text already read).
uint32_t IniParseInt(std::string_view value);

// The private-profile calls, one file access each.
std::string IniGetString(const std::string& file, std::string_view section, std::string_view key,
                         std::string_view defaultValue, size_t size);
uint32_t IniGetInt(const std::string& file, std::string_view section, std::string_view key,
                   uint32_t defaultValue);
// The file is replaced atomically and is mode 0600 after every write (it holds the PIN);
// a final symbolic link is not followed.
// False when a name is invalid or the file cannot be written.
bool IniWriteString(const std::string& file, std::string_view section, std::string_view key,
                    std::string_view value);
// Decimal text of the number.
bool IniWriteInt(const std::string& file, std::string_view section, std::string_view key, long long value);
// Every write reaches the file at once, so there is no cache to flush; true.
bool IniFlush(const std::string& file);

// One key of a section as a dialog holds it. A derived key (computed, not read
// from the file) is written whatever it held at opening.
struct IniKeyValue {
    std::string key;
    std::string value;
    bool derived = false;
};
struct IniWriteOutcome {
    bool ok = true;
    int error = 0;  // errno of the failure
    std::string file;
    explicit operator bool() const { return ok; }
};
// Writes into one section, in one replacement of the file, the keys of now whose
// value differs from the same key in opened (what the dialog read), derived keys
// and keys the file lacks; every other key keeps what the file holds now, so a
// value written meanwhile by someone else stays unless the dialog changed that
// key too. With nothing to write the file is not touched.
IniWriteOutcome IniWriteChangedKeys(const std::string& file, std::string_view section,
                                    std::span<const IniKeyValue> opened, std::span<const IniKeyValue> now);
// "<file>: <reason>" of a failed write.
std::string IniWriteFailureText(const IniWriteOutcome& outcome);

// One section of one file, as each reader and writer builds it for one access.
class IniSection {
  public:
    IniSection(std::string file, std::string section)
        : file_(std::move(file)), section_(std::move(section)) {}
    std::string getString(std::string_view key, std::string_view defaultValue, size_t size) const {
        return IniGetString(file_, section_, key, defaultValue, size);
    }
    uint32_t getInt(std::string_view key, uint32_t defaultValue) const {
        return IniGetInt(file_, section_, key, defaultValue);
    }
    bool writeString(std::string_view key, std::string_view value) const {
        return IniWriteString(file_, section_, key, value);
    }
    bool writeInt(std::string_view key, long long value) const {
        return IniWriteInt(file_, section_, key, value);
    }
    bool flush() const { return IniFlush(file_); }
    IniWriteOutcome writeChanged(std::span<const IniKeyValue> opened,
                                 std::span<const IniKeyValue> now) const {
        return IniWriteChangedKeys(file_, section_, opened, now);
    }
    const std::string& file() const { return file_; }
    const std::string& section() const { return section_; }

  private:
    std::string file_;
    std::string section_;
};

}  // namespace tavrel
