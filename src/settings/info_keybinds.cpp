#include "settings/info_keybinds.hpp"

#include "app/call_error.hpp"

namespace wb::calls {

namespace {

// Member edits below need an object to work on; an array or a scalar in the
// file would otherwise fail with a library message about operator[].
Json& bindingsOf(Json& all, const std::string& path) {
    if (!all.is_object()) throw CallError(path + " does not hold an object of key bindings");
    return all;
}

}  // namespace

Json getLastWorkspace(AppState& state, const Args&) {
    const Json info = state.infoStore.read();
    if (info.is_object()) {
        auto it = info.find("LastWorkspace");
        if (it != info.end()) return *it;
    }
    throw CallError("no \"LastWorkspace\" in " + state.infoStore.path());
}

Json getKeybinds(AppState& state, const Args&) {
    return state.keybindStore.read();
}

Json s(AppState& state, const Args& args) {
    const std::string& name = args.text(0);
    const Json& val = args[1];
    const std::string& subgrp = args.text(2);
    settings::JsonStore& store = state.keybindStore;
    store.update([&](Json& all) {
        Json& bindings = bindingsOf(all, store.path());
        // operator[] on an ordered object keeps an existing member's place and
        // adds a new member last, which is the order every rule below wants.
        if (subgrp.empty()) {
            auto it = bindings.find(name);
            if (it != bindings.end() && it->is_object() && val.is_object()) {
                for (const auto& [key, v] : val.items()) (*it)[key] = v;
            } else {
                bindings[name] = val;
            }
        } else {
            Json& binding = bindings[name];
            if (!binding.is_object()) binding = Json::object();
            binding[subgrp] = val;
        }
    });
    return nullptr;
}

Json deleteKey(AppState& state, const Args& args) {
    const std::string& name = args.text(0);
    settings::JsonStore& store = state.keybindStore;
    store.update([&](Json& all) {
        if (bindingsOf(all, store.path()).erase(name) == 0)
            throw CallError("no key binding \"" + name + "\" in " + store.path());
    });
    return nullptr;
}

Json addKey(AppState& state, const Args& args) {
    const std::string& name = args.text(0);
    Json binding = Json::object();
    binding["keyBind"] = args[1];
    binding["command"] = args[2];
    settings::JsonStore& store = state.keybindStore;
    store.update([&](Json& all) { bindingsOf(all, store.path())[name] = binding; });
    return nullptr;
}

}  // namespace wb::calls
