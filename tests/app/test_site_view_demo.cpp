/*
 * Starts the demonstration network twice and maps port 9 to the path "emulated:modem" just for the
 * open. It then writes "AT\r" and polls the device with waitReadable(20) until the reply contains
 * OK or 2000 ms of the system clock have passed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/DemoNetwork.h"
#include "platform/Clock.h"
#include "platform/PortMap.h"
#include "platform/SerialDevice.h"

namespace tavrel {
namespace {

// The demonstration modem answers on the real clock behind "emulated:modem".
TEST(SiteViewDemo, TheEmulatedModemAnswersBehindItsName) {
    startDemoNetwork();
    startDemoNetwork();  // a second call changes nothing
    setPortPathProvider([](int port) { return port == 9 ? std::string("emulated:modem") : std::string(); });
    PortOpenResult port = openPortDevice(9);
    // Cleared right after the open, so the mapping does not outlast it.
    setPortPathProvider(nullptr);
    ASSERT_NE(port.device, nullptr) << port.path;

    const std::string at = "AT\r";
    ASSERT_EQ(port.device->write(reinterpret_cast<const uint8_t*>(at.data()), at.size()), DevError::Ok);
    std::string reply;
    SystemClock clock;
    const int64_t deadline = clock.nowMs() + 2000;
    while (reply.find("OK") == std::string::npos && clock.nowMs() < deadline) {
        port.device->waitReadable(20);
        uint8_t buffer[64];
        size_t got = 0;
        if (port.device->read(buffer, sizeof buffer, got) == DevError::Ok)
            reply.append(reinterpret_cast<const char*>(buffer), got);
    }
    EXPECT_NE(reply.find("OK"), std::string::npos) << reply;
}

}  // namespace
}  // namespace tavrel
