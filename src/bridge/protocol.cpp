/*
 * Turns one page message into one reply text, and outgoing callbacks into wire text. answer checks
 * the message step by step (nesting depth, JSON syntax, object shape, id, call name) and only then
 * invokes the call table. Any exception from the call becomes an error reply carrying the same id.
 * Every output goes through toWire.
 */
#include "bridge/protocol.hpp"

#include <exception>

#include "app/call_error.hpp"

namespace wb::bridge {

// A backslash inside a string skips the next character, so an escaped quote does not end the
// string. For example, "[[1]]" with maxDepth 1 fails at the second bracket. Stray closers can
// drive depth below zero; that is left for the parser to reject.
bool withinDepth(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

std::string toWire(const Json& value) {
    // An indent of -1 gives compact output. With ensure_ascii false, non-ASCII text stays as
    // UTF-8.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

std::string errorReply(const Json& id, std::string_view message) {
    Json reply = Json::object();
    reply["id"] = id;
    reply["error"] = message;
    return toWire(reply);
}

}  // namespace

std::string answer(const CallTable& calls, std::string_view message) {
    // Checked on the raw text, so a deep message is refused before any parsed value is built.
    if (!withinDepth(message)) return errorReply(nullptr, "bad message: nested too deeply");
    // With exceptions disabled, invalid input yields a discarded value instead of throwing.
    Json msg = Json::parse(message.begin(), message.end(), nullptr, false);
    if (msg.is_discarded()) return errorReply(nullptr, "bad message: not valid JSON");
    if (!msg.is_object()) return errorReply(nullptr, "bad message: not an object");
    auto idIt = msg.find("id");
    if (idIt == msg.end() || idIt->is_null()) return errorReply(nullptr, "bad message: no id");
    if (!idIt->is_number() && !idIt->is_string())
        return errorReply(nullptr, "bad message: the id must be a number or a text");
    const Json id = *idIt;
    auto callIt = msg.find("call");
    if (callIt == msg.end() || !callIt->is_string()) return errorReply(id, "bad message: no call named");
    // A missing args becomes an empty array. A present args is passed on whatever its type, and
    // invoke decides whether it fits.
    static const Json noArgs = Json::array();
    auto argsIt = msg.find("args");
    const Json& args = argsIt == msg.end() ? noArgs : *argsIt;

    Json reply = Json::object();
    reply["id"] = id;
    try {
        reply["value"] = calls.invoke(callIt->get_ref<const std::string&>(), args);
    } catch (const std::exception& e) {
        // The exception's text becomes the error, for example {"id":7,"error":"..."}.
        return errorReply(id, e.what());
    } catch (...) {
        return errorReply(id, "the call failed with an unknown error");
    }
    return toWire(reply);
}

// Null becomes [], an array passes through unchanged, and any other value is wrapped, so 5 becomes
// [5].
std::string callbackMessage(const std::string& name, Json args) {
    if (args.is_null())
        args = Json::array();
    else if (!args.is_array())
        args = Json::array({std::move(args)});
    Json msg = Json::object();
    msg["callback"] = name;
    msg["args"] = std::move(args);
    return toWire(msg);
}

// A single message is moved out, which leaves the caller's element empty. Otherwise, total is n-1
// commas plus two brackets plus the message lengths. For "a","bb","c" that is 4+4=8, matching
// "[a,bb,c]". An empty vector gives "[]".
std::string joinFrame(std::vector<std::string>& messages) {
    if (messages.size() == 1) return std::move(messages.front());
    std::size_t total = messages.size() + 1;
    for (const std::string& m : messages) total += m.size();
    std::string frame;
    frame.reserve(total);
    frame.push_back('[');
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (i) frame.push_back(',');
        frame += messages[i];
    }
    frame.push_back(']');
    return frame;
}

}  // namespace wb::bridge
