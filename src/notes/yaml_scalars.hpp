#pragma once

// Scalar rules shared by the YAML reader and writer. Kept in one place because
// the writer's promise (every text reads back as a text) holds only as long as
// it asks the very resolver the reader uses.

#include <cstddef>
#include <string>
#include <string_view>

#include "app/json.hpp"

namespace wb::notes::detail {

// The value a plain (unquoted, untagged) scalar stands for: null, true/false,
// an integer, a float, or else the text itself.
Json resolvePlain(std::string_view text);

// Integer and float forms, for explicitly tagged scalars. False when `text`
// has no such form.
bool parseInteger(std::string_view text, Json& out);
bool parseFloat(std::string_view text, Json& out);
// .inf, -.inf, +.inf, .nan in their three spellings each.
bool isSpecialFloat(std::string_view text);
// The bool forms; false when `text` is none of them.
bool parseBool(std::string_view text, bool& out);

// A mapping key as JSON holds it: a text stays itself, any other scalar
// becomes its JSON spelling (1 -> "1", true -> "true", null -> "null").
std::string keyText(const Json& scalar);

// Decodes one code point at s[i] of valid UTF-8 and advances i.
char32_t nextCodePoint(std::string_view s, std::size_t& i);

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t cp);

// A code point that may stand unescaped in a plain or literal scalar: printable
// and not one of those YAML 1.1 treats as a line break or a byte-order mark.
inline bool safeUnescaped(char32_t cp) {
    if (cp >= 0x20 && cp < 0x7F) return true;
    if (cp < 0xA0) return false;
    return cp != 0x2028 && cp != 0x2029 && cp != 0xFEFF && cp != 0xFFFE && cp != 0xFFFF;
}

}  // namespace wb::notes::detail
