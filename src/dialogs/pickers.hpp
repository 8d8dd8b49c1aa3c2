#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "platform/system.hpp"

namespace wb::dialogs {

// What a picker gives: the chosen or typed path, trimmed (possibly empty), or
// nothing when the picker window was closed without a choice.
using PickResult = std::optional<std::string>;

// The desktop's own pickers. Each waits for its program to end, or for a line
// typed on the console where no picker program can be used.
PickResult open_native_folder_dialog(const platform::SystemFacts& system);
PickResult open_native_file_dialog(const platform::SystemFacts& system);
PickResult open_native_pic_file_dialog(const platform::SystemFacts& system);

// The typed fallback talks to the backend's own standard input and output; tests
// put streams of their own in place for the lifetime of this object.
class ConsoleSwap {
public:
    ConsoleSwap(std::istream& in, std::ostream& out);
    ~ConsoleSwap();
    ConsoleSwap(const ConsoleSwap&) = delete;
    ConsoleSwap& operator=(const ConsoleSwap&) = delete;

private:
    std::istream* oldIn_;
    std::ostream* oldOut_;
};

}  // namespace wb::dialogs
