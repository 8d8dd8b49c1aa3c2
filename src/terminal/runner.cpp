/*
 * Runs terminal command lines against a working directory kept in the application state rather
 * than the process's. runCommandLine takes that directory and the chosen shell once, handles "cd "
 * itself by resolving, checking and storing the target, and otherwise runs the line with the
 * shell's -c in that directory. Output must be valid UTF-8; it is trimmed and given LF line ends
 * before going back as {"ok", "output"}. normalizePath and expandTilde rework path text only.
 */
#include "terminal/runner.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "app/call_error.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace wb::terminal {

namespace {

bool isDirectory(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Json reply(bool ok, std::string output) {
    Json r = Json::object();
    r["ok"] = ok;
    r["output"] = std::move(output);
    return r;
}

Json changeDirectory(AppState& state, std::string_view rest, const std::string& cwd) {
    std::string path = expandTilde(std::string(platform::trimBlanks(rest)), *state.system);
    // A relative target is joined to cwd with a single slash: cwd "/home/a" and "src" give
    // "/home/a/src"; an empty argument gives "/home/a/", so "cd " alone stays put.
    if (path.empty() || path.front() != '/')
        path = cwd + (!cwd.empty() && cwd.back() == '/' ? "" : "/") + path;
    if (!isDirectory(path)) return reply(false, "No such directory: " + path);
    // The check above uses the text as typed, with its ".." parts; only the stored directory is
    // normalised.
    std::string target = normalizePath(path);
    state.virtual_cwd.set(target);
    return reply(true, std::move(target));
}

}  // namespace

std::string normalizePath(std::string_view path) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The <= also handles the text after the last slash, including the empty part a trailing slash
    // leaves.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // ".." drops a real part; at the root of an absolute path it vanishes, and in a
            // relative path it is kept: "../a/../.." gives "../..".
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    // A relative path that cancels out, such as "a/..", or an empty one, gives ".".
    return out.empty() ? "." : out;
}

std::string expandTilde(const std::string& path, const platform::SystemFacts& system) {
    if (path.empty() || path.front() != '~') return path;
    // "~bob/x" gives user "bob" and rest "/x"; a bare "~" gives an empty user, meaning the current
    // one.
    std::size_t slash = path.find('/', 1);
    if (slash == std::string::npos) slash = path.size();
    const std::string user = path.substr(1, slash - 1);
    std::string home;
    if (user.empty()) {
        try {
            home = system.home();
        } catch (const std::exception&) {
            return path;  // no home to go to: the text stays as typed
        }
    } else {
        std::optional<std::string> h = system.homeOf(user);
        if (!h) return path;
        home = *h;
    }
    while (!home.empty() && home.back() == '/') home.pop_back();
    std::string out = home + path.substr(slash);
    return out.empty() ? "/" : out;
}

std::string outputText(std::string_view bytes) {
    if (std::size_t bad = platform::firstInvalidUtf8(bytes); bad != std::string_view::npos) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02x",
                      static_cast<unsigned>(static_cast<unsigned char>(bytes[bad])));
        throw CallError("the command's output is not valid UTF-8 text (byte " + std::string(byte) +
                        " at offset " + std::to_string(bad) + ")");
    }
    // Trimmed before line ends are unified.
    return platform::unifyLineEnds(platform::trimBlanks(bytes));
}

Json runCommandLine(AppState& state, const std::string& cmd, const std::string& sudoPassword) {
    // Both values are taken once: a cd or a new shell landing while this
    // command runs only affects later ones.
    const std::string cwd = state.virtual_cwd.get();
    // Only "cd" followed by a space is handled here; a bare "cd" goes to the shell.
    if (cmd.starts_with("cd ")) return changeDirectory(state, std::string_view(cmd).substr(3), cwd);

    // With no shell chosen yet, commands run under /bin/sh.
    const std::string shell = state.shell.get().value_or("/bin/sh");
    platform::SpawnOptions options;
    options.cwd = cwd;
    if (cmd.starts_with("sudo")) {
        // The password goes to the child's input and nowhere else.
        options.input = platform::Input::Pipe;
        // The newline ends the password line; it is sent even when sudo asks for none.
        options.inputBytes = sudoPassword + "\n";
        options.output = platform::Output::Separate;
        platform::ProcessResult r = platform::run(shell, {"-c", cmd}, options);
        const bool ok = r.success();
        // A failed sudo command reports only its error output, a successful one only its standard
        // output.
        return reply(ok, outputText(ok ? r.out : r.err));
    }
    // Other commands share this process's input and return stdout and stderr as one text.
    options.input = platform::Input::Inherit;
    options.output = platform::Output::Joined;
    platform::ProcessResult r = platform::run(shell, {"-c", cmd}, options);
    return reply(r.success(), outputText(r.out));
}

}  // namespace wb::terminal

namespace wb::calls {

Json run_command(AppState& state, const Args& args) {
    const std::string& cmd = args.text(0);
    const std::string& password = args.text(1);
    return terminal::runCommandLine(state, cmd, password);
}

Json get_cwd(AppState& state, const Args&) {
    return state.virtual_cwd.get();
}

}  // namespace wb::calls
