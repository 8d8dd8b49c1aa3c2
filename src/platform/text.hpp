#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wb::platform {

// Offset of the first byte that breaks strict UTF-8 (overlong forms, surrogates
// and code points past U+10FFFF included), or npos for valid text.
std::size_t firstInvalidUtf8(std::string_view s);

// Strict UTF-8; on a bad sequence sets `badAt` to its first byte's offset.
bool validUtf8(std::string_view s, std::size_t* badAt = nullptr);

// CR LF and lone CR become LF, as text reaches the page.
std::string unifyLineEnds(std::string_view text);

// Blanks, tabs and line ends off both ends.
std::string_view trimBlanks(std::string_view s);

}  // namespace wb::platform
