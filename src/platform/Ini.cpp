/*
 * Reads, edits and writes settings files made of sections and key lines. IniDocument keeps every
 * line with its raw text and its parsed kind, so set touches only the line it changes and text()
 * gives back the rest byte for byte, after any byte-order mark. read opens a file under an
 * IniTrust: for OwnOnly, followOwnLinks first walks the final links, and owner, mode and size are
 * then judged on the opened descriptor. The write calls read the file anew through readForWrite,
 * apply set, and replace the target atomically with mode 0600. IniRefusal carries why a file was
 * not taken, as text, short text or a journal number.
 */
#include "platform/Ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/AtomicFile.h"
#include "platform/LinkRefusal.h"

namespace tavrel {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-blind only for ASCII letters: bytes from 0x80 up compare exactly, so Latin-1 upper and
// lower case letters differ.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Drops every trailing CR and LF, so "a\r\n" gives "a".
std::string_view withoutLineEnd(std::string_view raw) {
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.remove_suffix(1);
    return raw;
}

// Only LF counts: a last line ending in a bare CR is treated as unterminated and gets a line end
// before anything follows it.
bool endsWithLineBreak(const std::string& raw) {
    return !raw.empty() && raw.back() == '\n';
}

// Names go into "[section]" and "key=" lines: they must not be able to end or
// start another line, and must read back as themselves.
bool validSection(std::string_view s) {
    // A name with outer blanks would come back trimmed and so differ from what was set; a ']'
    // would close the header early.
    if (s.empty() || trim(s) != s) return false;
    for (char c : s)
        if (c == '\r' || c == '\n' || c == ']') return false;
    return true;
}

bool validKey(std::string_view k) {
    // A key starting with '[' would read back as a header and one starting with ';' as a comment;
    // an '=' would move the split point.
    if (k.empty() || trim(k) != k || k.front() == '[' || k.front() == ';') return false;
    for (char c : k)
        if (c == '\r' || c == '\n' || c == '=') return false;
    return true;
}

}  // namespace

// Digits accumulate in a uint32_t and wrap; a minus negates modulo 2^32. Examples: "-1" gives
// 0xFFFFFFFF, " 12ab" gives 12, and a value with no digits gives 0.
uint32_t IniParseInt(std::string_view value) {
    value = trim(value);
    bool negative = false;
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    uint32_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') break;
        n = n * 10u + static_cast<uint32_t>(c - '0');
    }
    return negative ? 0u - n : n;
}

// Splits after each LF and keeps the LF on its line, so joining the raw lines gives back the text.
// A last line without an LF is kept as it is. Example: "a\r\n[b]" gives the lines "a\r\n" and
// "[b]".
IniDocument::IniDocument(std::string text) {
    // A byte-order mark in front of the first line is not part of it.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        // Held apart so that text() writes it back in front and parseLine never sees it on the
        // first line.
        bom_ = text.substr(0, 3);
        text.erase(0, 3);
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        lines_.push_back(parseLine(text.substr(pos, end - pos)));
        pos = end;
    }
}

namespace {

// Fills the caller's refusal only if one was asked for, sets errno and returns false, so every
// failing path is a single return.
bool refuse(IniRefusal* out, IniRefusal refusal, int error) {
    if (out) *out = refusal;
    errno = error;
    return false;
}

IniRefusal unreadable(int error) {
    IniRefusal r;
    r.kind = IniRefusal::Unreadable;
    r.error = error;
    return r;
}

// The refusal of a file whose owner and mode are st's, where only Own files are taken.
IniRefusal ownershipRefusal(const struct stat& st) {
    IniRefusal r;
    r.uid = static_cast<uint32_t>(st.st_uid);
    r.mode = static_cast<unsigned>(st.st_mode & 07777);
    switch (ownershipOf(st)) {
        case Ownership::Own:
            break;
        case Ownership::AnotherUser:
            r.kind = IniRefusal::AnotherUser;
            break;
        case Ownership::GroupWritable:
            r.kind = IniRefusal::GroupWritable;
            break;
        case Ownership::WorldWritable:
            r.kind = IniRefusal::WorldWritable;
            break;
    }
    return r;
}

// Keeps the trailing slash so that a relative link target can be appended: "/etc/x/a.ini" gives
// "/etc/x/". A bare name gives "", and its target stays relative to the current directory.
std::string directoryPart(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1);
}

