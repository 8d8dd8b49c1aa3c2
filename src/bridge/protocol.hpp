#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/call_table.hpp"
#include "app/json.hpp"

namespace wb::bridge {

// Deepest nesting of arrays and objects a message may carry. Far beyond what
// the page sends; it keeps a hostile message from exhausting the stack of the
// code that walks parsed values.
inline constexpr int kMaxJsonDepth = 512;

// Whether `text` nests arrays and objects no deeper than `maxDepth`. Looks at
// brackets outside strings only; it does not check that the text is JSON.
bool withinDepth(std::string_view text, int maxDepth = kMaxJsonDepth);

// Serialises for the wire. Text that is not valid UTF-8 (a file or a command's
// raw bytes) is carried with U+FFFD in place of the bad bytes rather than
// failing the whole reply.
std::string toWire(const Json& value);

// Answers one message from a page: parses it, binds the arguments and runs the
// call. Always gives a reply text, {"id":..,"value":..} or {"id":..,"error":..};
// the id is null where the message has none. Nothing of the call runs unless
// the message is well-formed and the arguments fit the call.
std::string answer(const CallTable& calls, std::string_view message);

// {"callback": name, "args": args}; args that are not an array are wrapped in one.
std::string callbackMessage(const std::string& name, Json args);

// One frame out of several messages: the message itself when alone, else the
// array form, in order.
std::string joinFrame(std::vector<std::string>& messages);

}  // namespace wb::bridge
