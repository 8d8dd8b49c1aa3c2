#pragma once

#include <string>
#include <string_view>

#include "app/call_table.hpp"
#include "app/state.hpp"

namespace wb::notes {

// The help text a new note or dictionary file starts with.
std::string noteStarterText(std::string_view fileName);
std::string dictStarterText(std::string_view fileName);

}  // namespace wb::notes

namespace wb::calls {

// {"success", "Notes"|"Dict": [{"name", "path"}...]} in the file system's order.
Json listNotes(AppState& state, const Args& args);
Json listDict(AppState& state, const Args& args);
// A new file holding its starter text; an existing file is never overwritten.
Json newNote(AppState& state, const Args& args);
Json newDict(AppState& state, const Args& args);
// The whole text of a file, replaced in one step.
Json saveNote(AppState& state, const Args& args);
Json saveDict(AppState& state, const Args& args);

}  // namespace wb::calls
