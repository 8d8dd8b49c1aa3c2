#pragma once

#include "app/call_table.hpp"
#include "app/state.hpp"

namespace wb::calls {

// idecmds(group, operation, args...): the entry commands on note and
// dictionary files, and "sys" "clossApp". Replies {"success": 1..4, ...};
// an unknown group or operation is a failed call.
Json idecmds(AppState& state, const Args& args);

}  // namespace wb::calls
