#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace wb {

// A failure that the bridge reports to the page as a failed call.
class CallError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The operating system's own text for an error number, followed by what it concerns.
std::string osMessage(int err, std::string_view what);
std::string osMessage(const std::error_code& ec, std::string_view what);

// Throws a CallError carrying osMessage(err, what).
[[noreturn]] void throwOsError(int err, std::string_view what);
[[noreturn]] void throwOsError(const std::error_code& ec, std::string_view what);

}  // namespace wb
