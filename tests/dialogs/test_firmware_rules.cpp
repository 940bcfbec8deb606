// The firmware dialog's rules: bank map, bank status texts and the transfer of
// one bank, checked against the emulated logger's own program memory.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "comm/DeviceCommand.h"
#include "comm/Iic.h"
#include "comm/ReadData.h"
#include "dialogs/FirmwareRules.h"
#include "platform/Clock.h"
#include "sim/SimLogger.h"

namespace tavrel {
namespace {

using Bytes = std::vector<uint8_t>;

// An image with CALL and GOTO instructions, so that the second bank's relocation shows.
Bytes imageWithCalls() {
    // The words below are stored at even offsets, low byte first, over a full image made by
    // makeFirmwareImage; the trailer carries the name and version {3, 1, 200, 4}.
    Bytes image = SimLogger::makeFirmwareImage("ORVI-RC TEST", {3, 1, 200, 4});
    auto word = [&](size_t at, uint16_t w) {
        image[at] = static_cast<uint8_t>(w);
        image[at + 1] = static_cast<uint8_t>(w >> 8);
    };
    word(1000, 0xEC12);  // CALL ...
    word(1002, 0xF012);  // ... its second word, relocated
    word(2000, 0xEF00);  // GOTO into the shared code
    word(2002, 0xF000);  // ... stays
    // Offsets 4094 and 4096 lie either side of 4096 = 64 × 64, so the CALL's first word ends block
    // 63 and its second word opens block 64; the undo has to carry what it saw from one block into
    // the next.
    word(4094, 0xED01);  // CALL whose second word is in the next block
    word(4096, 0xF123);
    // The CRC runs over everything but the last two bytes and is then stored there high byte
    // first; without this step the edits above would leave an image that fails its own check.
    uint16_t crc = 0;
    Crc16Update(image.data(), image.size() - 2, crc);
    image[image.size() - 2] = static_cast<uint8_t>(crc >> 8);
    image[image.size() - 1] = static_cast<uint8_t>(crc);
    return image;
}

TEST(FirmwareBankMap, NamesNumbersAndAddressesAgreeWithTheBlockBuilder) {
    struct Case {
        const char* name;
        uint8_t number;
        uint16_t first, last;
        uint8_t selector;
    };
    // Each bank spans 480 blocks of 64 bytes, so its last block starts at first + 479 × 64 = first
    // + 0x77C0, e.g. 0x8800 + 0x77C0 = 0xFFC0; Bank 0 (0x0000..0x77FF) thus covers most of Bank 1
    // (0x0800..0x7FFF), and in these rows the selector is 0x80 plus the bank number.
    const Case cases[] = {
        {"Bank 0", 2, 0x0000, 0x77C0, 0x82},
        {"Bank 1", 0, 0x0800, 0x7FC0, 0x80},
        {"Bank 2", 1, 0x8800, 0xFFC0, 0x81},
    };
    // Table rows are in display order, which is not number order ("Bank 0" is number 2), so each
    // row is checked both by its index into FirmwareBankTable and by its number through
    // FindFirmwareBank.
    for (size_t row = 0; row < 3; ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(FirmwareBankTable[row].text, c.name);
        EXPECT_EQ(FirmwareBankTable[row].value, c.number);
        const FirmwareBankInfo* bank = FindFirmwareBank(c.number);
        ASSERT_NE(bank, nullptr);
        EXPECT_STREQ(bank->displayName, c.name);
        EXPECT_EQ(FirmwareBankSelector(c.number), c.selector);
        EXPECT_EQ(FirmwareBlockAddress(c.number, 0), c.first);
        EXPECT_EQ(FirmwareBlockAddress(c.number, 479), c.last);
        // The utilities address the same block for the same number.
        for (uint16_t block : {uint16_t{0}, uint16_t{1}, uint16_t{479}}) {
            // 66 bytes give room for the 2-byte block address, read back big-endian from the
            // front, and the 64 bytes behind it.
            std::array<uint8_t, 66> request{};
            uint16_t counter = block;
            BuildFirmwareBlock(c.number, counter, 64, request.data());
            EXPECT_EQ(Telegram::ReadBe16(request.data()), FirmwareBlockAddress(c.number, block)) << block;
        }
    }
    // Number 3 is outside the table, so the lookup gives nullptr rather than a row.
    EXPECT_EQ(FindFirmwareBank(3), nullptr);
}

TEST(FirmwareBankStatus, TextOfEveryBankForTheStatusBits) {
    struct Case {
        uint8_t status;
        const char* bank0;
        const char* bank1;
        const char* bank2;
    };
    // Read from these rows: 0x80 says an application bank runs, and 0x40 with it makes that Bank
    // 2; bit 0 selects Bank 2, otherwise Bank 1 is selected; 0x10 and 0x20 flag Bank 1 and Bank 2
    // corrupted. A running bank reads Active whatever else is set, and Corrupted wins over
    // Selected.
    const Case cases[] = {
        // The base bank runs: no application bank is flagged as running.
        {0x00, " ( Active )", " ( Selected )", " ( Inactive )"},
        {0x01, " ( Active )", " ( Inactive )", " ( Selected )"},
        // Bank 1 runs.
        {0x80, " ( Inactive )", " ( Active )", " ( Inactive )"},
        {0x81, " ( Inactive )", " ( Active )", " ( Selected )"},
        {0xA0, " ( Inactive )", " ( Active )", " ( Corrupted )"},
        {0xA1, " ( Inactive )", " ( Active )", " ( Corrupted )"},
        // Bank 2 runs; a corrupted flag does not hide that it runs.
        {0xC1, " ( Inactive )", " ( Inactive )", " ( Active )"},
        {0xC0, " ( Inactive )", " ( Selected )", " ( Active )"},
        {0xD0, " ( Inactive )", " ( Corrupted )", " ( Active )"},
        {0xE1, " ( Inactive )", " ( Inactive )", " ( Active )"},
        // Corrupted before selected.
        {0x10, " ( Active )", " ( Corrupted )", " ( Inactive )"},
        {0x21, " ( Active )", " ( Inactive )", " ( Corrupted )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_STREQ(BankStatusText(FirmwareBank0, c.status), c.bank0);
        EXPECT_STREQ(BankStatusText(FirmwareBank1, c.status), c.bank1);
        EXPECT_STREQ(BankStatusText(FirmwareBank2, c.status), c.bank2);
        // BankIsRunning must agree with the text, true exactly where the text is Active; this is
        // checked for Bank 0 and Bank 2.
        EXPECT_EQ(BankIsRunning(FirmwareBank0, c.status), std::string(c.bank0) == " ( Active )");
        EXPECT_EQ(BankIsRunning(FirmwareBank2, c.status), std::string(c.bank2) == " ( Active )");
    }
}

TEST(FirmwareDownloadGuard, AskedWhereTheBankOverlapsTheBootAreaOrTheRunningBank) {
    // Status bytes with no application bank running, Bank 1 running and Bank 2 running, as the
    // status table reads them; adding 0x01 to Second only selects Bank 2 and does not change the
    // question.
    constexpr uint8_t Base = 0x00, First = 0x80, Second = 0xC0;
    struct Case {
        uint8_t bank;
        std::optional<uint8_t> status;
        const char* question;  // nullptr: none
    };
    const Case cases[] = {
        // "Bank 0" spans the boot area and most of "Bank 1": always asked.
        {FirmwareBank0, First,
         "Downloading into Bank 0 overwrites the boot area and part of Bank 1. The logger runs from Bank 1. "
         "Download the image?"},
        {FirmwareBank0, Second,
         "Downloading into Bank 0 overwrites the boot area and part of Bank 1. "
         "Download the image?"},
        {FirmwareBank0, Base,
         "Downloading into Bank 0 overwrites the boot area and part of Bank 1. The logger runs from Bank 0. "
         "Download the image?"},
        // An application bank: only when the logger runs from it, or from the base bank below it.
        {FirmwareBank1, First, "The logger runs from Bank 1. Download the image?"},
        {FirmwareBank1, Base,
         "Downloading into Bank 1 overwrites part of Bank 0. The logger runs from Bank 0. "
         "Download the image?"},
        {FirmwareBank1, Second, nullptr},
        {FirmwareBank2, Second | 0x01, "The logger runs from Bank 2. Download the image?"},
        {FirmwareBank2, First, nullptr},
        {FirmwareBank2, Base, nullptr},
        // No bank status: the running bank is not known.
        {FirmwareBank2, std::nullopt, "The logger did not say which bank it runs from. Download the image?"},
        {FirmwareBank0, std::nullopt,
         "Downloading into Bank 0 overwrites the boot area and part of Bank 1. The logger did not say which "
         "bank "
         "it runs from. Download the image?"},
        {7, First, nullptr},
    };
    // A question must come exactly where one is listed, word for word; bank 7 names no bank and
    // gets none, while a missing status asks even for Bank 2, since the running bank could be any.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.bank) << " " << (c.status ? int(*c.status) : -1));
        const std::optional<std::string> q = FirmwareDownloadQuestion(c.bank, c.status);
        ASSERT_EQ(q.has_value(), c.question != nullptr);
        if (q) {
            EXPECT_EQ(*q, c.question);
        }
    }
}

TEST(FirmwareTexts, StatusAndVersionTexts) {
    const std::pair<uint8_t, const char*> statuses[] = {
        {0, "Success!!!"},
        {1, "Parameter out of range!!!"},
        {2, "I\u00B2C-Bus Error!!!"},
        {3, "Login Error!!!"},
        {4, "Access Denied!!!"},
        {5, "Response length is out of range!!!"},
        {6, "Unknown Error!!!"},
        {7, "Unknown Telegram!!!"},
        {8, "Timeout!!!"},
        {9, "Unknown Error!!!"},
        {11, "Unknown Error!!!"},
        {12, "Verify Error!!!"},
        {200, "Unknown Error!!!"},
    };
    // Codes 0 to 8 and 12 have their own texts; the unlisted codes tried here, 9, 11 and 200,
    // share the text of code 6.
    for (auto [status, text] : statuses) EXPECT_STREQ(FirmwareStatusText(status), text) << int(status);

    // The 20-byte answer holds a 16-byte name field, zero-padded here, and four version bytes at
    // offsets 16..19, printed after the name as V1.2.200.4.
    uint8_t answer[20] = {};
    std::memcpy(answer, "ORVI-RC SIM", 11);
    answer[16] = 1;
    answer[17] = 2;
    answer[18] = 200;
    answer[19] = 4;
    EXPECT_EQ(BankVersionText(answer), "ORVI-RC SIM V1.2.200.4");
    // A name of all 16 characters has no terminator in the answer.
    std::memcpy(answer, "ABCDEFGHIJKLMNOP", 16);
    EXPECT_EQ(BankVersionText(answer), "ABCDEFGHIJKLMNOP V1.2.200.4");
    // ImageVersionText shows only the first three version bytes: the fourth, 9, is not printed,
    // and 255 stays a plain number.
    const uint8_t version[4] = {2, 0, 255, 9};
    EXPECT_EQ(ImageVersionText("NEW", version), "NEW V2.0.255");
}

TEST(FirmwareRelocation, UndoGivesTheImageBack) {
    const Bytes image = imageWithCalls();
    // The checks read the high byte of each second word: 0x12 became 0x52 and 0x23 became 0x63,
    // while the GOTO's 0xF000 keeps 0x00.
    const Bytes relocated = SimLogger::relocatedImage(image);
    ASSERT_NE(relocated, image);
    EXPECT_EQ(relocated[1002], 0x52);  // 0xF012 became 0xF052
    EXPECT_EQ(relocated[2002], 0x00);  // 0xF000 stays
    EXPECT_EQ(relocated[4096], 0x63);  // split across two blocks
    // The last two bytes, the stored CRC, are dropped so that only program bytes are compared with
    // the image.
    Bytes back(relocated.begin(), relocated.end() - 2);
    uint8_t state = 0;
    // Feeding 64-byte chunks with one state byte undoes the relocation block by block; the state
    // carries the CALL at 4094 whose second word starts the next chunk, and the final chunk is
    // shorter when the size is not a multiple of 64.
    for (size_t at = 0; at < back.size(); at += 64)
        UndoFirmwareRelocation(back.data() + at, std::min<size_t>(64, back.size() - at), state);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), image.begin()));
}

