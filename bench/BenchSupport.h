#pragma once
// What the benchmarks share: a clock in milliseconds, the median of a set of
// runs, and the plain write and fsync that the program's writers are measured
// against.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace tavrel::bench {

inline double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Writes the bytes whole and syncs them, as the cheapest safe write could; aborts on failure.
inline void plainWrite(const std::string& path, const void* data, size_t size, mode_t mode = 0644) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0) std::abort();
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, bytes + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
}

inline void plainWrite(const std::string& path, const std::string& bytes) {
    plainWrite(path, bytes.data(), bytes.size());
}

}  // namespace tavrel::bench
