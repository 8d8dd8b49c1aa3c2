/*
 * Lists and drives Linux serial ports. listPorts() walks the sysfs tty class, keeps the entries
 * with a device link, drops legacy UART slots with no hardware behind them, and sorts the names
 * naturally. A Port opens its device non-blocking in raw mode and then sets the rate through the
 * termios2 helper. Reads go through pollDriver() and fill() into buffer_, where start_ marks the
 * first unread byte. takeLine() cuts lines from start_, and readLine() repeats these steps until
 * it has a line feed, its deadline passes or the wake descriptor fires.
 */
#include "serial/port.hpp"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <utility>

#include "app/call_error.hpp"

namespace wb::serial {

namespace fs = std::filesystem;

namespace {

bool isLegacyUartName(const std::string& name) {
    // Only "ttyS" followed by one or more digits qualifies: "ttyS0" does, "ttyS" and "ttySAC0" do
    // not.
    if (name.size() <= 4 || name.compare(0, 4, "ttyS") != 0) return false;
    return std::all_of(name.begin() + 4, name.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The 8250 driver registers every legacy ttyS slot whether or not a UART sits
// behind it; those without one report the type "unknown" (0). Sysfs tells
// without opening the port; the ioctl is the fallback for kernels without it.
bool hasRealUart(const fs::path& sysEntry, const std::string& devPath) {
    std::ifstream typeFile(sysEntry / "type");
    int type = 0;
    // A readable sysfs type settles the question without opening the device.
    if (typeFile >> type) return type != PORT_UNKNOWN;
    int fd = ::open(devPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct serial_struct info {};
    bool real = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return real;
}

// ttyUSB2 before ttyUSB10.
bool naturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i]));
        const bool db = std::isdigit(static_cast<unsigned char>(b[j]));
        if (da && db) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            // Leading zeros are stripped, so "07" equals "7"; then a shorter digit run is the
            // smaller number, which puts "2" before "10".
            std::string_view na(a.data() + i, ei - i), nb(b.data() + j, ej - j);
            while (na.size() > 1 && na.front() == '0') na.remove_prefix(1);
            while (nb.size() > 1 && nb.front() == '0') nb.remove_prefix(1);
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ei;
            j = ej;
        } else {
            // A digit meeting a non-digit, or two non-digits, compares as plain characters.
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // When one name runs out, the one with fewer bytes left is smaller; equal names give false
    // both ways, as std::sort needs.
    return a.size() - i < b.size() - j;
}

int toPollTimeout(std::optional<Millis> limit) {
    // No limit becomes -1, for which poll() waits without end; a negative limit polls once without
    // waiting, and larger limits are clamped to INT_MAX milliseconds.
    if (!limit) return -1;
    auto ms = limit->count();
    if (ms < 0) return 0;
    return ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
}

}  // namespace

std::vector<std::string> listPorts(const std::string& sysClassTty, const std::string& devDir) {
    std::vector<std::string> ports;
    std::error_code ec;
    fs::directory_iterator it(sysClassTty, ec);
    // A missing class directory throws; a failed probe of a single entry below only skips that
    // entry.
    if (ec) throwOsError(ec, sysClassTty);
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        std::error_code probe;
        // Virtual consoles, pseudo-terminals and the like have no device link.
        if (!fs::exists(entry.path() / "device", probe)) continue;
        const std::string devPath = devDir + "/" + name;
        if (isLegacyUartName(name) && !hasRealUart(entry.path(), devPath)) continue;
        ports.push_back(devPath);
    }
    std::sort(ports.begin(), ports.end(), naturalLess);
    return ports;
}

