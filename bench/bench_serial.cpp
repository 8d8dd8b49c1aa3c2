// The serial calls through the real binary and a real WebSocket, with a
// pseudo-terminal as the board and the shipped settings (logging on):
// throughput of both readers, latency of readDevice, an idle readDevice's CPU,
// the paced upload against its floor, and the test batch.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/backend.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using wb::Json;
using namespace std::chrono_literals;

// Milliseconds elapsed since t on the steady clock, as a double.
double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The board's end of a pseudo-terminal pair; the slave stays open here too.
struct Board {
    // master is the end this file writes to and reads from; the path of the slave end is what the
    // backend is given as the port.
    int master = -1, slave = -1;
    std::string name;
    Board() {
        // posix_openpt, grantpt and unlockpt must run in this order before the slave path from
        // ptsname_r can be opened.
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::grantpt(master);
        ::unlockpt(master);
        char buf[128];
        ::ptsname_r(master, buf, sizeof buf);
        name = buf;
        slave = ::open(buf, O_RDWR | O_NOCTTY | O_CLOEXEC);
        // Raw mode on the slave keeps the line discipline from echoing or translating the bytes
        // that pass through it.
        struct termios tio {};
        ::tcgetattr(slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    ~Board() {
        ::close(master);
        ::close(slave);
    }
    // Loops until every byte is written to the master, resuming after partial writes; a write that
    // returns zero or fails is simply tried again.
    void write(const std::string& bytes) {
        std::size_t off = 0;
        while (off < bytes.size()) {
            ssize_t n = ::write(master, bytes.data() + off, bytes.size() - off);
            if (n > 0) off += static_cast<std::size_t>(n);
        }
    }
};

// A 32-byte line (31 characters and the line feed) carrying its number.
std::string line(std::size_t i) {
    // The modulo keeps the number to at most eight digits, so the padding never goes negative; i =
    // 42 gives "L00000042 abcdefghijklmnopqrstu\n", which is 1 + 8 + 22 + 1 = 32 bytes.
    std::string number = std::to_string(i % 100000000);
    return "L" + std::string(8 - number.size(), '0') + number + " abcdefghijklmnopqrstu\n";
}

void throughput(const char* call, const char* callback, std::size_t count) {
    wb::test::Backend app;
    wb::test::Client page(app);
    Board board;
    // Both readers get the slave path at 3,000,000 baud. For readPort the reply is awaited before
    // any data is written, and for readDevice the call is only sent.
    std::int64_t id = page.send(call, Json::array({board.name, 3000000}));
    if (std::string(call) == "readPort") page.wait(id);
    std::this_thread::sleep_for(200ms);  // the port is open by now
    const auto start = Clock::now();
    std::thread writer([&] {
        std::string batch;
        for (std::size_t i = 0; i < count; ++i) {
            batch += line(i);
            // A batch is flushed once it reaches 4096 bytes, that is every 128 lines, and the
            // remainder is written after the loop.
            if (batch.size() >= 4096) {
                board.write(batch);
                batch.clear();
            }
        }
        board.write(batch);
    });
    // The clock runs from before the writer starts until count callbacks of this name are in, with
    // a limit of 60 s.
    const std::vector<Json> got = page.waitCallbacks(callback, count, 60s);
    const double ms = msSince(start);
    writer.join();
    std::size_t inOrder = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        std::string text = got[i].at(0).get<std::string>();
        // A callback counts as intact and in order when its first argument contains the first 31
        // characters of the line with the same index, i.e. the line without its feed.
        if (text.find(line(i).substr(0, 31)) != std::string::npos) ++inOrder;
    }
    std::printf(
        "%-10s %zu lines of 32 bytes: %.0f ms, %.0f lines/s to the page, %zu arrived (%zu intact, in order), "
        "target >= 20000/s, nothing lost\n",
        call, count, ms, got.size() * 1000.0 / ms, got.size(), inOrder);
    // Only readDevice is sent a stopread here.
    if (std::string(call) == "readDevice") page.call("stopread", Json::array({board.name}));
}

void latency() {
    wb::test::Backend app;
    wb::test::Client page(app);
    Board board;
    page.send("readDevice", Json::array({board.name, 115200}));
    std::this_thread::sleep_for(200ms);
    const std::size_t count = 1000;
    std::vector<Clock::time_point> sent(count), arrived(count);
    // The receiver stamps arrived[i] once waitCallbacks for i + 1 portData callbacks returns,
    // while the main thread writes one line per millisecond.
    std::thread receiver([&] {
        for (std::size_t i = 0; i < count; ++i) {
            page.waitCallbacks("portData", i + 1, 10s);
            arrived[i] = Clock::now();
        }
    });
    auto next = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        std::this_thread::sleep_until(next);
        sent[i] = Clock::now();
        board.write(line(i));
        // The next send time advances from the previous target and not from the actual wake-up, so
        // a late wake-up does not push back every later line.
        next += 1ms;
    }
    receiver.join();
    std::vector<double> us;
    for (std::size_t i = 0; i < count; ++i)
        us.push_back(std::chrono::duration<double, std::micro>(arrived[i] - sent[i]).count());
    std::sort(us.begin(), us.end());
    std::printf(
        "readDevice latency master -> client at 1000 lines/s: p50 %.0f us, p99 %.0f us, max %.0f us "
        "(target p99 < 2000 us)\n",
        us[count / 2], us[count * 99 / 100], us.back());
    page.call("stopread", Json::array({board.name}));
}

