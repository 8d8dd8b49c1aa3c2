/*
 * Chooses the terminal's shell and proposes command lines that run source files. startshell reads
 * "terminal"/"Shell" from the settings file, resolves it with chooseShell against the system name
 * and the current shell, stores and logs the result, then sends a "cd" through runCommandLine and
 * discards the reply. runCommandFor looks up a file's extension in a fixed table and builds the
 * command from the tool, the file name and its stem; GetCmdForFile passes text names to it.
 */
#include "terminal/shell.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/call_error.hpp"
#include "settings/settings_store.hpp"
#include "terminal/runner.hpp"

namespace wb::terminal {

namespace {

constexpr const char* kWindowsCmd = "C:\\Windows\\System32\\cmd.exe";
constexpr const char* kWindowsPwsh = "C:\\Program Files\\PowerShell\\7\\pwsh.exe";

// Only the ASCII letters matter: every name the setting is compared with is ASCII.
std::string lowerAscii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
        // Bytes above 0x7F are left alone, so UTF-8 text passes unchanged.
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return s;
}

std::string shellSetting(const settings::JsonStore& store) {
    const Json value = settings::getSetting(store, "terminal", "Shell");
    // A missing group or key has already failed in getSetting; here a value that is not text
    // fails, with its JSON shown.
    if (!value.is_string())
        throw CallError("the setting \"terminal\"/\"Shell\" is not text: " + value.dump());
    return value.get<std::string>();
}

struct RunRule {
    std::string_view extension;
    bool builds;  // compile to the stem, then run it
    // Each tool ends with a space so the file name can follow directly.
    std::string_view tool;
};

// Exact, case-sensitive extensions; gcc for the C++ ones too, as the page expects.
constexpr std::array<RunRule, 11> kRunRules{{
    {"py", false, "python3 "},
    {"js", false, "node "},
    {"ts", false, "ts-node "},
    {"java", false, "javac "},
    {"c", true, "gcc "},
    {"cpp", true, "gcc "},
    {"cc", true, "gcc "},
    {"cxx", true, "gcc "},
    {"rs", true, "rustc "},
    {"go", false, "go run "},
    {"bash", false, "bash "},
}};

}  // namespace

std::optional<std::string> chooseShell(const std::string& setting, const platform::SystemFacts& system,
                                       const std::optional<std::string>& current) {
    const std::string name = system.systemName();
    const std::string lowered = lowerAscii(setting);
    if (lowered == "auto") {
        // SHELL from the environment, or /bin/bash when it is unset.
        if (name == "Linux" || name == "Darwin") return system.env("SHELL").value_or("/bin/bash");
        if (name == "Windows") {
            // The first of pwsh, powershell and cmd found on the path wins.
            for (const char* candidate : {"pwsh", "powershell", "cmd"})
                if (auto found = system.which(candidate)) return found;
            return kWindowsCmd;
        }
        // On any other system name "auto" keeps the current shell, which may be none.
        return current;
    }
    if (name == "Windows") {
        // The setting is lowered only for the comparison and passed to which as typed; when
        // nothing is found, the fixed pwsh path is used.
        if (lowered == "powershell" || lowered == "pwsh") return system.which(setting).value_or(kWindowsPwsh);
        return kWindowsCmd;
    }
    // Any other setting names a program under /bin as given: "zsh" gives "/bin/zsh".
    return "/bin/" + setting;
}

std::optional<std::string> runCommandFor(const std::string& filename) {
    const std::size_t dot = filename.rfind('.');
    const std::string stem = dot == std::string::npos ? filename : filename.substr(0, dot);
    // With rfind, "a.tar.py" gives stem "a.tar" and extension "py"; a name with no dot is compared
    // whole.
    const std::string extension = dot == std::string::npos ? filename : filename.substr(dot + 1);
    for (const RunRule& rule : kRunRules) {
        if (rule.extension != extension) continue;
        std::string command = std::string(rule.tool) + filename;
        // "Hello.java" gives "javac Hello.java && java Hello".
        if (rule.extension == "java") command += " && java " + stem;
        // "main.c" gives "gcc main.c -o main && ./main".
        if (rule.builds) command += " -o " + stem + " && ./" + stem;
        return command;
    }
    return std::nullopt;
}

}  // namespace wb::terminal

namespace wb::calls {

Json startshell(AppState& state, const Args& args) {
    const std::string& currentdict = args.text(0);
    const std::string setting = terminal::shellSetting(state.settingsStore);
    // The current shell is passed so that "auto" on an unknown system keeps it.
    const std::optional<std::string> shell = terminal::chooseShell(setting, *state.system, state.shell.get());
    state.shell.set(shell);
    state.log.log("py", "SHELL", shell ? Json(*shell) : Json(nullptr));
    // Moving the terminal is a courtesy: a folder that is not there leaves it
    // where it was, and the page is not told.
    terminal::runCommandLine(state, "cd " + currentdict, "");
    return nullptr;
}

Json GetCmdForFile(AppState& state, const Args& args) {
    const Json& filename = args[0];
    state.log.log("py", "filename", filename);
    // The name is logged even when it is not text; such a name gets null.
    if (!filename.is_string()) return nullptr;
    std::optional<std::string> command = terminal::runCommandFor(filename.get<std::string>());
    return command ? Json(*command) : Json(nullptr);
}

}  // namespace wb::calls