Port::Port(std::string name, std::uint32_t baud, std::optional<Millis> readTimeout)
    : name_(std::move(name)), readTimeout_(readTimeout) {
    // Non-blocking, so that an open never waits for a carrier and every wait is
    // a poll() with a limit we choose.
    fd_ = ::open(name_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throwOsError(errno, name_);
    try {
        struct termios tio {};
        if (::tcgetattr(fd_, &tio) != 0) throwOsError(errno, name_);
        ::cfmakeraw(&tio);
        // cfmakeraw() already sets 8 data bits without parity. CLOCAL ignores the modem lines and
        // CREAD turns the receiver on, while clearing CSTOPB, CRTSCTS and the XON/XOFF flags gives
        // one stop bit and no flow control.
        tio.c_cflag |= CLOCAL | CREAD;
        tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS);
        tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        // With O_NONBLOCK these only matter if blocking is turned on later; read() returns at once
        // either way.
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        if (::tcsetattr(fd_, TCSANOW, &tio) != 0) throwOsError(errno, name_);
        // The rate is set after tcsetattr(), which writes back whatever speed tcgetattr() read.
        detail::setBaudRate(fd_, baud, name_);
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
}

Port::~Port() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t Port::waiting() {
    int count = 0;
    if (::ioctl(fd_, FIONREAD, &count) != 0) throwOsError(errno, name_);
    // Bytes still unread in buffer_ plus the driver's count, with a negative count taken as zero.
    return buffer_.size() - start_ + static_cast<std::size_t>(std::max(count, 0));
}

Port::Wait Port::waitForInput(int wakeFd, std::optional<Millis> limit) {
    // Any buffered byte makes the port Ready at once, even without a line feed.
    if (start_ < buffer_.size()) return Wait::Ready;
    return pollDriver(wakeFd, limit);
}

Port::Wait Port::pollDriver(int wakeFd, std::optional<Millis> limit) {
    struct pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // A negative wakeFd leaves only the port in the poll set.
    const nfds_t count = wakeFd >= 0 ? 2 : 1;
    const int n = ::poll(fds, count, toPollTimeout(limit));
    if (n < 0) {
        // A signal cuts the wait short; readLine() recomputes what is left of
        // its deadline, and the readers simply wait again.
        if (errno == EINTR) return Wait::TimedOut;
        throwOsError(errno, name_);
    }
    if (n == 0) return Wait::TimedOut;
    // The wake descriptor wins over port data when both are ready, and any event on it, errors
    // included, counts as Woken.
    if (count == 2 && fds[1].revents != 0) return Wait::Woken;
    // A hang-up is not checked here and returns Ready, so that fill() meets it.
    if (fds[0].revents & POLLNVAL) throwOsError(EBADF, name_);
    return Wait::Ready;
}

bool Port::fill() {
    char chunk[8192];
    for (;;) {
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            // A fully read buffer is reset. Otherwise the read part is erased only once it passes
            // 64 KiB, so most appends move no bytes.
            if (start_ == buffer_.size()) {
                buffer_.clear();
                start_ = 0;
            } else if (start_ > 65536) {
                buffer_.erase(0, start_);
                start_ = 0;
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        // A tty that was hung up (a board unplugged) reads as end of file.
        if (n == 0) throwOsError(EIO, name_);
        if (errno == EINTR) continue;
        if (errno != EAGAIN) throwOsError(errno, name_);
        // poll() said readable but nothing came: a hang-up without data, or
        // another reader of the same port took the bytes first.
        struct pollfd pfd = {fd_, POLLIN, 0};
        if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR)) && !(pfd.revents & POLLIN))
            throwOsError(EIO, name_);
        return false;
    }
}

std::optional<std::string> Port::takeLine(bool whole) {
    const std::size_t lf = buffer_.find('\n', start_);
    std::size_t end;
    if (lf != std::string::npos)
        end = lf + 1;
    else if (whole)
        end = buffer_.size();
    else
        return std::nullopt;
    // The line keeps its line feed. With whole set and nothing buffered, it is an empty string
    // rather than nullopt.
    std::string line = buffer_.substr(start_, end - start_);
    start_ = end;
    return line;
}

std::optional<std::string> Port::readLine(int wakeFd) {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;
    // The deadline is fixed once per call, so bytes that trickle in do not extend it.
    if (readTimeout_) deadline = Clock::now() + *readTimeout_;
    for (;;) {
        if (auto line = takeLine(false)) return line;
        std::optional<Millis> left;
        if (deadline) {
            const auto now = Clock::now();
            if (now >= *deadline) return takeLine(true);
            // Rounded up, so 0.4 ms left waits 1 ms instead of polling with zero again and again.
            left = std::chrono::ceil<Millis>(*deadline - now);
        }
        // Only the driver is asked here: what is buffered holds no line feed.
        const Wait w = pollDriver(wakeFd, left);
        if (w == Wait::Woken) return std::nullopt;
        // The result of fill() is not needed: with no new bytes the loop simply waits again.
        if (w == Wait::Ready) fill();
    }
}

void Port::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A full output queue (EAGAIN) or a write of nothing waits for POLLOUT with no limit.
        if (n < 0 && errno != EAGAIN) throwOsError(errno, name_);
        struct pollfd pfd = {fd_, POLLOUT, 0};
        int r = ::poll(&pfd, 1, -1);
        // EINTR falls through to another write attempt.
        if (r < 0 && errno != EINTR) throwOsError(errno, name_);
        if (r > 0 && !(pfd.revents & POLLOUT) && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)))
            throwOsError(EIO, name_);
    }
}

void Port::drain() {
    while (::tcdrain(fd_) != 0) {
        if (errno != EINTR) throwOsError(errno, name_);
    }
}

void Port::close() {
    if (fd_ < 0) return;
    // fd_ is set to -1 before close(), so isOpen() turns false and the destructor never closes the
    // descriptor again, even when this throws.
    const int fd = std::exchange(fd_, -1);
    // Linux releases the descriptor even when close() reports EINTR.
    if (::close(fd) != 0 && errno != EINTR) throwOsError(errno, name_);
}

std::uint32_t Port::baudRate() const {
    // Only the output speed is read back.
    return detail::getBaudRate(fd_, name_);
}

}  // namespace wb::serial
