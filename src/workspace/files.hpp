#pragma once

#include <string>
#include <string_view>

#include "app/call_table.hpp"
#include "app/state.hpp"

namespace wb::workspace {

// The language id the editor highlights with, from the file name's extension.
std::string languageFor(std::string_view path);

}  // namespace wb::workspace

namespace wb::calls {

// Each answers a result record; failures of their own work come back as
// `success` false under `message` (or `error` for listFiles and readFile).
Json saveFile(AppState& state, const Args& args);
Json listFiles(AppState& state, const Args& args);
Json loadFile(AppState& state, const Args& args);
Json makeFile(AppState& state, const Args& args);
Json makeNewFolder(AppState& state, const Args& args);
Json readFile(AppState& state, const Args& args);
Json renameFile(AppState& state, const Args& args);
Json deleteFile(AppState& state, const Args& args);

}  // namespace wb::calls