double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    // Parsing starts after the last ')' so that a command name holding spaces or parentheses
    // cannot shift the fields. The text after ") " begins at field 3, so utime falls on field 14
    // and stime on 15, in clock ticks.
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15; ++i) {
        rest >> field;
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

void idleCpu() {
    wb::test::Backend app;
    wb::test::Client page(app);
    Board board;
    page.send("readDevice", Json::array({board.name, 115200}));
    // Half a second gives readDevice time to open the port before the baseline sample.
    std::this_thread::sleep_for(500ms);
    const double before = cpuSeconds(app.pid());
    const auto start = Clock::now();
    // Nothing is written to the board during these 10 s, so the CPU counted is the backend waiting
    // on an open port.
    std::this_thread::sleep_for(10s);
    const double used = cpuSeconds(app.pid()) - before;
    const double wall = msSince(start) / 1000.0;
    std::printf("idle readDevice: backend used %.3f s of CPU in %.1f s = %.2f%% of a core (target < 1%%)\n",
                used, wall, 100.0 * used / wall);
    page.call("stopread", Json::array({board.name}));
}

void uploadMiB() {
    wb::test::Backend app;
    wb::test::Client page(app);
    Board board;
    // 1 MiB of one repeated byte goes to fw.bin in the backend's cwd, the name upload is given.
    const std::size_t size = 1 << 20;
    {
        std::ofstream out(app.cwd() / "fw.bin", std::ios::binary);
        out << std::string(size, '\x5a');
    }
    std::atomic<std::size_t> received{0};
    std::atomic<bool> stop{false};
    // Drains the master so the upload does not stall on a full pseudo-terminal buffer, counting
    // the bytes. The 50 ms poll timeout bounds how long it takes this thread to see stop.
    std::thread drain([&] {
        char buf[65536];
        while (!stop) {
            struct pollfd p = {board.master, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                ssize_t n = ::read(board.master, buf, sizeof buf);
                if (n > 0) received += static_cast<std::size_t>(n);
            }
        }
    });
    const auto start = Clock::now();
    page.call("upload", Json::array({board.name, 3000000, "fw.bin"}));
    // The timing ends at the first "Out" callback after the upload call.
    page.waitCallbacks("Out", 1, 60s);
    const double ms = msSince(start);
    stop = true;
    drain.join();
    // The floor is 1024 * 10.0 = 10,240 ms, and the overshoot is printed as a percentage of it.
    const double floor = 1024 * 10.0;
    std::printf(
        "upload of 1 MiB: %.0f ms against the floor of %.0f ms (+%.2f%%, target within 3%%), %zu bytes "
        "arrived\n",
        ms, floor, 100.0 * (ms - floor) / floor, received.load());
}

void testBatch() {
    wb::test::Backend app;
    wb::test::Client page(app);
    std::vector<double> ms;
    for (int run = 0; run < 5; ++run) {
        // already counts the Out callbacks from earlier runs, so each run waits for 598 beyond
        // those.
        const std::size_t already = page.callbacks("Out").size();
        const auto start = Clock::now();
        page.send("test");
        page.waitCallbacks("Out", already + 598, 10s);
        ms.push_back(msSince(start));
    }
    // Of the five sorted runs, ms[2] is the median and ms[0] the best.
    std::sort(ms.begin(), ms.end());
    std::printf("test: the 598th line at the client after %.2f ms (median of 5, best %.2f; target < 20 ms)\n",
                ms[2], ms[0]);
}

}  // namespace

// With names as arguments, only those measurements run.
int main(int argc, char** argv) {
    const std::vector<std::string> only(argv + 1, argv + argc);
    // An empty argument list selects every measurement; otherwise a name runs only when it matches
    // an argument exactly.
    const auto wanted = [&](const char* name) {
        return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
    };
    if (wanted("readPort")) throughput("readPort", "Out", 50000);
    if (wanted("readDevice")) throughput("readDevice", "portData", 50000);
    if (wanted("latency")) latency();
    if (wanted("test")) testBatch();
    if (wanted("upload")) uploadMiB();
    if (wanted("idle")) idleCpu();
}
