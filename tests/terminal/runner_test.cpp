/*
 * Tests the terminal's path and output helpers on fixed tables, then drives run_command and
 * get_cwd through a TerminalBench whose FakeSystem homes point into the sandbox's work folder.
 * Runner builds a small tree in SetUp, including a link to a folder outside it, and cases set
 * virtual_cwd first because every result depends on it. PasswordRun adds two scripts on a
 * temporary folder put at the front of the process's PATH, restored in TearDown, to check where a
 * password goes and which stream the reply shows. Replies are compared whole as {ok, output};
 * failures of the call itself arrive as CallError.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/call_error.hpp"
#include "harness.hpp"

namespace wb::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Builds the expected run_command reply: ok for success, output for the text.
Json reply(bool ok, const std::string& output) {
    return Json{{"ok", ok}, {"output", output}};
}

// Executable bits let the shell start the script by path or through PATH.
void makeScript(const fs::path& p, const std::string& body) {
    writeFile(p, "#!/bin/sh\n" + body);
    ::chmod(p.c_str(), 0755);
}

TEST(NormalizePath, OnTheTextAlone) {
    // Purely textual: repeated slashes and "." vanish, ".." drops the previous part, ".." at the
    // root stays "/", a relative path keeps the ".." it cannot fold ("a/../../b" gives "../b"),
    // and empty gives ".".
    const std::pair<std::string, std::string> cases[] = {
        {"/", "/"},
        {"//", "/"},
        {"/a//b///c", "/a/b/c"},
        {"//a/b", "/a/b"},
        {"/a/./b/.", "/a/b"},
        {"/a/b/", "/a/b"},
        {"/a/b/..", "/a"},
        {"/a/link/../b", "/a/b"},  // no link is followed
        {"/..", "/"},
        {"/../../x", "/x"},
        {"/a/../..", "/"},
        {"/a/b/../../c/./d/", "/c/d"},
        {"/a b/ c /", "/a b/ c "},
        {"/a/...", "/a/..."},
        {"a/../../b", "../b"},
        {"", "."},
    };
    // The input is streamed so a failure names the case.
    for (const auto& [in, out] : cases) EXPECT_EQ(terminal::normalizePath(in), out) << in;
}

TEST(ExpandTilde, HomesOfTheUserAndOfOthers) {
    FakeSystem sys;
    // The home is given with a trailing slash: "~" alone gives "/home/me" without it, and
    // "~rooted/etc" gives "/etc", not "//etc".
    sys.homeDir = "/home/me/";
    sys.homes = {{"ann", "/srv/ann"}, {"rooted", "/"}};
    const std::pair<std::string, std::string> cases[] = {
        {"~", "/home/me"},
        {"~/", "/home/me/"},
        {"~/src/x", "/home/me/src/x"},
        {"~ann", "/srv/ann"},
        {"~ann/notes", "/srv/ann/notes"},
        {"~rooted", "/"},
        {"~rooted/etc", "/etc"},
        {"~nobody", "~nobody"},
        {"~nobody/x", "~nobody/x"},
        {"a/~", "a/~"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(terminal::expandTilde(in, sys), out) << in;
}

TEST(OutputText, LineEndsAndTrimming) {
    // outputText turns \r\n and lone \r into \n and trims blanks at both ends, keeping inner
    // blanks, valid multibyte text and NUL bytes.
    const std::pair<std::string, std::string> cases[] = {
        {"a\r\nb\rc\r\n", "a\nb\nc"},
        {"a\r\r\nb", "a\n\nb"},
        {"\n\t  inside  kept \t\n \n", "inside  kept"},
        {"\r\n\r\n", ""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(terminal::outputText(in), out);
}

TEST(OutputText, InvalidUtf8IsRefused) {
    // Each of these must make outputText throw CallError rather than pass the bytes on.
    const std::string cases[] = {
        "\xff",
        "ok\x80",            // continuation byte alone
        "\xc0\xaf",          // overlong "/"
        "\xe0\x80\xaf",      // overlong, three bytes
        "\xed\xa0\x80",      // surrogate
        "\xf4\x90\x80\x80",  // beyond U+10FFFF
        "\xe2\x82",          // cut short at the end
        "\xe2\x82x",         // cut short inside
        "\xf5\x80\x80\x80",
    };
    for (const std::string& bytes : cases) EXPECT_THROW(terminal::outputText(bytes), CallError) << bytes;
}

class Runner : public ::testing::Test {
protected:
    void SetUp() override {
        // The link points into a TempDir outside w, so following it would leave w; tests show cd
        // keeps the path as typed.
        w = fs::path(b.box.work);
        fs::create_directories(w / "sub" / "inner");
        fs::create_directories(w / "home" / "proj");
        fs::create_directories(w / "ann");
        fs::create_directories(elsewhere.path() / "target");
        fs::create_directory_symlink(elsewhere.path() / "target", w / "link");
        writeFile(w / "file.txt", "text");
        // The trailing slash checks that "cd ~" still lands on W/home without it.
        b.sys->homeDir = (w / "home").string() + "/";
        b.sys->homes = {{"ann", (w / "ann").string()}};
    }

    TerminalBench b;
    TempDir elsewhere;
    fs::path w;
};

TEST_F(Runner, DirectoryChanges) {
    const std::string W = w.string();
    // from is where the case starts, after is where virtual_cwd must stay; a failed cd leaves it
    // unchanged.
    struct Case {
        std::string from, cmd;
        Json expected;
        std::string after;
    } cases[] = {
        {W, "cd sub", reply(true, W + "/sub"), W + "/sub"},
        {W, "cd  ./sub//inner/. \t", reply(true, W + "/sub/inner"), W + "/sub/inner"},
        {W, "cd " + W + "/sub/inner/", reply(true, W + "/sub/inner"), W + "/sub/inner"},
        {W + "/sub", "cd ..", reply(true, W), W},
        {W, "cd ", reply(true, W), W},
        {W, "cd    \t ", reply(true, W), W},
        {"/", "cd ..", reply(true, "/"), "/"},
        {"/", "cd ../../..", reply(true, "/"), "/"},
        {"/", "cd tmp", reply(true, "/tmp"), "/tmp"},
        // the folder that holds the link, not the parent of its target
        {W, "cd link/..", reply(true, W), W},
        {W, "cd link", reply(true, W + "/link"), W + "/link"},
        {W + "/sub", "cd ~", reply(true, W + "/home"), W + "/home"},
        {W, "cd ~/proj", reply(true, W + "/home/proj"), W + "/home/proj"},
        {W, "cd ~ann", reply(true, W + "/ann"), W + "/ann"},
        {W, "cd ~nobody", reply(false, "No such directory: " + W + "/~nobody"), W},
        {W, "cd build && make", reply(false, "No such directory: " + W + "/build && make"), W},
        {W, "cd file.txt", reply(false, "No such directory: " + W + "/file.txt"), W},
        // existence is asked of the path as typed, before any ".." is folded
        {W, "cd gone/../sub", reply(false, "No such directory: " + W + "/gone/../sub"), W},
        {"/", "cd wb-not-here", reply(false, "No such directory: /wb-not-here"), "/"},
    };
    // Each case checks the reply, the stored folder, and what get_cwd reports for it.
    for (const Case& c : cases) {
        b.state.virtual_cwd.set(c.from);
        EXPECT_EQ(b.run(c.cmd), c.expected) << c.cmd;
        EXPECT_EQ(b.cwd(), c.after) << c.cmd;
        EXPECT_EQ(b.call("get_cwd", Json::array()), c.after);
    }
    // A "cd " starts no process: it works even when the shell cannot start.
    b.state.shell.set("/wb/no/such/shell");
    // Only the shell is broken; the cd still succeeds and logs nothing, since it starts no
    // process.
    b.state.virtual_cwd.set(W);
    EXPECT_EQ(b.run("cd sub"), reply(true, W + "/sub"));
    EXPECT_EQ(b.box.logText(), "");
}

TEST_F(Runner, CommandsRunInTheTerminalFolderThroughTheShell) {
    // pwd -P prints the resolved folder, so it is compared with canonical(); ls ../.. shows the
    // child started in sub/inner.
    b.run("cd sub/inner");
    Json r = b.run("pwd -P; ls ../..");
    ASSERT_EQ(r["ok"], true) << r;
    const std::string out = r["output"];
    EXPECT_EQ(out.substr(0, out.find('\n')), fs::canonical(w / "sub" / "inner").string());
    EXPECT_THAT(out, HasSubstr("file.txt"));

    // The shell in `shell` gets "-c" and the whole line as one argument.
    makeScript(w / "fake-shell", "printf '%s|' \"$@\"\n");
    // The script prints each argument followed by "|", so the reply shows exactly "-c" and the
    // unsplit line.
    b.state.shell.set((w / "fake-shell").string());
    EXPECT_EQ(b.run("a | b && 'c d'"), reply(true, "-c|a | b && 'c d'|"));
}

TEST_F(Runner, PlainRuns) {
    const std::string W = w.string();
    struct Case {
        std::string cmd;
        Json expected;
    } cases[] = {
        {"cd", reply(true, "")},       // no blank: an ordinary command
        {" cd sub", reply(true, "")},  // a blank in front: likewise
        {"echo warn >&2", reply(true, "warn")},
        {"exit 3", reply(false, "")},
        {"echo partial; exit 1", reply(false, "partial")},
        {"kill -KILL $$", reply(false, "")},
        {"echo a; echo b >&2; echo c", reply(true, "a\nb\nc")},
        {"printf 'a\\r\\nb\\rc\\r\\n\\r\\n'", reply(true, "a\nb\nc")},
        {"printf '  \\t x  y \\n\\n'", reply(true, "x  y")},
        {"printf 'caf\\303\\251'", reply(true, "caf\xc3\xa9")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(b.run(c.cmd), c.expected) << c.cmd;
        EXPECT_EQ(b.cwd(), W) << c.cmd;
    }
    // Only the lowercase "cd " prefix is handled by the runner; "CD" goes to the shell, which
    // reports it missing.
    Json upper = b.run("CD sub");
    EXPECT_EQ(upper["ok"], false);
    EXPECT_THAT(upper["output"].get<std::string>(), HasSubstr("not found"));
    // Ordinary runs, including failing ones, write nothing to the log.
    EXPECT_EQ(b.box.logText(), "");
}

TEST_F(Runner, FailuresOfTheCall) {
    // Output that is no UTF-8 text, in both branches.
    EXPECT_THROW(b.run("printf 'ok\\377'"), CallError);
    makeScript(w / "sudo-x", "cat >/dev/null; printf '\\377' >&2; exit 1\n");
    // The line begins with "sudo", taking the password branch; the script fails, so its error
    // output, which is not UTF-8, is what the call refuses.
    EXPECT_THROW(b.run("sudo_x=1 " + (w / "sudo-x").string(), "pw"), CallError);

    // Arguments that are not text.
    EXPECT_THROW(b.call("run_command", Json::array({5})), CallError);
    // A null password is refused like a non-text command.
    EXPECT_THROW(b.call("run_command", Json::array({"echo", nullptr})), CallError);

    // A folder that vanished after the cd.
    fs::create_directory(w / "gone");
    // cd succeeds while gone exists; removing it afterwards makes the next run fail with an error
    // naming the folder.
    b.run("cd gone");
    fs::remove(w / "gone");
    try {
        b.run("true");
        ADD_FAILURE() << "no failure for a vanished folder";
    } catch (const CallError& e) {
        EXPECT_THAT(e.what(), HasSubstr((w / "gone").string()));
    }

    // A shell that cannot start: the setting's wrong letter case, for example.
    b.state.virtual_cwd.set(w.string());
    // The start failure reports the system's error text and the shell path, and leaves both the
    // shell setting and the folder as they were.
    b.state.shell.set("/bin/Zsh-wb-missing");
    try {
        b.run("true");
        ADD_FAILURE() << "no failure for a missing shell";
    } catch (const CallError& e) {
        EXPECT_THAT(e.what(), HasSubstr("No such file or directory"));
        EXPECT_THAT(e.what(), HasSubstr("/bin/Zsh-wb-missing"));
    }
    EXPECT_EQ(b.state.shell.get(), std::optional<std::string>("/bin/Zsh-wb-missing"));
    EXPECT_EQ(b.cwd(), w.string());
}

TEST_F(Runner, PlainRunReadsTheBackendsOwnInput) {
    writeFile(w / "stdin.txt", "from the backend's input\n");
    // fd 0 is saved, pointed at the file for the run, then restored; "cat" has no sudo prefix, so
    // "page text" is never fed and cat reads the file.
    const int saved = ::dup(0);
    const int file = ::open((w / "stdin.txt").c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    ::dup2(file, 0);
    ::close(file);
    Json r = b.run("cat", "page text");
    ::dup2(saved, 0);
    ::close(saved);
    EXPECT_EQ(r, reply(true, "from the backend's input"));
}

TEST_F(Runner, LargeOutputDoesNotStall) {
    // 3,000,000 bytes on each stream far exceeds a pipe's buffer, so both must be drained together
    // or the child would block writing; the reply holds all 6,000,000.
    Json r = b.run("head -c 3000000 /dev/zero | tr '\\0' o; head -c 3000000 /dev/zero | tr '\\0' e >&2");
    ASSERT_EQ(r["ok"], true);
    EXPECT_EQ(r["output"].get<std::string>().size(), 6000000u);
}

// A stand-in for a password-asking command, found on PATH under a name that
// starts with "sudo". It records how it was started, prompts on its error
// output like the real thing, and runs its arguments only for the right password.
class PasswordRun : public Runner {
protected:
    void SetUp() override {
        // PATH is changed for the whole test process with setenv, so children started by the
        // runner find both scripts.
        Runner::SetUp();
        dump = w / "dump";
        fs::create_directory(dump);
        // If read finds no line feed the script exits 9, so the "empty password" case shows a line
        // feed is always written to its input.
        makeScript(
            bin / "sudo-standin",
            "printf '%s\\n' \"$0\" \"$@\" > '" + dump.string() +
                "/argv'\n"
                "env > '" +
                dump.string() +
                "/env'\n"
                "printf '[sudo] password for fake: ' >&2\n"
                "IFS= read -r pw || { echo 'no line feed on input' >&2; exit 9; }\n"
                "if [ \"$pw\" = 'hunter2 s3cret' ]; then exec \"$@\"; fi\n"
                "if [ -z \"$pw\" ]; then echo 'empty password' >&2; else echo 'Sorry, try again.' >&2; fi\n"
                "exit 1\n");
        // Exits without reading its input; the run must still return ok with its output.
        makeScript(bin / "sudo-quiet", "echo quiet\n");
        const char* path = std::getenv("PATH");
        oldPath = path ? path : "";
        ::setenv("PATH", (bin.str() + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", oldPath.c_str(), 1); }

    TempDir bin;
    fs::path dump;
    std::string oldPath;
};

TEST_F(PasswordRun, OutputOnSuccessErrorOutputOnFailure) {
    const std::string pw = "hunter2 s3cret";
    struct Case {
        std::string cmd, password;
        Json expected;
    } cases[] = {
        {"sudo-standin printf 'done\\n'", pw, reply(true, "done")},
        {"sudo-standin sh -c 'echo out; echo err >&2; exit 4'", pw,
         reply(false, "[sudo] password for fake: err")},
        {"sudo-standin true", "wrong", reply(false, "[sudo] password for fake: Sorry, try again.")},
        // without a password the command still gets one line feed
        {"sudo-standin true", "", reply(false, "[sudo] password for fake: empty password")},
        // a command that ends without reading its input
        {"sudo-quiet", pw, reply(true, "quiet")},
    };
    // On success the reply is standard output; on failure it is error output alone, prompt
    // included, so "out" from the failing case is dropped.
    for (const Case& c : cases) EXPECT_EQ(b.run(c.cmd, c.password), c.expected) << c.cmd;
    // the default for a page that passes the command line alone
    EXPECT_EQ(b.run("sudo-standin true"), reply(false, "[sudo] password for fake: empty password"));
}

TEST_F(PasswordRun, PasswordReachesOnlyTheInput) {
    const std::string pw = "hunter2 s3cret";
    b.run("cd sub");
    // pwd -P run through the script shows the child starts in the terminal's folder, sub.
    Json r = b.run("sudo-standin pwd -P", pw);
    EXPECT_EQ(r, reply(true, fs::canonical(w / "sub").string()));
    const std::string argv = readFile(dump / "argv");
    const std::string env = readFile(dump / "env");
    EXPECT_THAT(argv, HasSubstr("sudo-standin"));
    EXPECT_THAT(argv, HasSubstr("pwd"));
    EXPECT_THAT(env, HasSubstr("PATH="));
    // The password may reach only the script's input: not its arguments, environment, the reply,
    // or the log.
    for (const std::string& seen : {argv, env, r.dump(), b.box.logText()})
        EXPECT_THAT(seen, Not(HasSubstr("hunter2")));
}

TEST_F(PasswordRun, LargeOutputOnBothStreams) {
    // The C++ escapes leave \\0 inside the shell's double quotes, which the shell passes to tr as
    // \0.
    Json r = b.run(
        "sudo-standin sh -c \"head -c 4000000 /dev/zero | tr '\\\\0' o; head -c 4000000 /dev/zero | tr "
        "'\\\\0' e "
        ">&2\"",
        "hunter2 s3cret");
    // substr keeps a failure message short when the output is huge.
    ASSERT_EQ(r["ok"], true) << r.dump().substr(0, 300);
    // Only standard output is returned on success; the 4,000,000 bytes of error output are read
    // but dropped.
    EXPECT_EQ(r["output"], std::string(4000000, 'o'));
}

}  // namespace
}  // namespace wb::test
