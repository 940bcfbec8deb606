/*
 * Builds the names and paths of the site and date directories and the period file names, and makes
 * the two directory levels on disk; each path is composed before anything is created.
 */
#include "datafiles/SiteDirectory.h"

#include <cstdio>
#include <ctime>

#include "datafiles/LoggerImage.h"
#include "platform/AtomicFile.h"

namespace tavrel {

std::string siteDirectoryName(std::string_view siteName, unsigned serial) {
    return std::string(siteName) + std::to_string(serial);
}

std::string dateDirectoryName(int64_t wallSeconds) {
    const std::time_t t = static_cast<std::time_t>(wallSeconds);
    std::tm local{};
    char text[16] = "";
    // If localtime_r fails, text stays empty and so does the name; 16 bytes hold the eight
    // characters of "%m%d%Y".
    if (localtime_r(&t, &local)) std::strftime(text, sizeof text, "%m%d%Y", &local);
    return text;
}

std::string periodFileName(std::string_view siteName, unsigned block, std::string_view extension) {
    char number[16];
    // Block 7 gives "07"; blocks of 100 or more are written in full.
    std::snprintf(number, sizeof number, "%02u", block);
    return std::string(siteName) + number + std::string(extension);
}

std::string dataDirectoryPath(const std::string& base, std::string_view siteName, unsigned serial,
                              int64_t wallSeconds) {
    return joinPath(joinPath(base, siteDirectoryName(siteName, serial)), dateDirectoryName(wallSeconds));
}

uint8_t makeDataDirectory(const std::string& base, std::string_view siteName, unsigned serial,
                          int64_t wallSeconds, std::string* pathOut) {
    const std::string site = joinPath(base, siteDirectoryName(siteName, serial));
    const std::string date = joinPath(site, dateDirectoryName(wallSeconds));
    // The path is given before the directories are made, so a caller can name the failed level
    // even on failure.
    if (pathOut) *pathOut = date;
    // Site first, as the date directory lies inside it.
    if (!makeDirectory(site)) return DataDirSiteFailed;
    if (!makeDirectory(date)) return DataDirDateFailed;
    return DataDirOk;
}

uint8_t makeDataDirectory(const std::string& base, const PeriodHeaderView& header, int64_t wallSeconds,
                          std::string* pathOut) {
    return makeDataDirectory(base, header.siteName(), header.serialNumber(), wallSeconds, pathOut);
}

}  // namespace tavrel
