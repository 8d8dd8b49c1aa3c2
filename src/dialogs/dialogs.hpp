#pragma once

#include "app/call_table.hpp"
#include "app/state.hpp"

namespace wb::calls {

// Folder picker; remembers the result as the last workspace. Catches nothing.
Json openFolder(AppState& state, const Args& args);
// File picker; a failure comes back as `success` false with `message`.
Json openFile(AppState& state, const Args& args);
// Image picker; the chosen picture becomes the only one in the picture folder.
// Catches nothing.
Json displayPic(AppState& state, const Args& args);

}  // namespace wb::calls
