#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/call_error.hpp"
#include "platform/fd.hpp"

namespace wb::platform {

namespace {

// Follows links by hand so that a link to a file that does not exist yet still
// resolves to where the content must go.
std::string resolveTarget(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::vector<char> buf(PATH_MAX);
        ssize_t n = ::readlink(current.c_str(), buf.data(), buf.size() - 1);
        if (n < 0) return current;  // not a link (or missing): write here
        std::string target(buf.data(), static_cast<std::size_t>(n));
        if (!target.empty() && target[0] != '/') {
            auto slash = current.rfind('/');
            target = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + target;
        }
        current = target;
    }
    throwOsError(ELOOP, path);
}

// Opens a fresh temporary file beside `base` in `dir`. Created with O_EXCL and
// mode 0666 so that the kernel applies the umask: reading the umask by setting
// it would change it for a moment for every other thread of the process.
int openTemporary(const std::string& dir, const std::string& base, std::string& tmp) {
    static std::atomic<unsigned> serial{0};
    // Keep the name within NAME_MAX even for a long file name.
    const std::string stem = "." + base.substr(0, 200) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "%d-%u.tmp", static_cast<int>(::getpid()), serial.fetch_add(1));
        tmp = dir + "/" + stem + suffix;
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

void writeFileAtomically(const std::string& path, std::string_view bytes) {
    const std::string target = resolveTarget(path);
    auto slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

    struct stat st {};
    const bool existed = ::stat(target.c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode)) throwOsError(EISDIR, path);

    std::string tmp;
    Fd fd(openTemporary(dir, base, tmp));
    if (fd.get() < 0) throwOsError(errno, path);

    auto fail = [&](int err) {
        ::unlink(tmp.c_str());
        throwOsError(err, path);
    };
    if (existed) {
        if (::geteuid() == 0) (void)::fchown(fd.get(), st.st_uid, st.st_gid);
        if (::fchmod(fd.get(), st.st_mode & 07777) != 0) fail(errno);
    }
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd.get(), p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) fail(errno);
    if (::close(fd.release()) != 0) fail(errno);
    if (::rename(tmp.c_str(), target.c_str()) != 0) fail(errno);
}

Fd openForReading(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throwOsError(errno, path);
    return fd;
}

std::string readAll(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throwOsError(errno, path);
    if (S_ISDIR(st.st_mode)) throwOsError(EISDIR, path);
    // The stores are read on every log record, so the read that would only
    // report the end is saved: a regular file that fills less than the buffer
    // (its size and one byte more) has been read to its end.
    const bool regular = S_ISREG(st.st_mode);
    std::string out(regular ? static_cast<std::size_t>(st.st_size) + 1 : 65536, '\0');
    std::size_t have = 0;
    for (;;) {
        if (have == out.size()) out.resize(out.size() * 2);
        const std::size_t want = out.size() - have;
        ssize_t n = ::read(fd, out.data() + have, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwOsError(errno, path);
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
        if (regular && static_cast<std::size_t>(n) < want) break;
    }
    out.resize(have);
    return out;
}

std::string readWholeFile(const std::string& path) {
    return readAll(openForReading(path).get(), path);
}

}  // namespace wb::platform
