// Firmware upload to a pseudo-terminal and the chip table's upload commands.
#include "serial/upload.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "app/call_error.hpp"
#include "platform/system.hpp"
#include "serial/readers.hpp"
#include "serial_fixture.hpp"

namespace wb::test {
namespace {

namespace fs = std::filesystem;

// Byte i is (i * 31 + i / 1024) & 0xFF, e.g. i = 0 gives 0, i = 1 gives 31, i = 1024 gives 31745 &
// 0xFF = 1; since 31 is odd each run of 256 bytes holds every value, and the i / 1024 term shifts
// each 1024-byte chunk so two chunks never match.
std::string firmwareBytes(std::size_t size) {
    std::string bytes(size, '\0');
    // Every byte value, in an order that shows a lost, doubled or swapped chunk.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 1024) & 0xFF);
    return bytes;
}

TEST(Upload, SendsTheFileByteExactInPacedChunks) {
    // Sizes cover an empty file (no chunk at all), a single byte, exactly one 1024-byte chunk, one
    // byte into a second chunk, and a long run of chunks.
    for (std::size_t size : {0u, 1u, 1024u, 1025u, 100000u}) {
        SCOPED_TRACE(size);
        SerialSandbox box;
        Pty pty;
        const fs::path file = fs::path(box.work) / "firmware.bin";
        const std::string bytes = firmwareBytes(size);
        writeFile(file, bytes);

        std::string received;
        // The board side reads concurrently with the upload so the pty never fills; it takes
        // exactly size bytes, then keeps reading until the line goes quiet so that any extra byte
        // ends up in received.
        std::thread board([&] {
            received = pty.read(size);
            received += pty.readUntilQuiet(100ms);  // nothing more may follow
        });
        const auto start = std::chrono::steady_clock::now();
        // The call itself answers null at once; the outcome arrives later as one page callback,
        // which is what the next line waits for and what ends the timing.
        EXPECT_EQ(box.call("upload", Json::array({pty.name(), 115200, file.string()})), nullptr);
        ASSERT_TRUE(waitUntil([&] { return box.page.count() == 1; }));
        const auto took = std::chrono::steady_clock::now() - start;
        board.join();

        EXPECT_TRUE(received == bytes) << "received " << received.size() << " bytes";
        EXPECT_EQ(callbacksNamed(box.page, "Out"), std::vector<Json>{Json::array({"Upload complete."})});
        // Ceiling division: 1025 bytes gives 2 chunks and a floor of 20 ms, 100000 gives 98 chunks
        // and 980 ms, and 0 gives no lower bound.
        const std::size_t chunks = (size + 1023) / 1024;
        EXPECT_GE(took, chunks * 10ms);
        // A successful upload writes nothing to the log.
        EXPECT_EQ(box.logText(), "");
    }
}

TEST(Upload, FailuresAreReportedTwiceAfterThePortWasOpened) {
    TempDir dir;
    const std::string missingFile = (dir / "missing.hex").string();
    const std::string missingPort = (dir / "ttyGone").string();
    const std::string bigFile = (dir / "big.bin").string();
    writeFile(bigFile, firmwareBytes(200000));
    struct Case {
        const char* what;
        bool realPort;
        std::string firmware;
        bool unplug;
    };
    const Case cases[] = {
        {"firmware missing", true, missingFile, false},
        {"port and firmware missing: the port is opened first", false, missingFile, false},
        {"board unplugged during the transfer", true, bigFile, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SerialSandbox box;
        Pty pty;
        // The fake port sits in a temp folder and is never created, so opening it fails with
        // ENOENT.
        const std::string port = c.realPort ? pty.name() : missingPort;
        // Counted before the call so that the check afterwards shows every descriptor the upload
        // opened was closed again.
        const std::size_t before = openDescriptors();
        box.call("upload", Json::array({port, 9600, c.firmware}));
        if (c.unplug) {
            // Waiting for the first 3000 bytes puts the unplug in the middle of the 200000-byte
            // transfer rather than before it starts.
            ASSERT_EQ(pty.read(3000).size(), 3000u);
            pty.closeMaster();
        }
        // All upload workers must have ended before the page and the log are inspected, since both
        // are written from the worker.
        ASSERT_TRUE(waitUntil([] { return serial::runningWorkers() == 0; }));
        // Unplugging gives EIO on the port; a real port with no firmware gives ENOENT on the
        // firmware; with both missing the port's ENOENT wins, which shows the port is opened
        // before the firmware is read.
        std::string message = c.unplug     ? osMessage(EIO, port)
                              : c.realPort ? osMessage(ENOENT, c.firmware)
                                           : osMessage(ENOENT, port);
        EXPECT_EQ(callbacksNamed(box.page, "Out"), std::vector<Json>{Json::array({message, true})});
        EXPECT_EQ(box.logText(), " $1 $py $got error  $" + message + " $True\n");
        // The board's end of an unplugged pair is gone as well.
        EXPECT_EQ(openDescriptors(), before - (c.unplug ? 1 : 0));
        if (!c.unplug && c.realPort) {
            // When the firmware cannot be read, not a single byte may reach a port that did open.
            EXPECT_EQ(pty.readUntilQuiet(50ms), "");
        }
    }
}

TEST(Upload, ARelativeFirmwarePathIsTakenFromTheProcessDirectoryNotTheTerminals) {
    SerialSandbox box;
    Pty pty;
    TempDir own, terminal;
    writeFile(own / "fw.bin", "from the process directory");
    writeFile(terminal / "fw.bin", "from the terminal directory");
    // The terminal's virtual directory and the process directory each hold a different fw.bin, so
    // the bytes that arrive show which directory the relative path was resolved against.
    box.state->virtual_cwd.set(terminal.str());
    const fs::path previous = fs::current_path();
    fs::current_path(own.path());
    box.call("upload", Json::array({pty.name(), 9600, "fw.bin"}));
    const bool done = waitUntil([&] { return box.page.count() == 1; });
    // The directory is restored before the assertion because a failed ASSERT returns from the
    // test, which would leave the whole process in the temp folder.
    fs::current_path(previous);
    ASSERT_TRUE(done);
    EXPECT_EQ(pty.readUntilQuiet(), "from the process directory");
}

// A login name that cannot come from the machine by accident.
class MakerSystem : public platform::RealSystem {
public:
    // Replaces the machine's real login name so that the expected commands below can contain a
    // fixed name.
    std::string loginName() const override { return "maker7"; }
};

TEST(UploadToDevice, FillsInTheChipsCommandLogsAndReturnsIt) {
    Sandbox withLogin(std::make_shared<MakerSystem>());
    CallTable calls = serialCalls(*withLogin.state);
    // The table has keys that differ only in case, a repeated {port}, $(whoami) both with and
    // without it being expanded, a command with no placeholders, and placeholders that produce
    // more placeholders.
    writeFile(fs::path(withLogin.state->paths.DAFOLDER) / "mcu.json", R"json({
        "ATmega328P": {"upload_command": "avrdude -p m328p -P {port} -U flash:w:{file}:i -P {port}", "note": 1},
        "RP2040": {"upload_command": "cp {file} /media/$(whoami)/RPI-RP2/ # $(whoami)"},
        "rp2040": {"upload_command": "cp {file} /media/$(whoami)/RPI-RP2/"},
        "ESP32": {"upload_command": "esptool write_flash 0x1000 firmware.bin"},
        "loop": {"upload_command": "{port}{file}"}
    })json");
    struct Case {
        const char* chip;
        const char* port;
        const char* firmware;
        const char* command;
    };
    // Per the expected text, "RP2040" has each $(whoami) replaced by the login name, "rp2040"
    // keeps it literally, and a command with no placeholders comes back unchanged.
    const Case cases[] = {
        {"ATmega328P", "/dev/ttyACM0", "build/blink.hex",
         "avrdude -p m328p -P /dev/ttyACM0 -U flash:w:build/blink.hex:i -P /dev/ttyACM0"},
        {"RP2040", "/dev/ttyACM1", "blink.uf2", "cp blink.uf2 /media/maker7/RPI-RP2/ # maker7"},
        {"rp2040", "/dev/ttyACM1", "blink.uf2", "cp blink.uf2 /media/$(whoami)/RPI-RP2/"},
        {"ESP32", "/dev/ttyUSB0", "x.bin", "esptool write_flash 0x1000 firmware.bin"},
        // "{port}" is filled in first, so a "{file}" inside the port name is filled too;
        // what was put in is never searched for the same placeholder again.
        {"loop", "/dev/{file}", "fw", "/dev/fwfw"},
        {"loop", "{port}", "{file}", "{port}{file}"},
    };
    std::string expectedLog;
    int record = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(calls.invoke("UploadToDevice", Json::array({c.chip, c.port, c.firmware})), c.command)
            << c.chip;
        // The log numbers its records from 1, one COMMAND record for each call, in the order the
        // calls were made.
        expectedLog += " $" + std::to_string(++record) + " $py $COMMAND:  $" + c.command + " $False\n";
    }
    EXPECT_EQ(withLogin.logText(), expectedLog);
}

TEST(UploadToDevice, ABadTableOrArgumentFailsTheCallAndLogsNothing) {
    SerialSandbox box;
    const std::string table = box.state->paths.DAFOLDER + "/mcu.json";
    const struct {
        const char* what;
        const char* content;  // nullptr: no table at all
        Json args;
        std::string message;  // a part of the failure's text
    } cases[] = {
        {"no table", nullptr, Json::array({"uno", "p", "f"}), osMessage(ENOENT, table)},
        {"not JSON", "{\"uno\": ", Json::array({"uno", "p", "f"}), "is not valid JSON"},
        {"not an object", "[1, 2]", Json::array({"uno", "p", "f"}), "must hold an object"},
        {"chip missing", R"({"Uno": {"upload_command": "x"}})", Json::array({"uno", "p", "f"}),
         "no chip \"uno\""},
        {"no command", R"({"uno": {"command": "x"}})", Json::array({"uno", "p", "f"}),
         "has no upload_command"},
        {"command not text", R"({"uno": {"upload_command": ["x"]}})", Json::array({"uno", "p", "f"}),
         "upload_command must be text"},
        {"port not text", R"({"uno": {"upload_command": "x"}})", Json::array({"uno", 3, "f"}),
         "port must be text"},
        {"too few arguments", R"({"uno": {"upload_command": "x"}})", Json::array({"uno", "p"}), "3 argument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the table before every case means a case that writes no content really does run
        // without a file, whatever the case before it wrote.
        fs::remove(table);
        if (c.content) writeFile(table, c.content);
        try {
            box.call("UploadToDevice", c.args);
            // Only reached when the call did not throw.
            ADD_FAILURE() << "the call succeeded";
        } catch (const CallError& e) {
            // Only a fragment is checked, so the message may carry more context such as the path.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // None of the failed calls leaves any log record behind.
    EXPECT_EQ(box.logText(), "");
}

}  // namespace
}  // namespace wb::test
