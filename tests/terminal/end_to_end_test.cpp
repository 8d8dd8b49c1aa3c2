// The terminal's calls through the real binary, over the page's WebSocket.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/backend.hpp"

namespace wb::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The object run_command answers with: ok for success, output for the command's text.
Json reply(bool ok, const std::string& output) {
    return Json{{"ok", ok}, {"output", output}};
}

TEST(TerminalThroughTheBinary, CdThenCommandsRunInTheNewFolder) {
    Backend app;
    Client page(app);
    // canonical resolves any links in the temporary path, so it compares equal to what the binary
    // reports and to /proc's cwd.
    const fs::path start = fs::canonical(app.cwd());
    fs::create_directories(start / "proj" / "build");

    EXPECT_EQ(page.call("get_cwd"), start.string());
    // "proj//build/.." folds on the text to start/proj; the cd starts no process and prints the
    // new folder.
    EXPECT_EQ(page.call("run_command", {"cd proj//build/.."}), reply(true, (start / "proj").string()));
    EXPECT_EQ(page.call("run_command", {"pwd -P; echo made > here.txt"}),
              reply(true, (start / "proj").string()));
    EXPECT_TRUE(fs::exists(start / "proj" / "here.txt"));
    // cd takes the rest of the line as one path, so "build && make" is not split at && and is
    // looked up inside proj, where it does not exist.
    EXPECT_EQ(page.call("run_command", {"cd build && make"}),
              reply(false, "No such directory: " + (start / "proj").string() + "/build && make"));

    // The page's usual road: propose a command for a file, then run it.
    EXPECT_EQ(page.call("startshell", {(start / "proj" / "build").string()}), nullptr);
    // startshell moved the terminal's folder, so later runs and GetCmdForFile work from build.
    EXPECT_EQ(page.call("get_cwd"), (start / "proj" / "build").string());
    EXPECT_EQ(page.call("GetCmdForFile", {"main.py"}), "python3 main.py");
    // Output that is not UTF-8 text, or a non-text argument, makes the call itself fail instead of
    // returning an ok:false reply.
    EXPECT_THROW(page.call("run_command", {"printf '\\377'"}), CallFailed);
    EXPECT_THROW(page.call("run_command", {5}), CallFailed);
    // The process's own folder never moved: a file call relative to it would still work.
    EXPECT_EQ(fs::canonical(fs::read_symlink("/proc/" + std::to_string(app.pid()) + "/cwd")), start);
}

TEST(TerminalThroughTheBinary, PasswordRunAndTheBackendsInput) {
    // The script lives in its own folder, put first on the backend's PATH so its name resolves to
    // it.
    TempDir bin;
    const fs::path dump = bin / "argv-env";
    const fs::path standin = bin / "sudo-standin";
    // The script dumps its arguments and environment, prompts on error output, reads one line and
    // runs its arguments only for the matching line.
    writeFile(standin,
              "#!/bin/sh\n"
              "{ printf '%s\\n' \"$0\" \"$@\"; env; } > '" +
                  dump.string() +
                  "'\n"
                  "printf 'Password: ' >&2\n"
                  "IFS= read -r pw\n"
                  "[ \"$pw\" = 'open sesame' ] && exec \"$@\"\n"
                  "echo 'Sorry, try again.' >&2; exit 1\n");
    ::chmod(standin.c_str(), 0755);
    const char* path = std::getenv("PATH");
    BackendOptions options;
    options.env["PATH"] = bin.str() + ":" + (path ? path : "/usr/bin:/bin");
    // The backend's own standard input; a plain command reads this, not the password.
    options.input = "typed at the backend\n";
    Backend app(options);
    Client page(app);

    EXPECT_EQ(page.call("run_command", {"sudo-standin echo granted", "open sesame"}), reply(true, "granted"));
    EXPECT_EQ(page.call("run_command", {"sudo-standin echo granted", "guess"}),
              reply(false, "Password: Sorry, try again."));
    // cat does not start with sudo, so the password is not fed to it and cat reads the backend's
    // input.
    EXPECT_EQ(page.call("run_command", {"cat", "open sesame"}), reply(true, "typed at the backend"));

    // The password must reach neither the child's arguments or environment, nor the resource
    // root's notes.txt, nor the backend's error output.
    for (const std::string& seen : {readFile(dump), readFile(app.root() / "notes.txt"), app.stderrText()})
        EXPECT_THAT(seen, Not(HasSubstr("sesame")));
}

}  // namespace
}  // namespace wb::test
