#pragma once

#include "app/call_table.hpp"
#include "app/state.hpp"

namespace wb {

// The table of every call the page can make.
CallTable exposedCalls(AppState& state);

}  // namespace wb
