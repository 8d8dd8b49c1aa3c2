// The line readers, the port listing and the test batch, against pseudo-terminals
// that play the board.
#include "serial/readers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <iostream>
#include <thread>

#include "app/call_error.hpp"
#include "serial/port.hpp"
#include "serial_fixture.hpp"

namespace wb::test {
namespace {

// Collects the first argument of every "Out" callback, in the order they were taken.
std::vector<std::string> outTexts(const RecordingPage& page) {
    std::vector<std::string> texts;
    for (const Json& args : callbacksNamed(page, "Out")) texts.push_back(args.at(0).get<std::string>());
    return texts;
}

// A port counts as being read while its name is a key of state.serials. The lock is needed because
// worker threads insert and erase keys.
bool isReading(AppState& state, const std::string& port) {
    std::lock_guard lock(state.serialsMutex);
    return state.serials.count(port) != 0;
}

// readDevice blocks until it is stopped or fails, so it runs on its own thread. port and baud are
// captured by copy, while box is taken by reference and must outlive the future.
std::future<Json> startReadDevice(SerialSandbox& box, const std::string& port, Json baud = 115200) {
    return std::async(std::launch::async, [&box, port, baud] {
        return box.call("readDevice", Json::array({port, baud}));
    });
}

// The failure text of a finished readDevice call, or "" when it returned.
std::string failureOf(std::future<Json>& call) {
    // The five-second bound turns a hung loop into a failed expectation instead of a hung test;
    // "still running" never matches any expected text.
    if (call.wait_for(5s) != std::future_status::ready) return "still running";
    try {
        call.get();
        return "";
    } catch (const CallError& e) {
        return e.what();
    }
}

// readPort returns null at once and a worker does the reading. Each line is trimmed, decoded
// leniently and numbered from 1 as "n$ text", so the \xFF and the truncated trailing byte vanish
// and "t\xFFemp" becomes "temp". An empty line still takes a number.
TEST(ReadPort, SendsNumberedTrimmedLinesAndLogsEach) {
    SerialSandbox box;
    Pty pty;
    EXPECT_EQ(box.call("readPort", Json::array({pty.name(), 115200})), nullptr);
    pty.write(
        "hello\r\n\n  spaced\t\nt\xFF"
        "emp \xE2\x82\xAC\xC3\n");
    ASSERT_TRUE(waitUntil([&] { return box.page.count() == 4; })) << box.page.count();
    EXPECT_EQ(outTexts(box.page),
              (std::vector<std::string>{"1$ hello", "2$ ", "3$ spaced", "4$ temp \xE2\x82\xAC"}));
    for (const Json& args : callbacksNamed(box.page, "Out")) EXPECT_EQ(args.size(), 1u) << args;
    // Each line appends one log entry of the form " $n $py $Line:  $<numbered text> $False".
    EXPECT_EQ(box.logText(),
              " $1 $py $Line:  $1$ hello $False\n"
              " $2 $py $Line:  $2$  $False\n"
              " $3 $py $Line:  $3$ spaced $False\n"
              " $4 $py $Line:  $4$ temp \xE2\x82\xAC $False\n");
}

// The baud may come as a string. Text with no line feed becomes a line after about one second,
// hence the 900 to 1500 ms window, and its trailing space is trimmed.
TEST(ReadPort, TextWithoutLineFeedCountsAsALineAfterOneSecond) {
    SerialSandbox box;
    Pty pty;
    box.call("readPort", Json::array({pty.name(), "9600"}));
    std::this_thread::sleep_for(100ms);  // the worker opens the port meanwhile
    const auto start = std::chrono::steady_clock::now();
    pty.write("prompt> ");
    ASSERT_TRUE(waitUntil([&] { return box.page.count() == 1; }, 3s));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 1500ms);
    EXPECT_EQ(outTexts(box.page), std::vector<std::string>{"1$ prompt>"});
}

// Both faults must end the worker with one "Out" carrying the error text and true and one "got
// error" log entry flagged True. The descriptor count shows the port was closed. The missing port
// fails at open; the unplugged board fails at read.
TEST(ReadPort, FailuresAreReportedTwiceAndTheWorkerEndsWithItsPortClosed) {
    TempDir dir;
    const std::string missing = (dir / "ttyGone").string();
    struct Case {
        const char* what;
        std::function<std::string(Pty&)> port;  // the port to read
        std::function<void(Pty&)> fault;        // done once the worker reads
        std::function<std::string(Pty&)> message;
    };
    const Case cases[] = {
        {"port missing", [&](Pty&) { return missing; }, [](Pty&) {},
         [&](Pty&) { return osMessage(ENOENT, missing); }},
        {"board unplugged", [](Pty& p) { return p.name(); }, [](Pty& p) { p.closeMaster(); },
         [](Pty& p) { return osMessage(EIO, p.name()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SerialSandbox box;
        Pty pty;
        // The baseline is taken after the Pty opens, so its own descriptors are included. The
        // bound is LE because closeMaster removes one more.
        const std::size_t before = openDescriptors();
        const std::string message = c.message(pty);
        box.call("readPort", Json::array({c.port(pty), 115200}));
        std::this_thread::sleep_for(50ms);
        c.fault(pty);
        // runningWorkers dropping to zero is the only sign that the worker has finished.
        ASSERT_TRUE(waitUntil([] { return serial::runningWorkers() == 0; }));
        EXPECT_EQ(callbacksNamed(box.page, "Out"), std::vector<Json>{Json::array({message, true})});
        EXPECT_EQ(box.logText(), " $1 $py $got error:  $" + message + " $True\n");
        EXPECT_LE(openDescriptors(), before);
    }
}

// Once the settings file is gone, the line cannot be logged. The worker must then end after a
// single error "Out" whose text names settings.json.
TEST(ReadPort, ALogThatFailsEndsTheWorkerWithAnErrorLine) {
    SerialSandbox box;
    Pty pty;
    std::filesystem::remove(box.state->settingsStore.path());
    box.call("readPort", Json::array({pty.name(), 115200}));
    pty.write("lost\n");
    ASSERT_TRUE(waitUntil([] { return serial::runningWorkers() == 0; }));
    const std::vector<Json> outs = callbacksNamed(box.page, "Out");
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0].at(1), true);
    EXPECT_NE(outs[0].at(0).get<std::string>().find("settings.json"), std::string::npos) << outs[0];
}

// A non-numeric string, zero, a negative number, a fraction, null, an empty string and a
// non-string port must all be refused by throwing. No worker may start and the port may not be
// registered.
TEST(ReadPort, RefusesAnArgumentThatIsNoBaudRateBeforeStarting) {
    SerialSandbox box;
    Pty pty;
    for (Json baud : {Json("fast"), Json(0), Json(-9600), Json(9600.5), Json(nullptr), Json("")}) {
        EXPECT_THROW(box.call("readPort", Json::array({pty.name(), baud})), CallError) << baud;
        EXPECT_THROW(box.call("readDevice", Json::array({pty.name(), baud})), CallError) << baud;
    }
    EXPECT_THROW(box.call("readPort", Json::array({42, 9600})), CallError);
    EXPECT_EQ(serial::runningWorkers(), 0u);
    EXPECT_FALSE(isReading(*box.state, pty.name()));
}

// The batch runs synchronously and sends 598 lines: odd numbers carry "Test output" and even
// numbers carry "Test fail" with the error flag. Nothing is logged. The counter persists, so a
// second batch ends at 2 × 598 = 1196.
TEST(TestBatch, SendsFiveHundredNinetyEightNumberedLinesEverySecondAnError) {
    SerialSandbox box;
    EXPECT_EQ(box.call("test", Json::array()), nullptr);
    const std::vector<Json> outs = callbacksNamed(box.page, "Out");
    ASSERT_EQ(outs.size(), 598u);
    for (std::size_t i = 0; i < outs.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        if (i % 2 == 0)
            EXPECT_EQ(outs[i], Json::array({n + "$ Test output"}));
        else
            EXPECT_EQ(outs[i], Json::array({n + "$ Test fail", true}));
    }
    EXPECT_EQ(box.logText(), "");
    box.call("test", Json::array());
    EXPECT_EQ(callbacksNamed(box.page, "Out").back(), Json::array({"1196$ Test fail", true}));
}

// readDevice sends "<port>: <trimmed line>" as portData and keeps the call open. After stopread,
// the call must return within 100 ms with the registration gone and the descriptors back at the
// baseline. It logs nothing and leaves state.sequence at 0.
TEST(ReadDevice, StreamsTrimmedLinesUntilStopreadThenClosesThePort) {
    SerialSandbox box;
    Pty pty;
    const std::size_t before = openDescriptors();
    auto call = startReadDevice(box, pty.name());
    pty.write("first\r\n\n temp=21.5 \n");
    ASSERT_TRUE(waitUntil([&] { return box.page.count() == 3; }));
    const std::string p = pty.name();
    EXPECT_EQ(callbacksNamed(box.page, "portData"),
              (std::vector<Json>{Json::array({p + ": first"}), Json::array({p + ": "}),
                                 Json::array({p + ": temp=21.5"})}));
    // A timeout with a zero wait proves the call is still blocked in its loop.
    EXPECT_EQ(call.wait_for(0s), std::future_status::timeout);

    const auto stopAt = std::chrono::steady_clock::now();
    EXPECT_EQ(box.call("stopread", Json::array({p})), nullptr);
    ASSERT_EQ(failureOf(call), "");
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 100ms);
    EXPECT_FALSE(isReading(*box.state, p));
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(box.logText(), "");
    EXPECT_EQ(box.state->sequence, 0u);
}

// A stop that arrives while a partial line is buffered must not wait out the one-second line
// timeout.
TEST(ReadDevice, StopreadInTheMiddleOfALineEndsTheLoopPromptly) {
    SerialSandbox box;
    Pty pty;
    auto call = startReadDevice(box, pty.name());
    pty.write("no line feed yet");
    // Waiting for the registration matters because a stopread for an unregistered port changes
    // nothing, and the loop would then run on.
    ASSERT_TRUE(waitUntil([&] { return isReading(*box.state, pty.name()); }));
    std::this_thread::sleep_for(50ms);
    const auto stopAt = std::chrono::steady_clock::now();
    box.call("stopread", Json::array({pty.name()}));
    ASSERT_EQ(failureOf(call), "");
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 100ms);
}

