#pragma once

#include "app/call_table.hpp"
#include "app/json.hpp"
#include "app/state.hpp"

// The info file (the last workspace) and the key-binding file. Every call reads
// its file afresh and a change writes it back whole under the file's mutex; a
// failure comes before any write, so the file stays as it was.
namespace wb::calls {

// The info file's "LastWorkspace": a text, or null after a cancelled pick.
Json getLastWorkspace(AppState& state, const Args& args);

// The whole key-binding object.
Json getKeybinds(AppState& state, const Args& args);

// (name, val, subgrp = ""): without subgrp, merges an object into an object
// binding member by member, or else replaces the binding; with subgrp, sets that
// member of the binding, turning a binding that is not an object into one.
Json s(AppState& state, const Args& args);

// (name): removes a binding; a missing name fails.
Json deleteKey(AppState& state, const Args& args);

// (name, key, action): the binding {"keyBind": key, "command": action}, in place
// of whatever the name held.
Json addKey(AppState& state, const Args& args);

}  // namespace wb::calls