enum class LinkWalk { Found, Missing, Refused };
// Follows the final links of path one by one, each of which must be the user's
// or root's (someone else's link would choose which file is taken or written);
// at ends on the first name that is no link. Missing: nothing there, or a link to
// nothing (at is then the missing name).
LinkWalk followOwnLinks(const std::string& path, std::string& at, IniRefusal& refusal) {
    at = path;
    // At most 41 names are looked at; a chain that is still a link after that is refused as ELOOP.
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st {};
        // lstat judges the link itself rather than what it points to, so each hop's owner can be
        // checked.
        if (::lstat(at.c_str(), &st) != 0) {
            if (errno == ENOENT) return LinkWalk::Missing;
            refusal = unreadable(errno);
            return LinkWalk::Refused;
        }
        if (!S_ISLNK(st.st_mode)) return LinkWalk::Found;
        // Only the effective user's links and root's are followed; any other owner ends the walk
        // with that owner's uid.
        if (st.st_uid != ::geteuid() && st.st_uid != 0) {
            refusal.kind = IniRefusal::LinkOfAnotherUser;
            refusal.uid = static_cast<uint32_t>(st.st_uid);
            return LinkWalk::Refused;
        }
        char target[PATH_MAX];
        // n is the target's length, since readlink writes no terminator. An empty target (n of 0)
        // is refused as ENOENT.
        const ssize_t n = ::readlink(at.c_str(), target, sizeof target - 1);
        if (n <= 0) {
            refusal = unreadable(n < 0 ? errno : ENOENT);
            return LinkWalk::Refused;
        }
        const std::string next(target, static_cast<size_t>(n));
        // A relative target is resolved against the link's own directory, not the current one: a
        // link "/a/b" to "c" leads to "/a/c".
        at = next.front() == '/' ? next : directoryPart(at) + next;
    }
    refusal = unreadable(ELOOP);
    return LinkWalk::Refused;
}

}  // namespace

std::string IniRefusal::text() const {
    char octal[8];
    // Formatted for every kind but used only by the two mode kinds: mode 0666 gives "0666".
    std::snprintf(octal, sizeof octal, "%04o", mode & 07777);
    switch (kind) {
        case None:
            return {};
        case Unreadable:
            return std::strerror(error);
        case NotRegular:
            return "not a regular file";
        case TooLarge:
            return "larger than 1 MiB";
        case AnotherUser:
            return "owned by another user, uid " + std::to_string(uid);
        case GroupWritable:
            return std::string("writable by its group, mode ") + octal;
        case WorldWritable:
            return std::string("writable by others, mode ") + octal;
        case LinkOfAnotherUser:
            return "a symbolic link of another user, uid " + std::to_string(uid);
        case DanglingLink:
            return "a symbolic link to a missing file";
    }
    return {};
}

std::string IniRefusal::shortText() const {
    switch (kind) {
        case None:
            return {};
        case Unreadable:
            return "not readable";
        case NotRegular:
            return "no regular file";
        case TooLarge:
            return "too large";
        case AnotherUser:
            return "another user's";
        case GroupWritable:
            return "writable by group";
        case WorldWritable:
            return "writable by others";
        case LinkOfAnotherUser:
            return "link of another user";
        case DanglingLink:
            return "link to nothing";
    }
    return {};
}

// Kinds with no errno of their own give a fixed one (EFBIG, EINVAL, ENOENT); None gives 0.
uint32_t IniRefusal::number() const {
    switch (kind) {
        case AnotherUser:
        case LinkOfAnotherUser:
            return uid;
        case GroupWritable:
        case WorldWritable:
            // The octal digits as they read: 0666 gives 666.
            return (mode >> 9 & 7) * 1000 + (mode >> 6 & 7) * 100 + (mode >> 3 & 7) * 10 + (mode & 7);
        case Unreadable:
            return static_cast<uint32_t>(error);
        case TooLarge:
            return EFBIG;
        case NotRegular:
            return EINVAL;
        case DanglingLink:
            return ENOENT;
        case None:
            break;
    }
    return 0;
}

