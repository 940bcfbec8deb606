/*
 * Turns a hex dump file into a LoggerImage and reports on it. ReadImportFile loads the image and
 * sets the MXR layout flag from the title word. WriteImportedFiles passes that flag to the .tvd,
 * .sta and .txt writers chosen by fileType's low bits. DumpDirectories and ImportedText build the
 * dialog message from the writers' ORed failures. The owner comes from the current period block;
 * it names the data directory, and StatisticsRefusal compares it with the selected site by serial
 * number alone.
 */
#include "datafiles/HexImport.h"

#include <algorithm>

#include "datafiles/HexDump.h"
#include "datafiles/SiteDirectory.h"
#include "datafiles/StaWriter.h"
#include "datafiles/TvdWriter.h"
#include "datafiles/TxtWriter.h"
#include "platform/Clock.h"

namespace tavrel {

ImportedDump ReadImportFile(const std::string& path) {
    ImportedDump dump;
    auto image = std::make_unique<LoggerImage>();
    std::string word;
    // The operator picked it: a link is followed, as for every chosen file.
    if (ReadHexDump(path, *image, &word, HexDumpSource::Chosen) != HexReadOk || word.empty()) return dump;
    dump.image = std::move(image);
    dump.mxrLayout = word == "MXR";
    return dump;
}

uint8_t WriteImportedFiles(const LoggerImage& image, bool mxrLayout, uint8_t fileType,
                           const std::string& dataDirectory, FileWriteFailure* failure) {
    // Each writer gets its own appClock() call and the same failure pointer.
    const uint8_t flag = mxrLayout ? 1 : 0;
    uint8_t failed = 0;
    if (fileType & 0x01) failed |= WriteTvdFiles(image, flag, dataDirectory, appClock(), failure);
    if (fileType & 0x02) failed |= WriteStaFiles(image, flag, dataDirectory, appClock(), failure);
    if (fileType & 0x04) failed |= WriteTxtFiles(image, flag, dataDirectory, appClock(), failure);
    return failed;
}

std::string DumpOwner::shownName() const {
    // "SYLT____" gives end 3 and "SYLT". A name made only of underscores gives npos and is
    // returned whole, not emptied.
    const size_t end = siteName.find_last_not_of('_');
    return end == std::string::npos ? siteName : siteName.substr(0, end + 1);
}

std::string DumpOwner::directoryName() const {
    return siteDirectoryName(siteName, serial);
}

DumpOwner OwnerOfDump(const LoggerImage& image) {
    // With a period index above 13, currentPeriodBlock() is 0, so the owner comes from the running
    // block.
    const PeriodHeaderView current = image.header(image.currentPeriodBlock());
    return {current.siteName(), current.serialNumber()};
}

namespace {
std::string ownerText(const DumpOwner& owner) {
    return owner.shownName() + " (serial number " + std::to_string(owner.serial) + ")";
}
// "A", "A and B", "A, B and C".
std::string listText(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // For three names, i = 1 adds ", " (2 != 3) and i = 2 adds " and ". An empty list gives an
        // empty string.
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}
}  // namespace

std::vector<std::string> DumpDirectories(const LoggerImage& image) {
    std::vector<std::string> directories;
    const std::string owner = OwnerOfDump(image).directoryName();
    // Block 0 is not scanned, so the owner's directory is listed only if some period block carries
    // it.
    for (unsigned block = 1; block <= PeriodCount; ++block) {
        const PeriodHeaderView h = image.header(block);
        if (h.isEmpty()) continue;
        const std::string d = siteDirectoryName(h.siteName(), h.serialNumber());
        // Duplicates are dropped before the owner check, so the owner goes to the front at most
        // once. The others keep the order of their first block.
        if (std::find(directories.begin(), directories.end(), d) != directories.end()) continue;
        if (d == owner)
            directories.insert(directories.begin(), d);
        else
            directories.push_back(d);
    }
    return directories;
}

ImportReport ImportedText(const DumpOwner& owner, uint8_t fileType, uint8_t failed,
                          const std::vector<std::string>& directories) {
    const std::string read = "Data of " + ownerText(owner) + " read";
    const std::string where = directories.empty() ? owner.directoryName() : listText(directories);
    // A write failure wins even when fileType chose nothing. After it come no chosen type, then no
    // non-empty period, then success.
    if (failed != 0) return {read + ", but not every data file could be written to " + where + "!!!", true};
    if ((fileType & 0x07) == 0) return {read + "; no data files are chosen to be written", false};
    if (directories.empty())
        return {read + "; its periods are all empty, so no data files were written", false};
    return {read + ", data files written to " + where, false};
}

std::string StatisticsRefusal(const DumpOwner& owner, bool siteSelected, const std::string& siteName,
                              uint16_t siteSerial) {
    const std::string whose = "The file holds the data of " + ownerText(owner);
    if (!siteSelected) return whose + "; no site is selected, so no statistics were built!!!";
    // Only the serial number is compared, so a selected site with another name but the dump's
    // serial gets "".
    if (siteSerial == owner.serial) return {};
    return whose + ", not of the selected site " + siteName + " (serial number " +
           std::to_string(siteSerial) + "): its statistics are left as they were!!!";
}

}  // namespace tavrel
