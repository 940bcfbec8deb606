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

// Settings files hold a few kilobytes: a larger one is refused unread.
inline constexpr size_t IniFileSizeLimit = size_t{1} << 20;  // 1 MiB

// Who may have made a settings file for it to be taken.
enum class IniTrust : uint8_t {
    // Where only the user puts it (the own configuration directory, a path given).
    AnyOwner,
    // Where others may put files (the program's and the current directory): every
    // final link on the way and the file itself the user's or root's, and the file
    // writable by no one else, judged on what was opened.
    OwnOnly,
};

// Why a settings file was not taken (read) or not written.
struct IniRefusal {
    enum Kind : uint8_t {
        None,
        Unreadable,
        NotRegular,
        TooLarge,
        AnotherUser,
        GroupWritable,
        WorldWritable,
        LinkOfAnotherUser,
        DanglingLink,
    };
    Kind kind = None;
    int error = 0;      // Unreadable: errno
    uint32_t uid = 0;   // AnotherUser, LinkOfAnotherUser: the owner
    unsigned mode = 0;  // GroupWritable, WorldWritable: the file's mode
    explicit operator bool() const { return kind != None; }
    // For the operator: "writable by others, mode 0666", "Permission denied".
    std::string text() const;
    // For the error journal's text field: "writable by others".
    std::string shortText() const;
    // The journal's reason: the owner's uid, the mode's octal digits (0666: 666), the errno.
    uint32_t number() const;
};

// A whole settings file as lines, for several look-ups from one reading and
// for edits that keep every line they do not change.
class IniDocument {
  public:
    IniDocument() = default;
    explicit IniDocument(std::string text);
    // A missing, unreadable or refused file gives an empty document.
    static IniDocument load(const std::string& path, IniTrust trust = IniTrust::AnyOwner);
    // False (errno set, refusal filled) when the file exists but is not taken: it
    // cannot be read, it is not a regular file, it is larger than IniFileSizeLimit,
    // or trust refuses it. A missing file (a link to nothing too) reads as empty.
    static bool read(const std::string& path, IniDocument& out, IniTrust trust = IniTrust::AnyOwner,
                     IniRefusal* refusal = nullptr);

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
// The file is replaced atomically and is mode 0600 after every write (it holds the PIN).
// Through a final symbolic link only where the user's own links lead to a file that
// is the user's own (ownershipOf); never through anyone else's.
// False when a name is invalid or the file cannot be written.
bool IniWriteString(const std::string& file, std::string_view section, std::string_view key,
                    std::string_view value, IniTrust trust = IniTrust::AnyOwner);
// Decimal text of the number.
bool IniWriteInt(const std::string& file, std::string_view section, std::string_view key, long long value,
                 IniTrust trust = IniTrust::AnyOwner);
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
    int error = 0;       // errno of the failure
    IniRefusal refusal;  // a file not taken: why
    std::string file;
    explicit operator bool() const { return ok; }
};
// Writes into one section, in one replacement of the file, the keys of now whose
// value differs from the same key in opened (what the dialog read), derived keys
// and keys the file lacks; every other key keeps what the file holds now, so a
// value written meanwhile by someone else stays unless the dialog changed that
// key too. With nothing to write the file is not touched.
IniWriteOutcome IniWriteChangedKeys(const std::string& file, std::string_view section,
                                    std::span<const IniKeyValue> opened, std::span<const IniKeyValue> now,
                                    IniTrust trust = IniTrust::AnyOwner);
// "<file>: <reason>" of a failed write.
std::string IniWriteFailureText(const IniWriteOutcome& outcome);

// One section of one file, as each reader and writer builds it for one use: the
// file is read once, at the first look-up (or handed over read), and every key is
// taken from that reading; a write through the section reads it anew.
class IniSection {
  public:
    IniSection(std::string file, std::string section, IniTrust trust = IniTrust::AnyOwner)
        : file_(std::move(file)), section_(std::move(section)), trust_(trust) {}
    IniSection(std::string file, std::string section, IniTrust trust, IniDocument document)
        : file_(std::move(file)),
          section_(std::move(section)),
          trust_(trust),
          document_(std::move(document)) {}
    std::string getString(std::string_view key, std::string_view defaultValue, size_t size) const {
        return document().getString(section_, key, defaultValue, size);
    }
    uint32_t getInt(std::string_view key, uint32_t defaultValue) const {
        return document().getInt(section_, key, defaultValue);
    }
    bool writeString(std::string_view key, std::string_view value) const {
        document_.reset();
        return IniWriteString(file_, section_, key, value, trust_);
    }
    bool writeInt(std::string_view key, long long value) const {
        document_.reset();
        return IniWriteInt(file_, section_, key, value, trust_);
    }
    bool flush() const { return IniFlush(file_); }
    IniWriteOutcome writeChanged(std::span<const IniKeyValue> opened,
                                 std::span<const IniKeyValue> now) const {
        document_.reset();
        return IniWriteChangedKeys(file_, section_, opened, now, trust_);
    }
    // The whole file as this use read it.
    const IniDocument& document() const {
        if (!document_) document_ = IniDocument::load(file_, trust_);
        return *document_;
    }
    const std::string& file() const { return file_; }
    const std::string& section() const { return section_; }
    IniTrust trust() const { return trust_; }

  private:
    std::string file_;
    std::string section_;
    IniTrust trust_;
    mutable std::optional<IniDocument> document_;
};

}  // namespace tavrel
