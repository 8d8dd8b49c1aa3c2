// The serial calls through the real binary and a real WebSocket, with a
// pseudo-terminal as the board.
#include <gtest/gtest.h>

#include <filesystem>

#include "serial_fixture.hpp"
#include "support/backend.hpp"

namespace wb::test {
namespace {

// readDevice is sent without waiting for its reply. While it reads, a second readDevice for the
// same port and a full test batch must both be answered in time. After stopread, the pending
// call's reply is null.
TEST(SerialThroughBackend, ReadDeviceStaysOpenWhileStopreadAndOtherCallsAreServed) {
    Backend app;
    Client page(app);
    Pty pty;
    const std::int64_t reading = page.send("readDevice", Json::array({pty.name(), 115200}));
    pty.write("t=1\r\n");
    page.waitCallbacks("portData", 1);
    // The open call holds up nothing: a second one for the port and a test batch
    // are answered while it reads.
    EXPECT_EQ(page.call("readDevice", Json::array({pty.name(), 9600}), 2s), nullptr);
    EXPECT_EQ(page.call("test", Json::array(), 5s), nullptr);
    pty.write("t=2\n");
    const std::vector<Json> lines = page.waitCallbacks("portData", 2);
    EXPECT_EQ(lines[0], Json::array({pty.name() + ": t=1"}));
    EXPECT_EQ(lines[1], Json::array({pty.name() + ": t=2"}));
    EXPECT_EQ(page.call("stopread", Json::array({pty.name()})), nullptr);
    EXPECT_EQ(page.wait(reading, 2s), nullptr);
}

// The good line is delivered first. The invalid byte on the next line then fails the pending call,
// and the page receives that failure as CallFailed with the text.
TEST(SerialThroughBackend, ReadDeviceFailureReachesThePageAsAFailedCall) {
    Backend app;
    Client page(app);
    Pty pty;
    const std::int64_t reading = page.send("readDevice", Json::array({pty.name(), 115200}));
    pty.write("ok\n\xFE\n");
    try {
        page.wait(reading, 5s);
        FAIL() << "readDevice did not fail";
    } catch (const CallFailed& e) {
        EXPECT_NE(std::string(e.what()).find("invalid UTF-8"), std::string::npos) << e.what();
    }
}

TEST(SerialThroughBackend, ReadPortAndTestNumberFromOneCounterAndReadPortLogs) {
    Backend app;
    Client page(app);
    Pty pty;
    EXPECT_EQ(page.call("readPort", Json::array({pty.name(), 115200})), nullptr);
    pty.write("boot ok\n");
    EXPECT_EQ(page.waitCallbacks("Out", 1)[0], Json::array({"1$ boot ok"}));
    page.call("test");
    const std::vector<Json> outs = page.waitCallbacks("Out", 599);
    EXPECT_EQ(outs[1], Json::array({"2$ Test output"}));
    EXPECT_EQ(outs[598], Json::array({"599$ Test fail", true}));
    EXPECT_EQ(readFile(app.root() / "notes.txt"), " $1 $py $Line:  $1$ boot ok $False\n");
}

// upload must send the file's 3000 bytes to the port and report "Upload complete." through Out.
// UploadToDevice must return the board's upload_command from data/mcu.json with {port} and {file}
// filled in.
TEST(SerialThroughBackend, UploadArrivesAndUploadToDeviceGivesTheCommandBack) {
    Backend app;
    Client page(app);
    Pty pty;
    writeFile(app.cwd() / "blink.bin", std::string(3000, 'z'));
    writeFile(app.root() / "data" / "mcu.json", R"({"uno": {"upload_command": "flash {port} {file}"}})");
    page.call("upload", Json::array({pty.name(), 57600, "blink.bin"}));
    EXPECT_EQ(pty.read(3000), std::string(3000, 'z'));
    EXPECT_EQ(page.waitCallbacks("Out", 1)[0], Json::array({"Upload complete."}));
    EXPECT_EQ(page.call("UploadToDevice", Json::array({"uno", pty.name(), "blink.bin"})),
              "flash " + pty.name() + " blink.bin");
}

}  // namespace
}  // namespace wb::test