// Runs a transfer against the emulated logger's program memory directly.
struct TransferRun {
    // Block address of each request in the order the transfer asked, read big-endian from the
    // payload's first two bytes.
    std::vector<uint16_t> addresses;
    // Cleared once takeAnswer rejects a read-back block; stays true for downloads.
    bool verifyOk = true;
};
// Acts as the logger without a line: a download request copies its 64 data bytes into program
// memory at the block address, and any other request is answered with the memory at that address.
// The loop ends when the transfer is finished or gives no further request.
TransferRun run(FirmwareTransfer& transfer, SimLogger& logger) {
    TransferRun r;
    uint32_t code = 0;
    std::array<uint8_t, 66> payload{};
    size_t length = 0;
    while (!transfer.finished() && transfer.nextRequest(code, payload, length)) {
        const uint16_t address = Telegram::ReadBe16(payload.data());
        r.addresses.push_back(address);
        auto& memory = logger.programMemory();
        if (code == DeviceCommand::DownloadProgramBlock) {
            EXPECT_EQ(length, 66u);
            std::memcpy(memory.data() + address, payload.data() + 2, 64);
            transfer.takeAnswer(nullptr);
        } else {
            EXPECT_EQ(length, 2u);
            // A false return marks a block that differs from the file; the verify tests rely on
            // the transfer asking for nothing more after that.
            if (!transfer.takeAnswer(memory.data() + address)) r.verifyOk = false;
        }
    }
    return r;
}

