#pragma once
// Where the per-site data files go: a site directory "%s%u" (8-character site name,
// serial number) and below it a date directory "%m%d%Y" of the local date of writing.
// Paths are composed from a base directory ("" is the current directory); the current
// directory of the process is never changed.

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel {

class PeriodHeaderView;

// "%s%u", e.g. "STATION11234".
std::string siteDirectoryName(std::string_view siteName, unsigned serial);
// "%m%d%Y" of the local date at the given wall time, e.g. "03152024".
std::string dateDirectoryName(int64_t wallSeconds);
// "%s%02u" and the extension, e.g. periodFileName("STATION1", 7, ".tvd") is "STATION107.tvd".
std::string periodFileName(std::string_view siteName, unsigned block, std::string_view extension);

// base/site/date, without touching the disk.
std::string dataDirectoryPath(const std::string& base, std::string_view siteName, unsigned serial,
                              int64_t wallSeconds);

constexpr uint8_t DataDirOk = 0;
constexpr uint8_t DataDirSiteFailed = 1;  // the site directory cannot be made (e.g. a file of that name)
constexpr uint8_t DataDirDateFailed = 2;  // the date directory cannot be made

// Makes base/site and base/site/date where missing (existing ones are used as they are)
// and gives the date directory's path; DataDirOk or the level that failed.
uint8_t makeDataDirectory(const std::string& base, std::string_view siteName, unsigned serial,
                          int64_t wallSeconds, std::string* pathOut);
// The same for a period block's name and serial number.
uint8_t makeDataDirectory(const std::string& base, const PeriodHeaderView& header, int64_t wallSeconds,
                          std::string* pathOut);
// The directory that could not be made, from makeDataDirectory's result and the
// date directory's path: the site directory or the date directory in it.
inline std::string failedDataDirectory(uint8_t result, const std::string& dateDirectory) {
    return result == DataDirSiteFailed ? dateDirectory.substr(0, dateDirectory.find_last_of('/'))
                                       : dateDirectory;
}

}  // namespace tavrel