bool IniDocument::read(const std::string& path, IniDocument& out, IniTrust trust, IniRefusal* refusal) {
    // Both outputs are cleared first, so a failure leaves an empty document and the refusal shows
    // only this call's reason.
    out = IniDocument();
    if (refusal) *refusal = IniRefusal();
    int fd = -1;
    if (trust == IniTrust::OwnOnly) {
        std::string at;
        IniRefusal r;
        switch (followOwnLinks(path, at, r)) {
            case LinkWalk::Missing:
                return true;
            case LinkWalk::Refused:
                // Link-owner refusals have no errno of their own and set EACCES; an lstat or
                // readlink failure keeps its errno.
                return refuse(refusal, r, r.kind == IniRefusal::Unreadable ? r.error : EACCES);
            case LinkWalk::Found:
                break;
        }
        // The name the links led to, not followed again: a link swapped in meanwhile is refused.
        fd = openRegularFile(at, O_RDONLY);
    } else {
        // The operator's own settings: a link to a kept copy is read (RegularFile.h).
        fd = openRegularFile(path, O_RDONLY, 0, FinalLink::Followed);
    }
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) return true;
        IniRefusal r = unreadable(error);
        // These open errors are reported as NotRegular rather than Unreadable, though errno keeps
        // the open's own value.
        if (error == EINVAL || error == EISDIR || error == ELOOP) r.kind = IniRefusal::NotRegular;
        return refuse(refusal, r, error);
    }
    struct stat st {};
    // Owner, mode and size are judged on the opened descriptor, so the file checked is the file
    // that is read.
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return refuse(refusal, unreadable(error), error);
    }
    if (trust == IniTrust::OwnOnly) {
        if (const IniRefusal r = ownershipRefusal(st)) {
            ::close(fd);
            return refuse(refusal, r, EACCES);
        }
    }
    // A file of exactly IniFileSizeLimit bytes is still read; one byte more is refused.
    if (static_cast<unsigned long long>(st.st_size) > IniFileSizeLimit) {
        ::close(fd);
        IniRefusal r;
        r.kind = IniRefusal::TooLarge;
        return refuse(refusal, r, EFBIG);
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return refuse(refusal, unreadable(error), error);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
        // Grown since the look at its size: still no more than the bound.
        if (text.size() > IniFileSizeLimit) {
            ::close(fd);
            IniRefusal r;
            r.kind = IniRefusal::TooLarge;
            return refuse(refusal, r, EFBIG);
        }
    }
    ::close(fd);
    out = IniDocument(std::move(text));
    return true;
}

IniDocument IniDocument::load(const std::string& path, IniTrust trust) {
    IniDocument doc;
    read(path, doc, trust);
    return doc;
}

// Lines that are neither a header nor a key line stay Other: blanks, ';' comments, lines without
// '=' or with an empty key, and '[' lines with no later ']'. rfind takes the last ']', so "[a]b]"
// names the section "a]b".
IniDocument::Line IniDocument::parseLine(std::string raw) {
    Line line;
    std::string_view body = trim(withoutLineEnd(raw));
    if (!body.empty() && body.front() == '[') {
        size_t close = body.rfind(']');
        if (close != std::string_view::npos && close > 0) {
            line.kind = Line::Section;
            line.name = std::string(trim(body.substr(1, close - 1)));
        }
    } else if (!body.empty() && body.front() != ';') {
        size_t eq = body.find('=');
        if (eq != std::string_view::npos) {
            std::string_view key = trim(body.substr(0, eq));
            std::string_view value = trim(body.substr(eq + 1));
            // Quotes come off only when both ends carry the same one: 'x' gives x, while a value
            // opened with one kind of quote and closed with the other stays as written.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front()) {
                value = value.substr(1, value.size() - 2);
            }
            if (!key.empty()) {
                line.kind = Line::Key;
                line.name = std::string(key);
                line.value = std::string(value);
            }
        }
    }
    line.raw = std::move(raw);
    return line;
}

// Only the first header counts, so keys under a later header of the same name are never found or
// set.
size_t IniDocument::findSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::Section && sameName(lines_[i].name, section)) return i;
    return std::string::npos;
}

size_t IniDocument::sectionEnd(size_t h) const {
    size_t i = h + 1;
    while (i < lines_.size() && lines_[i].kind != Line::Section) ++i;
    return i;
}

std::optional<std::string> IniDocument::find(std::string_view section, std::string_view key) const {
    size_t h = findSection(section);
    if (h == std::string::npos) return std::nullopt;
    size_t end = sectionEnd(h);
    for (size_t i = h + 1; i < end; ++i)
        if (lines_[i].kind == Line::Key && sameName(lines_[i].name, key)) return lines_[i].value;
    return std::nullopt;
}

// size counts a terminator, as a C buffer would. Size 0 gives "" without a look-up, size 1 gives
// "", and a 5-character value with size 4 gives its first 3 characters.
std::string IniDocument::getString(std::string_view section, std::string_view key,
                                   std::string_view defaultValue, size_t size) const {
    if (size == 0) return {};
    auto found = find(section, key);
    std::string value = found ? std::move(*found) : std::string(defaultValue);
    if (value.size() > size - 1) value.resize(size - 1);
    return value;
}

