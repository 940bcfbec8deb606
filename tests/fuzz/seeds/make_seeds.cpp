// Writes the seed corpus of every fuzz target from the project's own fixtures:
// the image builder's scenarios, the program's record initialisers, telegrams as
// the engine and the emulated logger exchange them, and modem replies.
//
//   fuzz_seeds <directory>      one sub-directory per target

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "datafiles/HexDump.h"
#include "datafiles/ImageBuilder.h"
#include "monitor/SiteRecord.h"
#include "monitor/SiteTable.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

fs::path out;

void seed(const std::string& target, const std::string& name, const std::string& bytes) {
    const fs::path dir = out / target;
    fs::create_directories(dir);
    if (!atomicWriteFile((dir / name).string(), bytes)) {
        std::fprintf(stderr, "cannot write %s\n", (dir / name).c_str());
        std::exit(1);
    }
}

std::string imageBytes(const LoggerImage& image) {
    return std::string(reinterpret_cast<const char*>(image.data()), image.bytes().size());
}

std::string counted(const std::string& s) {
    return std::string(1, static_cast<char>(s.size())) + s;
}

std::string word(uint16_t w) {
    return {static_cast<char>(w >> 8), static_cast<char>(w)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <directory>\n");
        return 2;
    }
    out = argv[1];
    const LoggerImage wrap = test::ImageBuilder::ringWrapScenario().image();
    const LoggerImage random = test::ImageBuilder::random(7).image();

    // Hex dumps as the writer makes them, and one cut short.
    seed("fuzz_hexdump", "wrap.hex", formatHexDump(wrap, false, 1'800'000'000));
    seed("fuzz_hexdump", "random-mxr.hex", formatHexDump(random, true, 1'800'000'000));
    seed("fuzz_hexdump", "cut.hex", formatHexDump(wrap, false, 1'800'000'000).substr(0, 3000));

    // Settings: section, key, value, then a file with the sections the program keeps.
    const std::string ini =
        "; settings\r\n[COM]\r\nDialNumber=0301234\r\n  pinstring  =  \"12 34\"  "
        "\r\nInitString=AT&F;E0=1,\\\r\n"
        "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n[ORVI-RC Setup]\r\nDefaultUserID=LodmXE0\r\n[View]\r\nDetailed=3";
    seed("fuzz_ini", "replace", counted("COM") + counted("PINString") + counted("4711") + ini);
    seed("fuzz_ini", "new-key", counted("Ports") + counted("COM2") + counted("emulated:demo") + ini);
    seed("fuzz_ini", "new-section", counted("Firmware") + counted("ImageFile") + counted("a b.img") + ini);

    // Site tables: the program's own records, a new file's header, a short file.
    {
        SimClock clock(1'800'000'000);
        std::string table = {0, 1, 0, 0, 0, 0};
        SiteRecord region, rc, pc;
        InitRegionRecord("North", region);
        InitSiteRecord(DeviceType::OrviRc, 4711, rc, clock);
        InitSiteRecord(DeviceType::OrviPc, 815, pc, clock);
        rc.setName("Hill7");
        rc.setParentId(0);
        pc.setParentId(0);
        for (const SiteRecord* r : {&region, &rc, &pc})
            table.append(reinterpret_cast<const char*>(r->data()), SiteRecord::Size);
        seed("fuzz_site_table", "three-records", std::string(1, '\1') + table);
        seed("fuzz_site_table", "header-only", std::string(1, '\1') + table.substr(0, 6));
        seed("fuzz_site_table", "short", std::string(1, '\1') + table.substr(0, 3));
        // Built: a region and two sites, the second site's parent and serial patched.
        seed("fuzz_site_table", "patched",
             std::string(1, '\0') + table.substr(0, 6) + '\3' + '\2' + word(4) + '\4' +
                 std::string("\0\0\0\1", 4) + '\2' + word(12) + '\2' + "\x12\x67");
        // Saves: a byte changed, a region added with its in-place write cut, a whole save cut.
        seed("fuzz_site_table", "saves",
             std::string(1, '\2') + table.substr(0, 6) + '\2' + '\0' + '\1' + word(16) + 'A' + '\0' +
                 word(0) + '\3' + '\0' + word(0) + '\0' + '\2' + word(100) + '\0' + '\1' + word(9) + 'B' +
                 '\3' + word(7));
    }

    // The link: Get Serial Number posted and answered, then a block read answer out of turn.
    {
        std::string steps;
        steps += '\3' + word(0x0008) + '\0';  // post Get Serial Number, no payload
        steps += '\4' + std::string(1, 3);    // ticks
        steps += '\2' + std::string(1, 0) + word(0x0008) + word(0) + '\0' + counted(std::string(2, '\x12'));
        steps += '\4' + std::string(1, 10);
        seed("fuzz_link", "serial-number", steps);
        std::string block = '\3' + word(0x003D) + '\2' + '\4' + std::string(1, 2);
        block += '\2' + std::string(1, 1) + word(0x003D) + word(0) + '\0' + counted(std::string(64, '\x55'));
        block += '\0' + counted("!!\"  ") + '\4' + std::string(1, 40);
        seed("fuzz_link", "data-block", block);
    }

    // Images.
    seed("fuzz_image", "wrap", std::string(1, '\0') + imageBytes(wrap));
    seed("fuzz_image", "random-mxr", std::string(1, '\1') + imageBytes(random));

    // Modem replies: PIN 1234, call, time-out, reply.
    const std::string pin = std::string(1, 3) + "\1\2\3\4";
    seed("fuzz_modem", "pin-ok", pin + '\1' + '\24' + "\x01" + "\r\nOK\r\n");
    seed("fuzz_modem", "at-echo", pin + '\0' + '\24' + "AT\r\r\nOK\r\n");
    seed("fuzz_modem", "dial-connect", pin + '\2' + '\24' + "ATD55501234\r\r\nCONNECT 9600\r\n");
    seed("fuzz_modem", "hangup", pin + '\3' + '\24' + "\r\nOK\r\nNO CARRIER\r\n");
    seed("fuzz_modem", "error", pin + '\1' + '\24' + "\x01" + "1234\r\nERROR\r\n");
    return 0;
}
