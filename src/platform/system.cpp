/*
 * Answers the backend's questions about the machine on a POSIX system: the system name from
 * uname() unless a name override is set, environment variables, an executable search over PATH,
 * and home and login names from the passwd database. Each search candidate is checked with stat()
 * and access(), and relative PATH entries are resolved against the current directory. All account
 * lookups share one reentrant helper that grows its buffer on ERANGE. home() prefers HOME and
 * falls back to the real user id's entry, while loginName() uses the effective user id; a missing
 * account there raises CallError.
 */
#include "platform/system.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "app/call_error.hpp"

namespace wb::platform {

namespace {

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    // A path counts only when stat() succeeds, it is a regular file (so a directory with the
    // execute bit is refused), and this process may execute it; stat() follows symlinks, so a link
    // to an executable counts.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string workingDirectory() {
    std::vector<char> buf(4096);
    // getcwd() fails with ERANGE while the buffer is too short, and each retry doubles it (4096,
    // 8192, ...); any other failure, such as a removed working directory, yields "." instead.
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return ".";
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

// Looks up a passwd entry with the reentrant call, growing the buffer as asked;
// false when there is no such account (or the lookup itself failed).
template <class Lookup>
bool passwdEntry(Lookup lookup, std::string& homeOut, std::string& nameOut) {
    // sysconf() gives -1 when the system sets no limit, and then the buffer starts at 1024 bytes.
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        int rc = lookup(&entry, buf.data(), buf.size(), &found);
        // Doubling stops once the buffer reaches 1 MiB; a later ERANGE falls through to the check
        // below and counts as a failed lookup.
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        // A zero result with no entry found means there is no such account.
        if (rc != 0 || !found) return false;
        homeOut = entry.pw_dir ? entry.pw_dir : "";
        nameOut = entry.pw_name ? entry.pw_name : "";
        return true;
    }
}

}  // namespace

std::optional<std::string> findExecutable(const std::string& program,
                                          const std::optional<std::string>& pathValue) {
    if (program.empty()) return std::nullopt;
    // A name holding a slash is never searched: "./run" or "bin/tool" is checked against the
    // working directory as given and returned unchanged.
    if (program.find('/') != std::string::npos)
        return isExecutableFile(program) ? std::optional<std::string>(program) : std::nullopt;

    std::string dirs;
    if (pathValue) {
        dirs = *pathValue;
    } else {
        // Called with no buffer, confstr() returns the size needed including the terminating null;
        // c_str() then drops that null from the copy.
        std::size_t n = ::confstr(_CS_PATH, nullptr, 0);
        std::string fallback(n, '\0');
        if (n > 0) ::confstr(_CS_PATH, fallback.data(), n);
        dirs = fallback.c_str();
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t end = dirs.find(':', start);
        // For "/usr/bin::tools" the turns give "/usr/bin", then "" (the working directory), then
        // "tools", which becomes the working directory plus "/tools".
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A child may start in another folder, so a relative entry is made
        // absolute against ours.
        if (dir.empty())
            dir = workingDirectory();
        else if (dir.front() != '/')
            dir = workingDirectory() + "/" + dir;
        // No doubled slash: an entry "/" with program "ls" gives "/ls".
        std::string candidate = dir + (dir.back() == '/' ? "" : "/") + program;
        if (isExecutableFile(candidate)) return candidate;
        // The last entry has no colon after it; a trailing colon yields one more empty entry,
        // which is the working directory.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

std::string RealSystem::systemName() const {
    if (nameOverride_) return *nameOverride_;
    utsname u{};
    if (::uname(&u) != 0) throwOsError(errno, "uname");
    return u.sysname;
}

std::optional<std::string> RealSystem::env(const std::string& name) const {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> RealSystem::which(const std::string& program) const {
    return findExecutable(program, env("PATH"));
}

std::string RealSystem::home() const {
    // A set HOME wins as it stands, even when it is empty.
    if (auto h = env("HOME")) return *h;
    std::string dir, name;
    const uid_t uid = ::getuid();
    if (passwdEntry(
            [uid](passwd* e, char* b, std::size_t n, passwd** r) { return ::getpwuid_r(uid, e, b, n, r); },
            dir, name))
        return dir;
    throw CallError("no home directory: no account for user id " + std::to_string(uid));
}

std::optional<std::string> RealSystem::homeOf(const std::string& user) const {
    std::string dir, name;
    if (passwdEntry([&user](passwd* e, char* b, std::size_t n,
                            passwd** r) { return ::getpwnam_r(user.c_str(), e, b, n, r); },
                    dir, name))
        return dir;
    return std::nullopt;
}

std::string RealSystem::loginName() const {
    std::string dir, name;
    // The effective user id, whereas home() looks up the real one.
    const uid_t uid = ::geteuid();
    if (passwdEntry(
            [uid](passwd* e, char* b, std::size_t n, passwd** r) { return ::getpwuid_r(uid, e, b, n, r); },
            dir, name))
        return name;
    throw CallError("no login name: no account for user id " + std::to_string(uid));
}

}  // namespace wb::platform
