#include "settings/json_store.hpp"

#include "app/call_error.hpp"
#include "platform/atomic_file.hpp"

namespace wb::settings {

std::string indented(const Json& value) { return value.dump(4, ' ', true); }

Json JsonStore::read() const {
    std::lock_guard lock(mutex_);
    return parse();
}

Json JsonStore::parse() const {
    std::string text = platform::readWholeFile(path_);
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& e) {
        throw CallError(path_ + ": not valid JSON: " + e.what());
    }
}

void JsonStore::write(const Json& value) const { platform::writeFileAtomically(path_, indented(value)); }

}  // namespace wb::settings
