#pragma once

#include <string>

#include "app/call_table.hpp"
#include "app/state.hpp"

namespace wb::calls {

// Starts a worker that sends a firmware file to a port in paced chunks and
// reports "Upload complete." or the failure through Out; returns at once.
Json upload(AppState& state, const Args& args);
// The chip's upload command from data/mcu.json with its placeholders filled in,
// logged and returned as text for the page to put before the user. Never run.
Json UploadToDevice(AppState& state, const Args& args);

}  // namespace wb::calls

namespace wb::serial {

// Every occurrence of `placeholder` in `text` replaced by `value`; what was put
// in is not searched again.
std::string replaceAll(std::string text, const std::string& placeholder, const std::string& value);

}  // namespace wb::serial
