#pragma once

#include <string>

#include "app/call_table.hpp"
#include "app/log_call.hpp"
#include "app/state.hpp"
#include "settings/info_keybinds.hpp"
#include "settings/settings_store.hpp"

namespace wb::test {

// The stored-settings calls bound as the page binds them (same parameters and
// defaults as the exposed table), so that tests exercise argument defaults too.
inline CallTable storeCalls(AppState& state) {
    using Fn = Json (*)(AppState&, const Args&);
    struct Row {
        const char* name;
        std::vector<Param> params;
        Fn fn;
    };
    const Row rows[] = {
        {"log", {"file", "info", "other", {"err", false}}, calls::log},
        {"jsonmanager", {{"proc", ""}, {"grp", ""}, {"subgrp", ""}, {"setto", ""}}, calls::jsonmanager},
        {"getLastWorkspace", {}, calls::getLastWorkspace},
        {"getKeybinds", {}, calls::getKeybinds},
        {"s", {"name", "val", {"subgrp", ""}}, calls::s},
        {"deleteKey", {"name"}, calls::deleteKey},
        {"addKey", {"name", "key", "action"}, calls::addKey},
    };
    CallTable table;
    for (const Row& row : rows) {
        Fn fn = row.fn;
        table.add({row.name, row.params, [fn, &state](const Args& a) { return fn(state, a); }});
    }
    return table;
}

}  // namespace wb::test