uint32_t IniDocument::getInt(std::string_view section, std::string_view key, uint32_t defaultValue) const {
    auto found = find(section, key);
    // An empty value counts as missing, so "k=" gives the default, while "k=abc" gives 0.
    if (!found || found->empty()) return defaultValue;
    return IniParseInt(*found);
}

// Added lines copy the ending of the first line that has one, CRLF or LF. A file without any LF
// gets LF.
std::string IniDocument::lineEnd() const {
    for (const Line& l : lines_)
        if (endsWithLineBreak(l.raw))
            return l.raw.size() >= 2 && l.raw[l.raw.size() - 2] == '\r' ? "\r\n" : "\n";
    return "\n";
}

bool IniDocument::set(std::string_view section, std::string_view key, std::string_view value) {
    if (!validSection(section) || !validKey(key)) return false;
    // A value of "a\r\nb" is stored as "a"; the rest would otherwise start a line of its own that
    // could read as a key or header.
    size_t cut = value.find_first_of("\r\n");
    if (cut != std::string_view::npos) value = value.substr(0, cut);
    const std::string eol = lineEnd();

    size_t h = findSection(section);
    if (h == std::string::npos) {
        // The last line is ended if needed, and one blank line is put before the new header unless
        // the last line is already blank.
        if (!lines_.empty()) {
            if (!endsWithLineBreak(lines_.back().raw)) lines_.back().raw += eol;
            if (!trim(lines_.back().raw).empty()) lines_.push_back(parseLine(eol));
        }
        std::string header(1, '[');
        header.append(section).append("]").append(eol);
        lines_.push_back(parseLine(std::move(header)));
        lines_.push_back(parseLine(std::string(key) + "=" + std::string(value) + eol));
        return true;
    }
    size_t end = sectionEnd(h);
    for (size_t i = h + 1; i < end; ++i) {
        if (lines_[i].kind == Line::Key && sameName(lines_[i].name, key)) {
            std::string_view raw = lines_[i].raw;
            // The rewritten line keeps its key's spelling from the file and its own ending, or
            // none on an unterminated last line. Spacing around '=' and any quotes are not kept.
            std::string ending(raw.substr(withoutLineEnd(raw).size()));
            lines_[i] = parseLine(lines_[i].name + "=" + std::string(value) + ending);
            return true;
        }
    }
    // After the last line of the section that is not blank, so that a blank
    // line in front of the next section stays where it is.
    size_t at = end;
    while (at > h + 1 && trim(lines_[at - 1].raw).empty()) --at;
    // at - 1 is at least h, the header itself when the section has only blank lines, so the line
    // before the new key always ends in a break.
    if (!endsWithLineBreak(lines_[at - 1].raw)) lines_[at - 1].raw += eol;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                  parseLine(std::string(key) + "=" + std::string(value) + eol));
    return true;
}

std::string IniDocument::text() const {
    std::string out = bom_;
    for (const Line& l : lines_) out += l.raw;
    return out;
}

std::string IniGetString(const std::string& file, std::string_view section, std::string_view key,
                         std::string_view defaultValue, size_t size) {
    // Each call loads and parses the whole file; an IniDocument or IniSection reads it once for
    // several look-ups.
    return IniDocument::load(file).getString(section, key, defaultValue, size);
}

uint32_t IniGetInt(const std::string& file, std::string_view section, std::string_view key,
                   uint32_t defaultValue) {
    return IniDocument::load(file).getInt(section, key, defaultValue);
}

