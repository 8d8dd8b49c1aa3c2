// The serial-port facility on pseudo-terminals and a fake /sys tree.
#include "serial/port.hpp"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "app/call_error.hpp"
#include "serial_fixture.hpp"

namespace wb::test {
namespace {

namespace fs = std::filesystem;
using serial::Millis;
using serial::Port;

// Each entry becomes a directory in a fake class tree. Only ttys with a "device" link are kept, so
// tty0, console and ttyS2 drop out. Those with a "type" file are kept only when it reads 4, which
// drops ttyS1 and ttyS12. The expected order puts ttyUSB2 before ttyUSB10, so numeric suffixes
// compare as numbers.
TEST(ListPorts, OnlyTtysWithADeviceAndRealLegacyUartsInNaturalOrder) {
    TempDir sys;
    struct Entry {
        const char* name;
        bool device;
        const char* type;  // content of the "type" file, or none
    };
    const Entry entries[] = {
        {"ttyUSB10", true, nullptr}, {"ttyUSB2", true, nullptr}, {"ttyUSB0", true, nullptr},
        {"ttyACM0", true, nullptr},  {"tty0", false, nullptr},   {"console", false, nullptr},
        {"ttyS0", true, "4\n"},      {"ttyS1", true, "0\n"},     {"ttyS12", true, "0\n"},
        {"ttyS2", false, "4\n"},     {"ttySAC0", true, nullptr},
    };
    for (const Entry& e : entries) {
        fs::create_directories(sys / e.name);
        // Only the link's presence matters to the listing, so every entry can point at the same
        // existing directory.
        if (e.device) fs::create_directory_symlink(sys.path(), sys / e.name / "device");
        if (e.type) writeFile(sys / e.name / "type", e.type);
    }
    // The second argument is the directory placed in front of each listed name; only the tree
    // given as the first argument is scanned.
    EXPECT_EQ(serial::listPorts(sys.str(), "/dev"),
              (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttySAC0", "/dev/ttyUSB0",
                                        "/dev/ttyUSB2", "/dev/ttyUSB10"}));
}

TEST(ListPorts, AMissingTreeFailsWithItsPath) {
    TempDir sys;
    try {
        serial::listPorts((sys / "nothing").string());
        FAIL() << "listing a missing tree succeeded";
    } catch (const CallError& e) {
        EXPECT_NE(std::string(e.what()).find((sys / "nothing").string()), std::string::npos) << e.what();
    }
}

// Each failure must produce exactly the text osMessage builds from the errno and the path: ENOENT
// for a missing file, ENOTTY for a regular file, EISDIR for a directory.
TEST(PortOpen, FailuresCarryTheSystemMessageAndTheName) {
    TempDir dir;
    writeFile(dir / "plain", "not a tty");
    const struct {
        std::string path;
        int err;
    } cases[] = {
        {(dir / "missing").string(), ENOENT},
        {(dir / "plain").string(), ENOTTY},
        {dir.str(), EISDIR},
    };
    for (const auto& c : cases) {
        try {
            Port p(c.path, 9600, std::nullopt);
            ADD_FAILURE() << c.path << " opened";
        } catch (const CallError& e) {
            EXPECT_EQ(std::string(e.what()), osMessage(c.err, c.path));
        }
    }
}

// baudRate() must report the exact requested rate, including rates with no standard termios
// constant such as 31250 and 250000.
TEST(PortOpen, TakesStandardAndNonStandardRates) {
    Pty pty;
    for (std::uint32_t baud : {50u, 9600u, 31250u, 115200u, 250000u, 1000000u, 3000000u}) {
        Port p(pty.name(), baud, std::nullopt);
        EXPECT_EQ(p.baudRate(), baud);
    }
}

// The second readLine starts with "tw" already buffered and has to wait for the thread's "o\r\n",
// so a line can span chunks. The carriage return is kept, and an empty line comes back as its lone
// line feed.
TEST(PortRead, LinesSplitAtLineFeedsWhateverTheChunks) {
    Pty pty;
    Port p(pty.name(), 115200, Millis(2000));
    pty.write("one\ntw");
    // Waiting first lets the whole first chunk arrive, so the first readLine finds a complete
    // line.
    EXPECT_EQ(p.waitForInput(-1, Millis(2000)), Port::Wait::Ready);
    EXPECT_EQ(p.readLine(), "one\n");
    std::thread later([&] {
        std::this_thread::sleep_for(50ms);
        pty.write("o\r\n\nthree\n");
    });
    EXPECT_EQ(p.readLine(), "two\r\n");
    later.join();
    EXPECT_EQ(p.readLine(), "\n");
    EXPECT_EQ(p.readLine(), "three\n");
}

// waiting() adds the bytes in Port's own buffer to those still in the driver. After "ab\n" is
// taken, the 4 bytes "cdef" remain counted.
TEST(PortRead, WaitingCountsBufferedAndDriverBytes) {
    Pty pty;
    Port p(pty.name(), 9600, Millis(500));
    EXPECT_EQ(p.waiting(), 0u);
    pty.write("ab\ncdef");
    // Bytes cross the pseudo-terminal asynchronously, so the test polls until all 7 have arrived.
    ASSERT_TRUE(waitUntil([&] { return p.waiting() == 7; }));
    EXPECT_EQ(p.readLine(), "ab\n");
    EXPECT_EQ(p.waiting(), 4u);
}

TEST(PortRead, TextWithoutLineFeedComesAfterTheTimeout) {
    Pty pty;
    Port p(pty.name(), 9600, Millis(300));
    pty.write("partial");
    const auto start = std::chrono::steady_clock::now();
    // With no line feed, the text is returned only once the 300 ms timeout runs out; the 250 ms
    // bound leaves slack for timer granularity.
    EXPECT_EQ(p.readLine(), "partial");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    // Nothing at all within the timeout is an empty line, not a failure.
    EXPECT_EQ(p.readLine(), "");
}

// With no timeout, only the wake descriptor can end the wait. readLine then returns nullopt, and
// the buffered "hal" must survive to be joined with the later "f\n".
TEST(PortRead, WakeDescriptorEndsTheWaitAndKeepsAPartialLine) {
    Pty pty;
    Port p(pty.name(), 9600, std::nullopt);
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    pty.write("hal");
    std::thread waker([&] {
        std::this_thread::sleep_for(50ms);
        const std::uint64_t one = 1;
        // An eventfd write must be exactly 8 bytes, the size of its counter.
        ASSERT_EQ(::write(wake, &one, sizeof one), 8);
    });
    EXPECT_EQ(p.readLine(wake), std::nullopt);
    waker.join();
    ::close(wake);
    pty.write("f\n");
    EXPECT_EQ(p.readLine(), "half\n");

    // Idle with nothing to read: the limit ends the wait.
    EXPECT_EQ(p.waitForInput(-1, Millis(20)), Port::Wait::TimedOut);
}

// Closing the master makes reads on the slave fail with EIO. waitForInput still reports Ready, so
// the failure surfaces in the next readLine as a CallError.
TEST(PortRead, UnpluggingFailsTheNextRead) {
    Pty pty;
    Port p(pty.name(), 9600, std::nullopt);
    pty.write("last\nbits");
    EXPECT_EQ(p.readLine(), "last\n");
    pty.closeMaster();
    EXPECT_EQ(p.waitForInput(-1, Millis(2000)), Port::Wait::Ready);
    try {
        p.readLine();
        FAIL() << "a read after unplugging succeeded";
    } catch (const CallError& e) {
        EXPECT_EQ(std::string(e.what()), osMessage(EIO, pty.name()));
    }
}

TEST(PortWrite, LargeWritesArriveWholeAndInOrder) {
    Pty pty;
    Port p(pty.name(), 115200, std::nullopt);
    std::string bytes(300000, '\0');
    // The i/251 term shifts the pattern so that it does not repeat every 256 bytes, which lets a
    // dropped or reordered block show up.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    std::string got;
    // The board has to read concurrently because a pseudo-terminal buffers far less than 300000
    // bytes, so write would otherwise block forever.
    std::thread board([&] { got = pty.read(bytes.size()); });
    p.write(bytes);
    p.drain();
    board.join();
    // Comparing with == inside EXPECT_TRUE keeps gtest from printing both 300 KB strings on a
    // mismatch; only the sizes are reported.
    EXPECT_TRUE(got == bytes) << "got " << got.size() << " of " << bytes.size() << " bytes";
    p.close();
    EXPECT_FALSE(p.isOpen());
}

}  // namespace
}  // namespace wb::test
