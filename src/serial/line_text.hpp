#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wb::serial {

// The bytes of `raw` that form valid UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF); every other byte is dropped.
std::string utf8Lenient(std::string_view raw);

// Offset of the first byte that does not start a valid UTF-8 sequence, or none
// when all of `raw` is valid.
std::optional<std::size_t> utf8ErrorAt(std::string_view raw);

// Without white space at either end: the ASCII blanks and controls (tab, line
// feed, vertical tab, form feed, carriage return) and the Unicode spaces such
// as U+00A0 and U+3000. Bytes that are not valid UTF-8 are never white space.
std::string_view trimmed(std::string_view text);

}  // namespace wb::serial
