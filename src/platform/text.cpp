/*
 * Byte-level text helpers: strict UTF-8 checking, line-end normalisation and trimming of ASCII
 * blanks. validUtf8 only wraps firstInvalidUtf8. unifyLineEnds returns a copy, while trimBlanks
 * returns a view into its input.
 */
#include "platform/text.hpp"

namespace wb::platform {

std::size_t firstInvalidUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
        // Lead bytes 0xC0 and 0xC1 could only encode overlong forms, and 0x80 to 0xBF are
        // continuations, so all of these fall to the final branch.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            // 0xE0 needs a second byte of at least 0xA0 to refuse overlong forms; 0xED stops at
            // 0x9F to refuse the surrogates.
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            // 0xF0 from 0x90 refuses overlong forms; 0xF4 up to 0x8F keeps code points at or below
            // U+10FFFF.
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return i;
        }
        // A sequence cut off by the end reports its lead byte: "a\xE2\x82" gives 1.
        if (i + len > n || p[i + 1] < lo || p[i + 1] > hi) return i;
        for (std::size_t k = 2; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return i;
        i += len;
    }
    return std::string_view::npos;
}

bool validUtf8(std::string_view s, std::size_t* badAt) {
    const std::size_t bad = firstInvalidUtf8(s);
    if (bad == std::string_view::npos) return true;
    if (badAt) *badAt = bad;
    return false;
}

std::string unifyLineEnds(std::string_view text) {
    if (text.find('\r') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            // "a\r\nb" becomes "a\nb", and "a\r\rb" becomes "a\n\nb".
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string_view trimBlanks(std::string_view s) {
    constexpr std::string_view blank = " \t\n\r\v\f";
    const std::size_t first = s.find_first_not_of(blank);
    // All-blank or empty input gives an empty view.
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blank) - first + 1);
}

}  // namespace wb::platform
