/*
 * Writes and reads the JSON stores. A depth check guards every write, indented gives the common
 * on-disk form, and JsonStore parses its file and writes it back atomically. read takes the
 * store's mutex itself, while parse and write expect the caller (update) to hold it. nlohmann's
 * internal codes are stripped from messages before they reach the page.
 */
#include "settings/json_store.hpp"

#include <string_view>

#include "app/call_error.hpp"
#include "platform/atomic_file.hpp"

namespace wb::settings {

namespace {

bool tooDeep(const Json& value, int depth) {
    if (!value.is_structured()) return false;
    // depth counts the containers above: kMaxNesting nested arrays pass, one more fails, and a
    // scalar passes at any depth.
    if (depth >= kMaxNesting) return true;
    for (const Json& el : value)
        if (tooDeep(el, depth + 1)) return true;
    return false;
}

// nlohmann prefixes its messages with an internal code ("[json.exception.x.101] ")
// that means nothing to the user.
std::string_view withoutCode(std::string_view message) {
    if (!message.empty() && message.front() == '[') {
        // "[json.exception.x.101] msg" becomes "msg"; a message without "] " is kept whole.
        auto end = message.find("] ");
        if (end != std::string_view::npos) message.remove_prefix(end + 2);
    }
    return message;
}

}  // namespace

void checkNesting(const Json& value) {
    if (tooDeep(value, 0))
        throw CallError("value nested deeper than " + std::to_string(kMaxNesting) + " levels");
}

std::string indented(const Json& value) {
    checkNesting(value);
    try {
        return value.dump(4, ' ', true);
    } catch (const Json::type_error& e) {
        // A text that is not valid UTF-8 has no \u form.
        throw CallError(std::string(withoutCode(e.what())));
    }
}

Json JsonStore::read() const {
    std::lock_guard lock(mutex_);
    return parse();
}

Json JsonStore::parse() const {
    std::string text = platform::readWholeFile(path_);
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& e) {
        throw CallError(path_ + ": not valid JSON: " + std::string(withoutCode(e.what())));
    }
}

void JsonStore::write(const Json& value) const {
    // indented throws on a too-deep or non-UTF-8 value before anything is written, so the file
    // keeps its old content.
    platform::writeFileAtomically(path_, indented(value));
}

}  // namespace wb::settings
