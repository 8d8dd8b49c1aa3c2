/*
 * Helpers for the serial tests: a pseudo-terminal pair that plays the board, a polling wait, a
 * descriptor count and a sandbox bound to the serial calls. Pty opens and unlocks the master,
 * opens the slave itself and puts it in raw mode, then makes the master non-blocking. Its write
 * and read loop over that master with poll. SerialSandbox holds its destructor until every worker
 * has finished, so no worker touches the state after it is freed.
 */
#include "serial_fixture.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "app/calls.hpp"
#include "serial/readers.hpp"
#include "serial/upload.hpp"

namespace wb::test {

Pty::Pty() {
    // O_NOCTTY keeps the new terminal from becoming the test process's controlling terminal.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        throw std::runtime_error("cannot open a pseudo-terminal");
    char buf[128];
    if (::ptsname_r(master_, buf, sizeof buf) != 0) throw std::runtime_error("ptsname failed");
    name_ = buf;
    slave_ = ::open(name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) throw std::runtime_error("cannot open " + name_);
    // Raw mode turns off echo and line-ending translation, so the master sees only what the code
    // under test writes, and "\r\n" reaches the port unchanged.
    struct termios tio {};
    ::tcgetattr(slave_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave_, TCSANOW, &tio);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

Pty::~Pty() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
}

void Pty::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
            struct pollfd p = {master_, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else if (n < 0 && errno != EINTR) {
            throw std::runtime_error("write to the pseudo-terminal failed");
        }
    }
}

// Stops at the deadline and returns whatever arrived so far. Each read is capped at the remaining
// count, so no byte beyond count is consumed; a poll timeout or interruption loops back to recheck
// the deadline.
std::string Pty::read(std::size_t count, std::chrono::milliseconds limit) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buf[65536];
    while (out.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        struct pollfd p = {master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        ssize_t n = ::read(master_, buf, std::min(sizeof buf, count - out.size()));
        if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Returns once no byte arrives within quiet, or when a read reports end or error.
std::string Pty::readUntilQuiet(std::chrono::milliseconds quiet) {
    std::string out;
    char buf[65536];
    for (;;) {
        struct pollfd p = {master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) return out;
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

void Pty::closeMaster() {
    if (master_ >= 0) ::close(master_);
    // Setting -1 stops the destructor or a second call from closing the descriptor again.
    master_ = -1;
}

// The condition is checked before any sleep, so one that already holds returns at once.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::size_t openDescriptors() {
    std::size_t n = 0;
    // The iterator's own directory descriptor is included in the count, but it cancels out when
    // two counts are compared.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

CallTable serialCalls(AppState& state) {
    return exposedCalls(state);
}

std::vector<Json> callbacksNamed(const RecordingPage& page, const std::string& name) {
    std::vector<Json> out;
    for (auto& [n, args] : page.taken())
        if (n == name) out.push_back(args);
    return out;
}

SerialSandbox::SerialSandbox() : calls(serialCalls(*state)) {}

// The wait is capped at 10 s, after which the process aborts rather than free state that a worker
// still uses.
SerialSandbox::~SerialSandbox() {
    // Workers hold a reference to the state; the test must have ended them
    // (closed the board's end) before it gets here.
    if (!waitUntil([] { return serial::runningWorkers() == 0; }, 10s)) {
        std::fputs("a serial worker outlived its test; stopping before it touches freed state\n", stderr);
        std::abort();
    }
}

}  // namespace wb::test
