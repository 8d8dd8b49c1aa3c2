/*
 * Formats operating-system errors as text and throws them as CallError. Each message is the
 * system's text for the error, followed by ": " and `what` only when `what` is non-empty.
 */
#include "app/call_error.hpp"

#include <cstring>

namespace wb {

std::string osMessage(int err, std::string_view what) {
    std::string message = std::strerror(err);
    if (!what.empty()) {
        message += ": ";
        message += what;
    }
    return message;
}

std::string osMessage(const std::error_code& ec, std::string_view what) {
    std::string message = ec.message();
    if (!what.empty()) {
        message += ": ";
        message += what;
    }
    return message;
}

// Both overloads are [[noreturn]], so callers such as the activity log need no return after the
// call.
void throwOsError(int err, std::string_view what) {
    throw CallError(osMessage(err, what));
}

void throwOsError(const std::error_code& ec, std::string_view what) {
    throw CallError(osMessage(ec, what));
}

}  // namespace wb
