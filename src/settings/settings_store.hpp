#pragma once

#include <string>

#include "app/call_table.hpp"
#include "app/json.hpp"
#include "app/state.hpp"
#include "settings/json_store.hpp"

namespace wb::settings {

// The value of key `key` in group `group` of the settings file, read afresh.
// Fails when the file is missing or not JSON, or the group or key is missing:
// there is no default.
Json getSetting(const JsonStore& store, const std::string& group, const std::string& key);

// Sets key `key` of the existing group `group` and writes the file back; fails,
// writing nothing, when the group is missing or not an object.
void setSetting(JsonStore& store, const std::string& group, const std::string& key, const Json& value);

}  // namespace wb::settings

namespace wb::calls {

// proc "g": one key's value; "s": set a key of an existing group and write the
// file back ({"success": true}); "ga": the whole object; anything else: null.
// The file is read on every call, whatever proc is.
Json jsonmanager(AppState& state, const Args& args);

}  // namespace wb::calls
