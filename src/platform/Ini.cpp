#include "platform/Ini.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/AtomicFile.h"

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

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string_view withoutLineEnd(std::string_view raw) {
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.remove_suffix(1);
    return raw;
}

bool endsWithLineBreak(const std::string& raw) {
    return !raw.empty() && raw.back() == '\n';
}

// Names go into "[section]" and "key=" lines: they must not be able to end or
// start another line, and must read back as themselves.
bool validSection(std::string_view s) {
    if (s.empty() || trim(s) != s) return false;
    for (char c : s)
        if (c == '\r' || c == '\n' || c == ']') return false;
    return true;
}

bool validKey(std::string_view k) {
    if (k.empty() || trim(k) != k || k.front() == '[' || k.front() == ';') return false;
    for (char c : k)
        if (c == '\r' || c == '\n' || c == '=') return false;
    return true;
}

}  // namespace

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

IniDocument::IniDocument(std::string text) {
    // A byte-order mark in front of the first line is not part of it.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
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

bool IniDocument::read(const std::string& path, IniDocument& out) {
    out = IniDocument();
    // The operator's own settings: a link to a kept copy is read (RegularFile.h).
    int fd = openRegularFile(path, O_RDONLY, 0, FinalLink::Followed);
    if (fd < 0) return errno == ENOENT;
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    out = IniDocument(std::move(text));
    return true;
}

IniDocument IniDocument::load(const std::string& path) {
    IniDocument doc;
    read(path, doc);
    return doc;
}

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
    if (!found || found->empty()) return defaultValue;
    return IniParseInt(*found);
}

std::string IniDocument::lineEnd() const {
    for (const Line& l : lines_)
        if (endsWithLineBreak(l.raw))
            return l.raw.size() >= 2 && l.raw[l.raw.size() - 2] == '\r' ? "\r\n" : "\n";
    return "\n";
}

bool IniDocument::set(std::string_view section, std::string_view key, std::string_view value) {
    if (!validSection(section) || !validKey(key)) return false;
    size_t cut = value.find_first_of("\r\n");
    if (cut != std::string_view::npos) value = value.substr(0, cut);
    const std::string eol = lineEnd();

    size_t h = findSection(section);
    if (h == std::string::npos) {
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
            std::string ending(raw.substr(withoutLineEnd(raw).size()));
            lines_[i] = parseLine(lines_[i].name + "=" + std::string(value) + ending);
            return true;
        }
    }
    // After the last line of the section that is not blank, so that a blank
    // line in front of the next section stays where it is.
    size_t at = end;
    while (at > h + 1 && trim(lines_[at - 1].raw).empty()) --at;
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
    return IniDocument::load(file).getString(section, key, defaultValue, size);
}

uint32_t IniGetInt(const std::string& file, std::string_view section, std::string_view key,
                   uint32_t defaultValue) {
    return IniDocument::load(file).getInt(section, key, defaultValue);
}

namespace {

bool writeIniDocument(const std::string& file, const IniDocument& doc, int* error) {
    AtomicWriteOptions options;
    options.mode = 0600;
    options.keepModeOfExisting = false;  // an older, wider mode would show the PIN to others
    return atomicWriteFile(file, doc.text(), options, error);
}

}  // namespace

bool IniWriteString(const std::string& file, std::string_view section, std::string_view key,
                    std::string_view value) {
    // A file that exists but cannot be read is not replaced by one holding only this key.
    IniDocument doc;
    if (!IniDocument::read(file, doc) || !doc.set(section, key, value)) return false;
    return writeIniDocument(file, doc, nullptr);
}

IniWriteOutcome IniWriteChangedKeys(const std::string& file, std::string_view section,
                                    std::span<const IniKeyValue> opened, std::span<const IniKeyValue> now) {
    IniWriteOutcome outcome;
    outcome.file = file;
    auto fail = [&](int error) {
        outcome.ok = false;
        outcome.error = error;
        return outcome;
    };
    IniDocument doc;
    // Read as it is now, not as it was at opening; one that cannot be read is not
    // replaced by one holding only these keys.
    if (!IniDocument::read(file, doc)) return fail(errno ? errno : EIO);
    bool changed = false;
    for (const IniKeyValue& k : now) {
        const IniKeyValue* before = nullptr;
        for (const IniKeyValue& o : opened)
            if (sameName(o.key, k.key)) before = &o;
        const bool edited = k.derived || !before || before->value != k.value;
        if (!edited && doc.find(section, k.key)) continue;
        if (!doc.set(section, k.key, k.value)) return fail(EINVAL);
        changed = true;
    }
    if (!changed) return outcome;
    int error = 0;
    if (!writeIniDocument(file, doc, &error)) return fail(error ? error : EIO);
    return outcome;
}

std::string IniWriteFailureText(const IniWriteOutcome& outcome) {
    const char* reason =
        outcome.error == ELOOP ? "a symbolic link, not followed" : std::strerror(outcome.error);
    return outcome.file + ": " + reason;
}

bool IniWriteInt(const std::string& file, std::string_view section, std::string_view key, long long value) {
    return IniWriteString(file, section, key, std::to_string(value));
}

bool IniFlush(const std::string&) {
    return true;
}

}  // namespace tavrel
