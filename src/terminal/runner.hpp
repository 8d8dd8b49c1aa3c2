#pragma once

#include <string>
#include <string_view>

#include "app/call_table.hpp"
#include "app/state.hpp"

namespace wb::calls {

// {"ok": bool, "output": text}; "cd " handled in-process, "sudo…" fed a password.
Json run_command(AppState& state, const Args& args);
// The terminal's working directory.
Json get_cwd(AppState& state, const Args& args);

}  // namespace wb::calls

namespace wb::terminal {

// run_command with its arguments already checked: the reply object.
Json runCommandLine(AppState& state, const std::string& cmd, const std::string& sudoPassword);

// Normalises a path on its text alone: repeated separators, "." parts and a
// trailing separator go, ".." removes the part before it (and stays at the
// root). Symbolic links are not resolved, so "a/.." is the folder holding a.
std::string normalizePath(std::string_view path);

// A leading "~" or "~/…" becomes the user's home, "~name…" that user's home;
// a name without an account leaves the text as it is.
std::string expandTilde(const std::string& path, const platform::SystemFacts& system);

// A command's bytes as the page gets them: valid UTF-8 required (CallError
// otherwise), CR LF and lone CR turned into LF, white space trimmed at both ends.
std::string outputText(std::string_view bytes);

}  // namespace wb::terminal
