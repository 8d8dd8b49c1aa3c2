#pragma once

#include "app/call_table.hpp"
#include "app/state.hpp"

namespace wb::calls {

// {"ok": bool, "output": text}; "cd " handled in-process, "sudo…" fed a password.
Json run_command(AppState& state, const Args& args);
// The terminal's working directory.
Json get_cwd(AppState& state, const Args& args);

}  // namespace wb::calls