namespace {

// The file a write of path replaces: path itself, or, when it is a link, the file
// the user's own links lead to, provided that file is the user's own too (a link
// to a kept copy keeps working; no one else's link chooses what is written).
bool writeTarget(const std::string& path, std::string& target, IniRefusal& refusal) {
    // A path that is itself no link is written as given, and is created if missing. A followed
    // chain must end at an existing regular file whose owner and mode pass ownershipOf.
    std::string at;
    const LinkWalk walk = followOwnLinks(path, at, refusal);
    if (walk == LinkWalk::Refused) return false;
    if (at == path) {
        target = path;
        return true;
    }
    // A chain ending in nothing is refused rather than creating the file it names.
    if (walk == LinkWalk::Missing) {
        refusal.kind = IniRefusal::DanglingLink;
        return false;
    }
    struct stat st {};
    // The walk only knows the name is no link, so lstat is needed again to see that it is a
    // regular file.
    if (::lstat(at.c_str(), &st) != 0) {
        refusal = unreadable(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        refusal.kind = IniRefusal::NotRegular;
        return false;
    }
    if ((refusal = ownershipRefusal(st))) return false;
    target = at;
    return true;
}

int errnoOf(const IniRefusal& r) {
    // Whose the file is has no errno of its own; the other refusals' numbers are errnos.
    const bool whose = r.kind == IniRefusal::AnotherUser || r.kind == IniRefusal::GroupWritable ||
                       r.kind == IniRefusal::WorldWritable || r.kind == IniRefusal::LinkOfAnotherUser;
    return whose ? EACCES : static_cast<int>(r.number());
}

// Reads what a write of file builds on and where it goes. A file that exists but
// is not taken is not replaced by one holding only the keys written.
bool readForWrite(const std::string& file, IniTrust trust, IniDocument& doc, std::string& target,
                  IniRefusal& refusal) {
    if (!writeTarget(file, target, refusal)) return false;
    // The read is of target, not file, so the OwnOnly checks fall on the file that will be
    // replaced; a missing target reads as empty and the write creates it.
    return IniDocument::read(target, doc, trust, &refusal);
}

bool writeIniDocument(const std::string& file, const IniDocument& doc, int* error) {
    AtomicWriteOptions options;
    options.mode = 0600;
    options.keepModeOfExisting = false;  // an older, wider mode would show the PIN to others
    return atomicWriteFile(file, doc.text(), options, error);
}

}  // namespace

bool IniWriteString(const std::string& file, std::string_view section, std::string_view key,
                    std::string_view value, IniTrust trust) {
    IniDocument doc;
    std::string target;
    IniRefusal refusal;
    if (!readForWrite(file, trust, doc, target, refusal)) {
        if (isSymbolicLink(file)) reportLinkRefusal(file);
        return false;
    }
    // An invalid name returns false before anything is written, leaving the file as it was.
    if (!doc.set(section, key, value)) return false;
    return writeIniDocument(target, doc, nullptr);
}

// A key is set when it is derived, absent from opened, edited, or missing from the file now. When
// several opened entries match a key, the last one counts. Example: opened k=1, now k=1, file k=2:
// k is skipped and 2 stays; now k=3 writes 3.
IniWriteOutcome IniWriteChangedKeys(const std::string& file, std::string_view section,
                                    std::span<const IniKeyValue> opened, std::span<const IniKeyValue> now,
                                    IniTrust trust) {
    IniWriteOutcome outcome;
    outcome.file = file;
    auto fail = [&](int error) {
        outcome.ok = false;
        outcome.error = error;
        return outcome;
    };
    IniDocument doc;
    std::string target;
    // Read as it is now, not as it was at opening.
    if (!readForWrite(file, trust, doc, target, outcome.refusal)) {
        if (isSymbolicLink(file)) reportLinkRefusal(file);
        return fail(errnoOf(outcome.refusal));
    }
    bool changed = false;
    for (const IniKeyValue& k : now) {
        const IniKeyValue* before = nullptr;
        for (const IniKeyValue& o : opened)
            if (sameName(o.key, k.key)) before = &o;
        const bool edited = k.derived || !before || before->value != k.value;
        if (!edited && doc.find(section, k.key)) continue;
        // An invalid key returns before the write, so none of now's keys reach the file.
        if (!doc.set(section, k.key, k.value)) return fail(EINVAL);
        changed = true;
    }
    // Nothing changed: ok stays true, error stays 0, and the file is left untouched.
    if (!changed) return outcome;
    int error = 0;
    // A failure that reports no errno is given EIO, so a failed outcome always carries a nonzero
    // error.
    if (!writeIniDocument(target, doc, &error)) return fail(error ? error : EIO);
    return outcome;
}

std::string IniWriteFailureText(const IniWriteOutcome& outcome) {
    // A refusal gives its long text. Otherwise the errno's strerror is used, with ELOOP worded as
    // a link that was not followed.
    if (outcome.refusal) return outcome.file + ": " + outcome.refusal.text();
    const char* reason =
        outcome.error == ELOOP ? "a symbolic link, not followed" : std::strerror(outcome.error);
    return outcome.file + ": " + reason;
}

bool IniWriteInt(const std::string& file, std::string_view section, std::string_view key, long long value,
                 IniTrust trust) {
    return IniWriteString(file, section, key, std::to_string(value), trust);
}

bool IniFlush(const std::string&) {
    return true;
}

}  // namespace tavrel
