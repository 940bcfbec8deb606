#pragma once
// Shared pieces of the fuzz targets: a private directory per process (journal,
// files written), a property check that stops the run with its reason, and a
// reader that takes typed values off the fuzz input.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/XH.h"

namespace tavrel::fuzz {

// A property that must hold for every input: a failure is a finding.
#define FUZZ_CHECK(cond, what)                                                               \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", (what), __FILE__, __LINE__); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

// Created on first use, removed at exit; the journal goes there too. The path is
// never destroyed: the removal runs at exit, after the static objects are gone (a
// static registered from its own initialiser is destroyed before the handler runs).
inline const std::filesystem::path& workDirectory() {
    static const std::filesystem::path* const dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "tavrel-fuzz-XXXXXX").string();
        if (!::mkdtemp(t.data())) std::abort();
        XH_SetDirectory(t);
        return new std::filesystem::path(t);
    }();
    static const bool removedAtExit = [] {
        std::atexit([] {
            XH_SetDirectory("");
            std::error_code ignored;
            std::filesystem::remove_all(*dir, ignored);
        });
        return true;
    }();
    (void)removedAtExit;
    return *dir;
}

// Takes values off the front of the input; at its end every value is zero.
class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t left() const { return size_ - at_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t word() { return static_cast<uint16_t>(byte() << 8 | byte()); }
    std::string_view bytes(size_t n) {
        n = std::min(n, left());
        std::string_view v(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return v;
    }
    std::string_view rest() { return bytes(left()); }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace tavrel::fuzz
