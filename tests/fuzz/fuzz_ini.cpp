// INI reader and writer: a value set reads back as it was written, every other
// line of the file is kept as it was, and the file is 0600 after a write.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/AtomicFile.h"
#include "platform/Ini.h"

using namespace tavrel;
using namespace tavrel::fuzz;

namespace {

// Lines as the document keeps them: up to each LF, without the line end.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        while (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

// A name or value the reader gives back unchanged: printable, no blank at either
// end, no line break, not wrapped in quotes.
std::string plain(std::string_view raw, bool name) {
    std::string s;
    for (char c : raw) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F) continue;
        if (name && (c == '=' || c == '[' || c == ']' || c == ';')) continue;
        s += c;
    }
    // The reader trims blanks and takes one pair of quotes off, as the private-profile calls do.
    for (;;) {
        while (!s.empty() && s.front() == ' ') s.erase(s.begin());
        while (!s.empty() && s.back() == ' ') s.pop_back();
        if (s.size() < 2 || (s.front() != '"' && s.front() != '\'') || s.back() != s.front()) break;
        s.pop_back();
    }
    return s;
}

// Whether after is before with at most `dropped` lines taken out and `added` put in.
bool editedAtMost(const std::vector<std::string>& before, const std::vector<std::string>& after, size_t i,
                  size_t j, int dropped, int added) {
    if (i == before.size()) return static_cast<int>(after.size() - j) <= added;
    if (j < after.size() && before[i] == after[j] && editedAtMost(before, after, i + 1, j + 1, dropped, added))
        return true;
    if (dropped > 0 && editedAtMost(before, after, i + 1, j, dropped - 1, added)) return true;
    return added > 0 && j < after.size() && editedAtMost(before, after, i, j + 1, dropped, added - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const std::string section = plain(in.bytes(in.byte() % 16), true);
    const std::string key = plain(in.bytes(in.byte() % 16), true);
    const std::string value = plain(in.bytes(in.byte() % 64), false);
    const std::string text(in.rest());

    IniDocument doc(text);
    // Reading is total: every look-up answers something.
    (void)doc.getString(section, key, "default", 128);
    (void)doc.getInt(section, key, 7);

    const std::vector<std::string> before = linesOf(doc.text());
    if (!doc.set(section, key, value)) return 0;
    const std::string written = doc.text();
    IniDocument reread(written);
    const auto found = reread.find(section, key);
    FUZZ_CHECK(found.has_value(), "a key set is found");
    if (*found != value)
        std::fprintf(stderr, "[%s] %s = <%s> read <%s>\n%s\n", section.c_str(), key.c_str(), value.c_str(),
                     found->c_str(), written.c_str());
    FUZZ_CHECK(*found == value, "a value reads back as written");

    // Every line but the one replaced is still there, in order; at most three are new
    // (the key, and a blank line and the header when the section was missing).
    const std::vector<std::string> after = linesOf(written);
    if (!editedAtMost(before, after, 0, 0, 1, 3)) {
        const std::string shown = "before:\n" + IniDocument(text).text() + "\n---- after:\n" + written + "\n----\n";
        std::fwrite(shown.data(), 1, shown.size(), stderr);
    }
    FUZZ_CHECK(editedAtMost(before, after, 0, 0, 1, 3), "other lines untouched");

    // The same through the file, which holds the PIN: owner only.
    const std::string file = (workDirectory() / "Tavrel.ini").string();
    if (!atomicWriteFile(file, text)) return 0;
    ::chmod(file.c_str(), 0644);
    FUZZ_CHECK(IniWriteString(file, section, key, value), "file write");
    FUZZ_CHECK(IniGetString(file, section, key, "", value.size() + 2) == value, "file read back");
    struct stat st {};
    FUZZ_CHECK(::stat(file.c_str(), &st) == 0 && (st.st_mode & 07777) == 0600, "mode 0600");
    return 0;
}