TEST(FirmwareTransferTest, DownloadEveryBankThenTheChecksumIsZero) {
    SimClock clock(1'800'000'000);
    const Bytes image = imageWithCalls();
    for (uint8_t bank : {FirmwareBank0, FirmwareBank1, FirmwareBank2}) {
        SCOPED_TRACE(int(bank));
        SimLogger logger(clock);
        FirmwareTransfer t;
        t.startDownload(bank, image);
        const TransferRun r = run(t, logger);
        // Every bank takes 480 requests in block order, at the addresses FirmwareBlockAddress
        // gives for blocks 0 to 479.
        ASSERT_EQ(r.addresses.size(), 480u);
        for (size_t n = 0; n < r.addresses.size(); ++n)
            ASSERT_EQ(r.addresses[n], FirmwareBlockAddress(bank, static_cast<unsigned>(n)));
        EXPECT_TRUE(t.finished());
        EXPECT_EQ(t.percent(), 100u);
        // The image carries its CRC high byte first in its last two bytes, and the test expects
        // the logger's checksum over each written bank to come to zero, Bank 2's relocated
        // contents included.
        EXPECT_EQ(logger.bankChecksum(bank), 0);
        // Only Bank 2 receives the relocated form; the other two banks get the image byte for
        // byte.
        EXPECT_EQ(logger.bankContents(bank),
                  bank == FirmwareBank2 ? SimLogger::relocatedImage(image) : image);
    }
}

TEST(FirmwareTransferTest, UploadGivesAValidImageOfTheBank) {
    SimClock clock(1'800'000'000);
    SimLogger logger(clock);
    const Bytes image = imageWithCalls();
    // Number 1 is Bank 2 at 0x8800; the byte flipped next is the last one of Bank 1, 0x0800 +
    // 30719, so Bank 1 is uploaded with one altered byte.
    logger.installFirmware(1, image);
    // Whatever the bank holds, the file passes the image check.
    logger.programMemory()[0x0800 + 30719] ^= 0xFF;
    // Bank 2 must come back as the installed image exactly, relocation undone; the other banks
    // need only a trailer that ReadImageTrailer accepts with 1.
    for (uint8_t bank : {FirmwareBank1, FirmwareBank2, FirmwareBank0}) {
        SCOPED_TRACE(int(bank));
        FirmwareTransfer t;
        t.startUpload(bank);
        const TransferRun r = run(t, logger);
        EXPECT_EQ(r.addresses.size(), 480u);
        EXPECT_EQ(r.addresses.back(), FirmwareBlockAddress(bank, 479));
        ASSERT_EQ(t.uploaded().size(), FirmwareImageSize);
        char name[17];
        uint8_t version[4];
        EXPECT_EQ(ReadImageTrailer(t.uploaded().size(), t.uploaded().data(), name, version), 1);
        if (bank == FirmwareBank2) {
            EXPECT_EQ(t.uploaded(), image);
        }
    }
}

TEST(FirmwareTransferTest, VerifyStopsAtTheFirstDifferentBlock) {
    SimClock clock(1'800'000'000);
    const Bytes image = imageWithCalls();
    struct Case {
        uint8_t bank;
        int damagedBlock;  // -1: none
    };
    // Blocks 0, 17 and 479 cover the first, a middle and the last block; flipping byte 5 of the
    // chosen block makes it the only one that differs.
    for (Case c : {Case{FirmwareBank2, -1}, Case{FirmwareBank1, -1}, Case{FirmwareBank2, 0},
                   Case{FirmwareBank1, 17}, Case{FirmwareBank2, 479}}) {
        SCOPED_TRACE(testing::Message() << int(c.bank) << " block " << c.damagedBlock);
        SimLogger logger(clock);
        logger.installFirmware(c.bank, image);
        if (c.damagedBlock >= 0)
            logger.programMemory()[FirmwareBlockAddress(c.bank, static_cast<unsigned>(c.damagedBlock)) + 5] ^=
                1;
        FirmwareTransfer t;
        t.startVerify(c.bank, image);
        const TransferRun r = run(t, logger);
        EXPECT_TRUE(t.finished());
        EXPECT_EQ(t.verifyFailed(), c.damagedBlock >= 0);
        // Requests stop at the damaged block: block 17 costs 18 reads, block 479 all 480. Progress
        // reads 100 even when a verify ends early.
        EXPECT_EQ(r.addresses.size(), c.damagedBlock >= 0 ? size_t(c.damagedBlock) + 1 : 480u);
        EXPECT_EQ(t.percent(), 100u);
    }
    // A file shorter than an image differs where it ends.
    SimLogger logger(clock);
    logger.installFirmware(0, image);
    FirmwareTransfer t;
    // 643 bytes: ten full blocks match and block 10 holds only 3 file bytes, so it differs and the
    // verify fails after 11 reads.
    t.startVerify(FirmwareBank1, Bytes(image.begin(), image.begin() + 64 * 10 + 3));
    const TransferRun r = run(t, logger);
    EXPECT_TRUE(t.verifyFailed());
    EXPECT_EQ(r.addresses.size(), 11u);
}

}  // namespace
}  // namespace tavrel
