/*
 * Tests run, which starts a program with separate arguments and gathers its output and either its
 * exit code or its ending signal into a ProcessResult. SpawnOptions selects the working folder,
 * piped input bytes, joined or separate output, and an environment that replaces the inherited
 * one. The tests check that large streams in both directions do not stall, that the child gets
 * default signal handling and none of the backend's descriptors, that start failures throw a
 * CallError naming the program and the reason, and that parallel runs do not block one another.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "app/call_error.hpp"
#include "support/temp_root.hpp"

namespace wb::platform {
namespace {

using ::testing::HasSubstr;
using wb::test::TempDir;
using wb::test::writeFile;

// Runs a script under /bin/sh -c so tests can use shell features.
ProcessResult sh(const std::string& script, SpawnOptions options = {}) {
    return run("/bin/sh", {"-c", script}, options);
}

// Returns the message of the CallError that fn throws; if nothing is thrown it records a non-fatal
// failure and returns empty text.
std::string callErrorText(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const CallError& e) {
        return e.what();
    }
    ADD_FAILURE() << "no CallError thrown";
    return {};
}

TEST(Process, SeparateStreamsAndExitStatus) {
    ProcessResult r = sh("printf out; printf err >&2; exit 3");
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_FALSE(r.success());
    EXPECT_EQ(r.out, "out");
    EXPECT_EQ(r.err, "err");
}

TEST(Process, JoinedKeepsTheOrderOfWriting) {
    SpawnOptions o;
    o.output = Output::Joined;
    // Alternating writes to the two streams must arrive in out in writing order, leaving err
    // empty.
    ProcessResult r = sh("printf a; printf b >&2; printf c; printf d >&2", o);
    EXPECT_TRUE(r.success());
    EXPECT_EQ(r.out, "abcd");
    EXPECT_EQ(r.err, "");
}

TEST(Process, ArgumentsArePassedApartWithoutAShell) {
    // printf gets each argument unsplit and unexpanded: one with a space, one with a dollar sign,
    // a glob and an empty one.
    ProcessResult r = run("printf", {"[%s]", "a b", "$HOME", "*", ""});
    EXPECT_TRUE(r.success());
    EXPECT_EQ(r.out, "[a b][$HOME][*][]");
}

TEST(Process, EndBySignal) {
    // The shell sends itself SIGTERM, so exited is false and signal records it.
    ProcessResult r = sh("kill -TERM $$");
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_FALSE(r.success());
}

TEST(Process, RunsInTheGivenFolder) {
    TempDir dir;
    SpawnOptions o;
    o.cwd = dir.str();
    // pwd -P and canonical both resolve symlinks, so a temporary folder reached through a link
    // still compares equal.
    EXPECT_EQ(sh("pwd -P", o).out, std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(Process, PipedInputReachesTheChildThenEndOfInput) {
    SpawnOptions o;
    o.input = Input::Pipe;
    o.inputBytes = "line one\nline two";
    // cat stops only when its input closes, so the marker after the unterminated last line shows
    // the pipe was closed after the bytes were sent.
    ProcessResult r = sh("cat; echo '|eof'", o);
    EXPECT_EQ(r.out, "line one\nline two|eof\n");

    o.inputBytes.clear();  // empty input still ends the child's input
    EXPECT_EQ(sh("cat; echo eof", o).out, "eof\n");
}

// Several megabytes each way at once: a runner that wrote all input before
// reading, or read one stream to its end before the other, would stall here.
TEST(Process, LargeStreamsBothWaysDoNotStall) {
    const std::size_t size = 6 * 1024 * 1024;
    SpawnOptions o;
    o.input = Input::Pipe;
    o.inputBytes.assign(size, 'i');
    // The child writes 5000000 bytes to stderr before reading input, then echoes the 6 MiB input,
    // then writes 5000000 more to stdout, so out is the input followed by o bytes.
    ProcessResult r =
        sh("head -c 5000000 /dev/zero | tr '\\0' e >&2; cat; "
           "head -c 5000000 /dev/zero | tr '\\0' o",
           o);
    ASSERT_TRUE(r.success()) << r.err.substr(0, 200);
    EXPECT_EQ(r.out.size(), size + 5000000);
    EXPECT_EQ(r.out.find_first_not_of('i'), size);
    EXPECT_EQ(r.err, std::string(5000000, 'e'));

    SpawnOptions joined;
    joined.output = Output::Joined;
    // With joined output, out gathers the 8000000 bytes from both streams.
    r = sh("head -c 4000000 /dev/zero; head -c 4000000 /dev/zero >&2", joined);
    EXPECT_EQ(r.out.size(), 8000000u);
}

TEST(Process, ChildThatClosesItsInputIsNoFailure) {
    SpawnOptions o;
    o.input = Input::Pipe;
    o.inputBytes.assign(2 * 1024 * 1024, 'x');  // far more than a pipe holds
    // The shell closes its input before reading any of it, so the writer finds no reader, yet run
    // must still report success.
    ProcessResult r = sh("exec 0<&-; echo done", o);
    EXPECT_TRUE(r.success());
    EXPECT_EQ(r.out, "done\n");
    // The write that found no reader must not leave a signal behind for the process.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

// A backend that ignores SIGPIPE (as servers do) must not hand that to the
// child: `yes` would then fail with "Broken pipe" instead of ending quietly.
TEST(Process, ChildGetsDefaultSignalDispositions) {
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    // SIGPIPE is ignored only around this run and then restored.
    sigaction(SIGPIPE, &ignore, &old);
    ProcessResult r = sh("yes | head -n 1");
    sigaction(SIGPIPE, &old, nullptr);
    EXPECT_TRUE(r.success());
    EXPECT_EQ(r.out, "y\n");
    EXPECT_EQ(r.err, "");
}

TEST(Process, ChildHoldsNoDescriptorOfTheBackend) {
    int fd = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(fd, 3);
    // The child checks /proc/self/fd to see whether the descriptor number is open in it.
    ProcessResult r = sh("test -e /proc/self/fd/" + std::to_string(fd) + " && echo open || echo closed");
    ::close(fd);
    EXPECT_EQ(r.out, "closed\n");
}

TEST(Process, CustomEnvironmentReplacesTheInheritedOneAndGivesThePath) {
    TempDir bin;
    writeFile(bin / "only-here", "#!/bin/sh\necho \"found $WB_MARK\"\n");
    std::filesystem::permissions(bin / "only-here", std::filesystem::perms::owner_all);
    SpawnOptions o;
    o.environment = std::vector<std::string>{"PATH=" + bin.str() + ":/bin:/usr/bin", "WB_MARK=yes"};
    // only-here can be found only through the given PATH, and WB_MARK reaches it.
    EXPECT_EQ(run("only-here", {}, o).out, "found yes\n");

    ProcessResult env = run("/usr/bin/env", {}, o);
    // env prints exactly the two given variables, so nothing was inherited.
    EXPECT_EQ(env.out, "PATH=" + bin.str() + ":/bin:/usr/bin\nWB_MARK=yes\n");
}

TEST(Process, FailuresToStartNameTheProgramAndTheOsReason) {
    TempDir dir;
    writeFile(dir / "plain.txt", "not a program");
    ::chmod((dir / "plain.txt").c_str(), 0644);
    const std::string gone = (dir / "gone").string();

    // The cases are a missing absolute program, a name found nowhere, a non-executable file, and a
    // missing working folder, for which the message must also name the folder.
    struct Case {
        std::string program;
        std::string cwd;
        std::vector<std::string> expected;
    } cases[] = {
        {"/no/such/shell", "", {"No such file or directory", "/no/such/shell"}},
        {"wb-no-such-program-anywhere", "", {"No such file or directory", "wb-no-such-program-anywhere"}},
        {(dir / "plain.txt").string(), "", {"Permission denied", "plain.txt"}},
        {"/bin/sh", gone, {"No such file or directory", gone, "/bin/sh"}},
    };
    for (const Case& c : cases) {
        SpawnOptions o;
        o.cwd = c.cwd;
        std::string message = callErrorText([&] { run(c.program, {"-c", "true"}, o); });
        for (const std::string& part : c.expected) EXPECT_THAT(message, HasSubstr(part)) << c.program;
    }
}

// A slow child in one thread must not hold up quick ones in others: no pipe of
// one child may leak into another and keep its reader waiting.
TEST(Process, ConcurrentRunsDoNotWaitForEachOther) {
    // The slow child starts first and is still running while the quick ones complete.
    auto slow = std::async(std::launch::async, [] { return sh("sleep 6"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<std::future<ProcessResult>> quick;
    for (int i = 0; i < 8; ++i)
        quick.push_back(std::async(std::launch::async, [i] { return sh("echo " + std::to_string(i)); }));
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(quick[i].wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_EQ(quick[i].get().out, std::to_string(i) + "\n");
    }
    // The slow run still being in progress shows that the quick runs did not wait for it.
    EXPECT_EQ(slow.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    slow.get();
}

}  // namespace
}  // namespace wb::platform
