#pragma once

#include "app/call_table.hpp"
#include "app/json.hpp"
#include "app/state.hpp"

namespace wb::calls {

// (file, info, other, err = false): the page's way into the activity log. `err`
// counts as set unless falsy. Replies null; failures reach the page.
Json log(AppState& state, const Args& args);

}  // namespace wb::calls