// Each failure must come back as the call's exception text, with nothing logged. The port's
// registration and its descriptor must also be gone, so that a later readDevice can start.
TEST(ReadDevice, FailuresEndTheCallReleaseTheNameAndCloseThePort) {
    TempDir dir;
    struct Case {
        const char* what;
        bool missingPort;
        std::function<void(Pty&)> fault;
        std::function<std::string(const std::string&)> message;
    };
    const Case cases[] = {
        {"invalid UTF-8", false, [](Pty& p) { p.write("good\nbad \xC3\x28 byte\n"); },
         [](const std::string& port) { return "invalid UTF-8 at byte 5 of a line from " + port; }},
        {"board unplugged", false, [](Pty& p) { p.closeMaster(); },
         [](const std::string& port) { return osMessage(EIO, port); }},
        {"port missing", true, [](Pty&) {}, [](const std::string& port) { return osMessage(ENOENT, port); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SerialSandbox box;
        Pty pty;
        // The missing case uses a path in a fresh temporary directory, where nothing is ever
        // created.
        const std::string port = c.missingPort ? (dir / "ttyGone").string() : pty.name();
        const std::size_t before = openDescriptors();
        auto call = startReadDevice(box, port);
        std::this_thread::sleep_for(50ms);
        c.fault(pty);
        EXPECT_EQ(failureOf(call), c.message(port));
        EXPECT_FALSE(isReading(*box.state, port));
        // The board's end of an unplugged pair is gone as well.
        EXPECT_EQ(openDescriptors(), before - (pty.master() < 0 ? 1 : 0));
        EXPECT_EQ(box.logText(), "");
    }
}

// A failed loop removes its own registration, so a new readDevice for the same port reads straight
// away without a stopread.
TEST(ReadDevice, AfterAFailureANewLoopReadsWithoutStopread) {
    SerialSandbox box;
    Pty pty;
    auto failed = startReadDevice(box, pty.name());
    pty.write("\xFF\n");
    ASSERT_NE(failureOf(failed), "");

    auto again = startReadDevice(box, pty.name());
    pty.write("back\n");
    ASSERT_TRUE(waitUntil([&] { return box.page.count() == 1; }));
    EXPECT_EQ(callbacksNamed(box.page, "portData")[0], Json::array({pty.name() + ": back"}));
    box.call("stopread", Json::array({pty.name()}));
    EXPECT_EQ(failureOf(again), "");
}

// A second readDevice for a port that is already being read returns null within 50 ms and starts
// nothing. The first loop keeps its rate, keeps reading and stays blocked.
TEST(ReadDevice, ASecondCallForABusyPortReturnsAtOnceAndTheFirstGoesOn) {
    SerialSandbox box;
    Pty pty;
    auto first = startReadDevice(box, pty.name(), 115200);
    ASSERT_TRUE(waitUntil([&] { return isReading(*box.state, pty.name()); }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(box.call("readDevice", Json::array({pty.name(), 9600})), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);

    pty.write("still here\n");
    ASSERT_TRUE(waitUntil([&] { return box.page.count() == 1; }));
    EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);
    box.call("stopread", Json::array({pty.name()}));
    EXPECT_EQ(failureOf(first), "");
}

// stopread followed at once by a new readDevice: the old loop must end without erasing the new
// loop's registration when it cleans up.
TEST(ReadDevice, StopreadThenReadDeviceAtOnceEndsTheOldLoopAndKeepsTheNewOne) {
    SerialSandbox box;
    Pty pty;
    const std::string p = pty.name();
    auto old = startReadDevice(box, p);
    pty.write("one\n");
    ASSERT_TRUE(waitUntil([&] { return box.page.count() == 1; }));

    box.call("stopread", Json::array({p}));
    auto fresh = startReadDevice(box, p);
    EXPECT_EQ(failureOf(old), "");
    ASSERT_TRUE(waitUntil([&] { return isReading(*box.state, p); }));
    // The old loop has gone without taking the new loop's registration with it.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(isReading(*box.state, p));
    EXPECT_EQ(fresh.wait_for(0s), std::future_status::timeout);

    pty.write("two\n");
    ASSERT_TRUE(waitUntil([&] { return box.page.count() == 2; }));
    // The pause gives any leftover old loop time to deliver a duplicate "two", which would
    // lengthen the list below.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(callbacksNamed(box.page, "portData"),
              (std::vector<Json>{Json::array({p + ": one"}), Json::array({p + ": two"})}));
    box.call("stopread", Json::array({p}));
    EXPECT_EQ(failureOf(fresh), "");
}

// A stopread for an unknown name returns null, and stopping one port leaves a loop on another port
// reading.
TEST(ReadDevice, LoopsOnDifferentPortsAreIndependentAndUnknownStopsChangeNothing) {
    SerialSandbox box;
    Pty a, b;
    auto loopA = startReadDevice(box, a.name());
    auto loopB = startReadDevice(box, b.name());
    ASSERT_TRUE(
        waitUntil([&] { return isReading(*box.state, a.name()) && isReading(*box.state, b.name()); }));
    EXPECT_EQ(box.call("stopread", Json::array({"/dev/ttyNobody"})), nullptr);
    box.call("stopread", Json::array({a.name()}));
    EXPECT_EQ(failureOf(loopA), "");
    b.write("b lives\n");
    ASSERT_TRUE(waitUntil([&] { return box.page.count() == 1; }));
    EXPECT_EQ(callbacksNamed(box.page, "portData")[0], Json::array({b.name() + ": b lives"}));
    box.call("stopread", Json::array({b.name()}));
    EXPECT_EQ(failureOf(loopB), "");
}

// This runs against the real machine, so the list may be empty. The reply must be an object with
// exactly the keys success and ports, and every reported port must also appear in listPorts() and
// open at the default rate.
TEST(GetPorts, ListsOnlyPortsOfThisMachineThatOpen) {
    SerialSandbox box;
    const Json reply = box.call("getPorts", Json::array());
    ASSERT_EQ(reply.size(), 2u);
    EXPECT_EQ(reply.at("success"), true);
    ASSERT_TRUE(reply.at("ports").is_array());
    const std::vector<std::string> listed = serial::listPorts();
    for (const Json& port : reply.at("ports")) {
        const std::string name = port.get<std::string>();
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
        EXPECT_NO_THROW(serial::Port(name, serial::kDefaultBaud, std::nullopt).close()) << name;
    }
    // Printed for information only, since the counts depend on the machine.
    std::cout << "getPorts found " << reply.at("ports").dump() << " of " << listed.size() << " listed\n";
}

}  // namespace
}  // namespace wb::test
