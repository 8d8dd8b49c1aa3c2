/*
 * Finds browser programs on the search path and starts them detached: their standard streams go to
 * /dev/null, they run in a new session, and a background thread reaps each one. StartFile writes a
 * small user-only HTML page that redirects to the real address, and removes it when the object is
 * destroyed. openBrowser tries the entries from BROWSER, or a fixed order of browsers, and stops
 * at the first one that can be spawned.
 */
#include "bridge/browser.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

// posix_spawn is handed this so the browser inherits the backend's own environment.
extern char** environ;

namespace wb::bridge {

namespace fs = std::filesystem;

namespace {

// The address goes into both a quoted content attribute and an href, so the markup and quote
// characters are replaced. For example, a&b becomes a&amp;b.
std::string htmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// A name containing a slash is only checked for execute permission, not searched for. Otherwise
// each PATH entry is tried in order, and the first regular, executable file wins. An empty entry
// means the current directory. When PATH is unset, a fixed default list is searched. The result is
// empty when nothing matches.
std::string findOnPath(const std::string& program) {
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0 ? program : "";
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + program;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// Starts the program detached from the backend's terminal and output (the
// backend's standard output carries the start-up lines that others read), and
// reaps it in the background.
bool spawnDetached(const std::vector<std::string>& argv) {
    // The resolved path is needed because posix_spawn, unlike posix_spawnp, does not search PATH.
    // The child's argv[0] stays the name as given.
    const std::string exe = findOnPath(argv.front());
    if (exe.empty()) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 0 to 2 are reopened in the child only, so the browser cannot write into the
    // backend's start-up output.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    std::vector<char*> args;
    // posix_spawn takes non-const pointers but does not write through them. The pointers stay
    // valid because argv outlives the call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    // Without a wait, the exited browser would stay a zombie until the backend ends. The wait is
    // retried when a signal interrupts it.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

// Splits on whitespace only, with no quoting, so one argument cannot contain a space.
std::vector<std::string> splitWords(const std::string& s) {
    std::vector<std::string> words;
    std::istringstream in(s);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

}  // namespace

// Prefers XDG_RUNTIME_DIR when it is set, non-empty and a directory, otherwise the temp directory.
// On any failure, path_ and fileUrl_ stay empty and nothing is left on disk.
StartFile::StartFile(const std::string& url) {
    std::error_code ec;
    fs::path dir;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run && fs::is_directory(run, ec))
        dir = run;
    else
        dir = fs::temp_directory_path(ec);
    if (dir.empty()) return;
    // The process id in the name keeps two backends running at once from sharing a file.
    const fs::path file = dir / ("wirebench-open-" + std::to_string(::getpid()) + ".html");
    ::unlink(file.c_str());  // a leftover of an earlier process with the same id
    // O_EXCL together with O_NOFOLLOW makes creation fail if anything, even a symbolic link, took
    // the path after the unlink. Mode 0600 limits reading to the owner.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string u = htmlEscape(url);
    const std::string html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"refresh\" content=\"0;url=" +
        u + "\">\n<title>Wirebench</title></head>\n<body><p><a href=\"" + u +
        "\">Open Wirebench</a></p></body></html>\n";
    // Loops over short writes and retries on EINTR. A zero or failed write ends the loop, and the
    // partial file is then removed.
    std::size_t done = 0;
    bool ok = true;
    while (done < html.size()) {
        const ssize_t n = ::write(fd, html.data() + done, html.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (!ok) {
        ::unlink(file.c_str());
        return;
    }
    // Set only after a complete write, so the destructor unlinks only a file this object fully
    // wrote.
    path_ = file.string();
    fileUrl_ = "file://" + path_;
}

StartFile::~StartFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

// When BROWSER is set, the defaults are never tried. Entries are tried in order, the first one
// that spawns wins, and its first word is returned.
std::string openBrowser(const std::string& url, int width, int height) {
    const char* chosen = std::getenv("BROWSER");
    if (chosen && *chosen) {
        const std::string list = chosen;
        if (list == "none") return "";
        std::stringstream entries(list);
        for (std::string entry; std::getline(entries, entry, ':');) {
            if (entry.empty()) continue;
            std::vector<std::string> argv = splitWords(entry);
            if (argv.empty()) continue;
            bool placed = false;
            for (std::string& a : argv)
                if (auto at = a.find("%s"); at != std::string::npos) {
                    // Only the first "%s" in each word is replaced. If no word had one, the
                    // address is added as the last argument.
                    a.replace(at, 2, url);
                    placed = true;
                }
            if (!placed) argv.push_back(url);
            if (spawnDetached(argv)) return argv.front();
        }
        return "";
    }
    // Firefox gets a new sized window, and Chromium-family browsers get an app window of the same
    // size. xdg-open gets the address only.
    const std::string w = std::to_string(width), h = std::to_string(height);
    if (spawnDetached({"firefox", "--new-window", "--width", w, "--height", h, url})) return "firefox";
    for (const char* chrome : {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable"})
        if (spawnDetached({chrome, "--app=" + url, "--window-size=" + w + "," + h})) return chrome;
    if (spawnDetached({"xdg-open", url})) return "xdg-open";
    return "";
}

}  // namespace wb::bridge
