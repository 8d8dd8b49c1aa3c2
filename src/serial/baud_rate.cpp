// Baud rates through the kernel's termios2 interface, which takes any rate as a
// number (BOTHER) instead of one of the fixed Bxxx codes, so that boards that
// talk at 250000 or 31250 can be opened as well as the usual rates. This file
// must not include <termios.h>: its struct termios differs from the kernel's.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "app/call_error.hpp"
#include "serial/port.hpp"

namespace wb::serial::detail {

void setBaudRate(int fd, std::uint32_t baud, const std::string& name) {
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0) throwOsError(errno, name);
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = baud;
    tio.c_ospeed = baud;
    if (::ioctl(fd, TCSETS2, &tio) != 0) throwOsError(errno, name);
}

std::uint32_t getBaudRate(int fd, const std::string& name) {
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0) throwOsError(errno, name);
    return tio.c_ospeed;
}

}  // namespace wb::serial::detail
