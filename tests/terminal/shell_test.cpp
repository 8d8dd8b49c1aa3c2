/*
 * Drives the "startshell" and "GetCmdForFile" calls through a TerminalBench and checks their
 * results, the bench state and the end of the log. ShellChoice fills a temporary folder with PATH
 * folders of executable /bin/sh stubs. Before each call, a test sets the terminal Shell setting,
 * the reported system name, the environment and PATH on the fake system. The expectations fix an
 * order inside startshell: the Shell setting is read first and a bad one stops the call with
 * nothing changed, then the shell is stored, then a log line is written, and only then does the
 * working folder move. RunCommandTable checks the proposed run command for each file name, and
 * that each call logs its argument first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/call_error.hpp"
#include "harness.hpp"

namespace wb::test {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;

// Expected for "cmd" on Windows whether or not a cmd stub is on PATH. It is also expected for a
// name with no Windows meaning, such as "bash", and for "auto" when PATH holds no shell at all.
constexpr const char* kCmdExe = "C:\\Windows\\System32\\cmd.exe";
// Expected when "pwsh" is not found on PATH, and also for the mixed-case "PowerShell" setting.
constexpr const char* kPwshExe = "C:\\Program Files\\PowerShell\\7\\pwsh.exe";

class ShellChoice : public ::testing::Test {
protected:
    void SetUp() override {
        // Folders for PATH holding fake Windows shells in different mixes.
        for (const auto& [dir, programs] : std::vector<std::pair<std::string, std::vector<std::string>>>{
                 {"all", {"pwsh", "powershell", "cmd"}},
                 {"nopwsh", {"powershell", "cmd"}},
                 {"cmdonly", {"cmd"}},
                 {"none", {}}}) {
            // The folder is made even when its list is empty, so that PATH always names an
            // existing folder.
            fs::create_directory(bins / dir);
            for (const std::string& p : programs) {
                // Each stub is a bare shebang script, marked 0755 below so that it is executable.
                writeFile(bins / dir / p, "#!/bin/sh\n");
                ::chmod((bins / dir / p).c_str(), 0755);
            }
        }
    }

    // Replaces terminal.Shell with any JSON value through the settings store; the lambda touches
    // only that key.
    void setShellSetting(const Json& value) {
        b.state.settingsStore.update([&](Json& all) { all["terminal"]["Shell"] = value; });
    }
    // The full path the Windows search should return for a stub found in folder dir.
    std::string bin(const std::string& dir, const std::string& program) {
        return (bins / dir / program).string();
    }

    // Holds the app state, the fake system and the sandbox the calls act on. Every case in a test
    // shares it, so each case sets all of its inputs again.
    TerminalBench b;
    // Owns the PATH folders made in SetUp.
    TempDir bins;
};

// The table reads as follows. "auto", in any letter case, takes $SHELL on Linux and Darwin,
// falling back to /bin/bash only when SHELL is absent; an empty SHELL stays empty. On Windows it
// takes the first of pwsh, powershell and cmd found on PATH, else kCmdExe. On other systems it
// keeps the shell stored before and ignores SHELL. Outside Windows, a named setting becomes
// "/bin/" plus the setting exactly as stored, so " fish " gives "/bin/ fish ".
TEST_F(ShellChoice, EveryRowOfTheTable) {
    using Env = std::map<std::string, std::string>;
    // The empty optional stands for no stored shell, both as input and as expected result.
    const std::optional<std::string> unset;
    struct Case {
        std::string setting, system;
        Env env;
        std::string pathDir;  // which fake shells exist
        // before is stored in state.shell ahead of the call; after is what state.shell must hold
        // afterwards.
        std::optional<std::string> before, after;
    } cases[] = {
        {"auto", "Linux", {{"SHELL", "/usr/bin/zsh"}}, "all", unset, "/usr/bin/zsh"},
        {"Auto", "Darwin", {{"SHELL", "/bin/ksh"}}, "none", "/bin/old", "/bin/ksh"},
        {"AUTO", "Linux", {}, "none", unset, "/bin/bash"},
        {"auto", "Linux", {{"SHELL", ""}}, "none", unset, ""},
        {"auto", "Windows", {}, "all", unset, bin("all", "pwsh")},
        {"auto", "Windows", {}, "nopwsh", unset, bin("nopwsh", "powershell")},
        {"auto", "Windows", {}, "cmdonly", unset, bin("cmdonly", "cmd")},
        {"auto", "Windows", {}, "none", unset, kCmdExe},
        {"auto", "FreeBSD", {{"SHELL", "/bin/sh"}}, "all", unset, unset},
        {"auto", "FreeBSD", {}, "all", "/bin/old", "/bin/old"},
        {"cmd", "Windows", {}, "all", unset, kCmdExe},
        {"CMD", "Windows", {}, "all", unset, kCmdExe},
        {"powershell", "Windows", {}, "all", unset, bin("all", "powershell")},
        {"pwsh", "Windows", {}, "all", unset, bin("all", "pwsh")},
        {"pwsh", "Windows", {}, "nopwsh", unset, kPwshExe},
        // searched for as stored: "PowerShell" is not the program "powershell"
        {"PowerShell", "Windows", {}, "all", unset, kPwshExe},
        {"bash", "Windows", {}, "all", unset, kCmdExe},
        {"Zsh", "Linux", {{"SHELL", "/bin/bash"}}, "all", unset, "/bin/Zsh"},
        {"/usr/bin/fish", "Linux", {}, "all", unset, "/bin//usr/bin/fish"},
        {"zsh", "Darwin", {}, "all", unset, "/bin/zsh"},
        {"cmd", "Linux", {}, "all", unset, "/bin/cmd"},
        {"ksh", "SunOS", {}, "all", "/bin/old", "/bin/ksh"},
        {" fish ", "Linux", {}, "all", unset, "/bin/ fish "},
    };
    // The cases run one after another on the same bench and log, so each sets the setting, system,
    // environment, PATH and stored shell anew.
    for (const Case& c : cases) {
        const std::string label = c.setting + " on " + c.system;
        setShellSetting(c.setting);
        b.sys->name = c.system;
        b.sys->vars = c.env;
        // PATH names a single fake folder, so the Windows search sees exactly that folder's stubs.
        b.sys->path = (bins / c.pathDir).string();
        b.state.shell.set(c.before);
        // The argument is the work folder, which the sandbox creates; a null result means the call
        // succeeded.
        EXPECT_EQ(b.call("startshell", Json::array({b.box.work})), nullptr) << label;
        EXPECT_EQ(b.state.shell.get(), c.after) << label;
        // The SHELL log line shows the chosen shell, or "None" when none is stored, and ends in
        // False.
        EXPECT_THAT(b.box.logText(), EndsWith(" $py $SHELL  $" + c.after.value_or("None") + " $False\n"))
            << label;
    }
}

// Only the terminal move varies here. A path is normalised, so "proj/src/.././/" ends at proj, and
// a relative path is taken from the current folder. A blank, a file or a missing path leaves the
// terminal where it was without failing the call.
TEST_F(ShellChoice, MovesTheTerminalAndDropsARefusal) {
    const fs::path w = b.box.work;
    fs::create_directories(w / "proj" / "src");
    writeFile(w / "notes.md", "x");
    const std::string start = w.string();
    setShellSetting("Zsh");  // gives a shell that does not exist: a cd needs none

    const std::pair<std::string, std::string> cases[] = {
        {(w / "proj/src/.././/").string(), (w / "proj").string()},
        {"", start},
        {"   ", start},
        {(w / "notes.md").string(), start},
        {(w / "missing").string(), start},
        {"proj/src", (w / "proj/src").string()},
    };
    for (const auto& [dir, after] : cases) {
        // Reset before each case, because the relative case resolves against it and an earlier
        // case may have moved it.
        b.state.virtual_cwd.set(start);
        EXPECT_EQ(b.call("startshell", Json::array({dir})), nullptr) << dir;
        EXPECT_EQ(b.cwd(), after) << dir;
    }
    // The named setting still gives /bin/Zsh although no such file exists.
    EXPECT_EQ(b.state.shell.get(), std::optional<std::string>("/bin/Zsh"));
}

// Each breakage leaves no usable string under terminal.Shell: the section or the key is missing,
// or the value is a number, null or an array. Each one makes startshell throw, with the stored
// shell and the working folder untouched.
TEST_F(ShellChoice, SettingFailuresChangeNothing) {
    const std::function<void(Json&)> breakages[] = {
        [](Json& all) { all.erase("terminal"); },
        [](Json& all) { all["terminal"].erase("Shell"); },
        [](Json& all) { all["terminal"]["Shell"] = 5; },
        [](Json& all) { all["terminal"]["Shell"] = nullptr; },
        [](Json& all) { all["terminal"]["Shell"] = Json::array({"auto"}); },
    };
    const fs::path w = b.box.work;
    fs::create_directory(w / "d");
    const std::string settings = b.state.settingsStore.path();
    const std::string original = readFile(settings);
    for (const auto& breakIt : breakages) {
        // Applied to the settings file the bench reads, and undone below by writing the saved text
        // back.
        b.state.settingsStore.update(breakIt);
        b.state.shell.set("/bin/prev");
        EXPECT_ANY_THROW(b.call("startshell", Json::array({(w / "d").string()})));
        EXPECT_EQ(b.state.shell.get(), std::optional<std::string>("/bin/prev"));
        EXPECT_EQ(b.cwd(), w.string());
        // Restores the exact original text so the next breakage starts from good settings.
        writeFile(settings, original);
    }
    // A settings file that is gone altogether also makes the call throw without moving the
    // terminal.
    fs::remove(settings);
    EXPECT_ANY_THROW(b.call("startshell", Json::array({(w / "d").string()})));
    EXPECT_EQ(b.cwd(), w.string());
    writeFile(settings, original);

    // A non-string folder argument is refused with CallError. The empty log then shows that none
    // of the failed calls in this test wrote a log line.
    EXPECT_THROW(b.call("startshell", Json::array({7})), CallError);
    EXPECT_EQ(b.box.logText(), "");
}

// The shell is chosen before the log line; when that line cannot be written the
// call fails with the new shell in place and the terminal not moved.
TEST_F(ShellChoice, LogFailureStopsBeforeTheMove) {
    const fs::path w = b.box.work;
    fs::create_directory(w / "d");
    // Clears whatever log the bench already wrote, so the folder below can be created at that
    // path.
    fs::remove(b.state.paths.LFOLDER);
    fs::create_directory(b.state.paths.LFOLDER);  // a folder where the log file should be
    setShellSetting("fish");
    EXPECT_ANY_THROW(b.call("startshell", Json::array({(w / "d").string()})));
    EXPECT_EQ(b.state.shell.get(), std::optional<std::string>("/bin/fish"));
    EXPECT_EQ(b.cwd(), w.string());
}

TEST(RunCommandTable, ProposalsByExtension) {
    TerminalBench b;
    const std::pair<Json, Json> cases[] = {
        {"main.py", "python3 main.py"},
        {"main.PY", nullptr},
        {"archive.tar.bash", "bash archive.tar.bash"},
        {"go", "go run go"},
        {"bash", "bash bash"},
        {"py", "python3 py"},
        {"lib.d/run", nullptr},
        {"name.", nullptr},
        {"", nullptr},
        {".py", "python3 .py"},
        {"src/app.c", "gcc src/app.c -o src/app && ./src/app"},
        {"Main.java", "javac Main.java && java Main"},
        {"x.cpp", "gcc x.cpp -o x && ./x"},
        {"x.cc", "gcc x.cc -o x && ./x"},
        {"x.cxx", "gcc x.cxx -o x && ./x"},
        {"x.rs", "rustc x.rs -o x && ./x"},
        {"dir.v2/tool.rs", "rustc dir.v2/tool.rs -o dir.v2/tool && ./dir.v2/tool"},
        {"x.ts", "ts-node x.ts"},
        {"x.js", "node x.js"},
        {"my prog.go", "go run my prog.go"},
        {"index.html", nullptr},
        {"x.C", nullptr},
        {5, nullptr},
        {nullptr, nullptr},
        {Json::array({"main.py"}), nullptr},
    };
    for (const auto& [name, expected] : cases) {
        // A null expected value means no command is proposed.
        EXPECT_EQ(b.call("GetCmdForFile", Json::array({name})), expected) << name;
        // logged first, for every call, text or not
        EXPECT_THAT(b.box.logText(), EndsWith(" $py $filename  $" + displayForm(name) + " $False\n")) << name;
    }
}

}  // namespace
}  // namespace wb::test
