#pragma once

#include <optional>
#include <string>

#include "app/call_table.hpp"
#include "app/state.hpp"

namespace wb::calls {

// Chooses the terminal's shell from "terminal"/"Shell" and the system name, logs
// it, then moves the terminal to `currentdict` (a refusal is dropped). Null.
Json startshell(AppState& state, const Args& args);
// The command line that builds and runs a source file, or null. Logs first.
Json GetCmdForFile(AppState& state, const Args& args);

}  // namespace wb::calls

namespace wb::terminal {

// The shell that a setting gives on a system; `current` is what stays when the
// setting asks the system and the system has no choice to offer.
std::optional<std::string> chooseShell(const std::string& setting, const platform::SystemFacts& system,
                                       const std::optional<std::string>& current);

// The proposed command line for a file name, or nothing.
std::optional<std::string> runCommandFor(const std::string& filename);

}  // namespace wb::terminal
