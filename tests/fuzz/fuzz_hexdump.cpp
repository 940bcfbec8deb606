// Hex dump reader: any file read without error writes back to the same image,
// and any image written reads back unchanged (both title words).

#include <array>
#include <string>

#include "FuzzSupport.h"
#include "datafiles/HexDump.h"
#include "datafiles/LoggerImage.h"
#include "platform/AtomicFile.h"

using namespace tavrel;
using namespace tavrel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = (workDirectory() / "in.hex").string();
    const std::string again = (workDirectory() / "again.hex").string();
    if (!atomicWriteFile(file, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;

    static LoggerImage image, back;
    std::string title;
    const uint8_t r = ReadHexDump(file, image, &title);
    FUZZ_CHECK(r <= 2, "result code");
    if (r != 0) {
        for (uint8_t b : image.bytes()) FUZZ_CHECK(b == 0, "a failed read leaves the image zero");
    } else {
        for (bool mxr : {false, true}) {
            FUZZ_CHECK(atomicWriteFile(again, formatHexDump(image, mxr, 1'800'000'000)), "write");
            std::string title2;
            FUZZ_CHECK(ReadHexDump(again, back, &title2) == 0, "what we write reads back");
            FUZZ_CHECK(back.bytes() == image.bytes(), "round trip keeps every byte");
        }
    }

    // The input as an image: written, then read back byte for byte.
    image.clear();
    std::memcpy(image.data(), data, std::min(size, image.bytes().size()));
    FUZZ_CHECK(atomicWriteFile(again, formatHexDump(image, size % 2 == 1, 1'800'000'000)), "write");
    FUZZ_CHECK(ReadHexDump(again, back, &title) == 0, "an image written reads back");
    FUZZ_CHECK(back.bytes() == image.bytes(), "image round trip");
    return 0;
}
