#include "settings/settings_store.hpp"

#include "app/call_error.hpp"

namespace wb::settings {

namespace {

// Group `group` of the settings object; it must exist and be an object of keys.
// Nothing creates a group: they belong to the shipped file.
Json& groupOf(Json& all, const std::string& group, const std::string& path) {
    if (!all.is_object()) throw CallError(path + " does not hold an object of groups");
    auto it = all.find(group);
    if (it == all.end()) throw CallError("no group \"" + group + "\" in " + path);
    if (!it->is_object()) throw CallError("group \"" + group + "\" in " + path + " is not an object");
    return *it;
}

}  // namespace

Json getSetting(const JsonStore& store, const std::string& group, const std::string& key) {
    Json all = store.read();
    Json& keys = groupOf(all, group, store.path());
    auto it = keys.find(key);
    if (it == keys.end())
        throw CallError("no key \"" + key + "\" in group \"" + group + "\" of " + store.path());
    return std::move(*it);
}

void setSetting(JsonStore& store, const std::string& group, const std::string& key, const Json& value) {
    store.update([&](Json& all) {
        // An existing key keeps its place; a new one goes last.
        groupOf(all, group, store.path())[key] = value;
    });
}

}  // namespace wb::settings

namespace wb::calls {

Json jsonmanager(AppState& state, const Args& args) {
    settings::JsonStore& store = state.settingsStore;
    const Json& proc = args[0];
    if (proc == "g") return settings::getSetting(store, args.text(1), args.text(2));
    if (proc == "s") {
        settings::setSetting(store, args.text(1), args.text(2), args[3]);
        return Json::object({{"success", true}});
    }
    // Even a proc that names no operation fails on a missing or broken file.
    Json all = store.read();
    if (proc == "ga") return all;
    return nullptr;
}

}  // namespace wb::calls
