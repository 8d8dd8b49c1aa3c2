#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wb::serial {

using Millis = std::chrono::milliseconds;

// What a probe open uses when nobody asks for anything else.
inline constexpr std::uint32_t kDefaultBaud = 9600;

// The serial ports of this machine by their /dev name, in natural order: the tty
// devices that have a device behind them, legacy ttyS<n> entries only when their
// driver reports a real UART. The roots are parameters so that a fake tree can
// stand in for /sys in tests.
std::vector<std::string> listPorts(const std::string& sysClassTty = "/sys/class/tty",
                                   const std::string& devDir = "/dev");

// One open serial port in raw mode (8 data bits, no parity, one stop bit, no
// flow control, no echo, no line-end translation). Every wait goes through
// poll(), so a reader with nothing to read sleeps in the kernel. Failures throw
// CallError with the operating system's message and the port name. A Port is
// used by one thread at a time.
class Port {
public:
    enum class Wait { Ready, Woken, TimedOut };

    // Opens `name` at `baud` (any rate the driver takes, standard or not).
    // `readTimeout` bounds readLine(); none means readLine() waits for a line feed.
    Port(std::string name, std::uint32_t baud, std::optional<Millis> readTimeout);
    ~Port();
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    const std::string& name() const { return name_; }
    bool isOpen() const { return fd_ >= 0; }

    // Bytes waiting to be read: those already taken from the driver plus the
    // driver's own count.
    std::size_t waiting();

    // Sleeps until a byte is waiting, `wakeFd` (if not -1) becomes readable, or
    // `limit` runs out (none: no limit). A hang-up counts as Ready so that the
    // read that follows reports it.
    Wait waitForInput(int wakeFd = -1, std::optional<Millis> limit = std::nullopt);

    // The bytes up to and including the next line feed or, when the read timeout
    // runs out first (counted from the start of the line), what came until then;
    // possibly nothing. Nothing (nullopt) when `wakeFd` became readable first;
    // the bytes read so far then stay for the next call.
    std::optional<std::string> readLine(int wakeFd = -1);

    // Writes every byte, waiting for room as long as it takes.
    void write(std::string_view bytes);
    // Waits until everything written has gone out on the line.
    void drain();
    // Closes now and reports a failure; the destructor closes silently.
    void close();

    // The rate the driver has now (reads it back from the port).
    std::uint32_t baudRate() const;

private:
    Wait pollDriver(int wakeFd, std::optional<Millis> limit);
    // Takes what the driver has into the buffer; false when nothing was there.
    bool fill();
    std::optional<std::string> takeLine(bool whole);

    std::string name_;
    int fd_ = -1;
    std::optional<Millis> readTimeout_;
    std::string buffer_;
    std::size_t start_ = 0;  // first unread byte of buffer_
};

namespace detail {
// The termios2 half of opening a port; kept in a file of its own because the
// kernel's termios header and the C library's cannot be included together.
void setBaudRate(int fd, std::uint32_t baud, const std::string& name);
std::uint32_t getBaudRate(int fd, const std::string& name);
}  // namespace detail

}  // namespace wb::serial
