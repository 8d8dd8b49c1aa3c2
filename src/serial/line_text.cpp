#include "serial/line_text.hpp"

namespace wb::serial {

namespace {

// Length of the valid UTF-8 sequence at raw[i], or 0 when the byte there does
// not start one.
std::size_t sequenceAt(std::string_view raw, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(raw[k]); };
    const unsigned char b = byte(i);
    if (b < 0x80) return 1;
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) lo = 0xA0;  // overlong
        if (b == 0xED) hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) lo = 0x90;  // overlong
        if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (i + len > raw.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < len; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    return len;
}

// Length of the white-space character at text[i] (Unicode White_Space), or 0.
std::size_t spaceAt(std::string_view text, std::size_t i) {
    const std::size_t len = sequenceAt(text, i);
    if (len == 0) return 0;
    char32_t cp;
    const auto b = [&](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(text[i + k]));
    };
    switch (len) {
        case 1: cp = b(0); break;
        case 2: cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F); break;
        case 3: cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F); break;
        default: return 0;  // no white space lies beyond the BMP
    }
    const bool space = (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
                       (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
                       cp == 0x205F || cp == 0x3000;
    return space ? len : 0;
}

}  // namespace

std::string utf8Lenient(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        const std::size_t len = sequenceAt(raw, i);
        if (len == 0) {
            ++i;  // a continuation byte never starts a sequence, so the rest of a
                  // broken one goes the same way on the next turns
            continue;
        }
        out.append(raw.substr(i, len));
        i += len;
    }
    return out;
}

std::optional<std::size_t> utf8ErrorAt(std::string_view raw) {
    for (std::size_t i = 0; i < raw.size();) {
        const std::size_t len = sequenceAt(raw, i);
        if (len == 0) return i;
        i += len;
    }
    return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
    std::size_t first = 0;
    while (first < text.size()) {
        const std::size_t len = spaceAt(text, first);
        if (len == 0) break;
        first += len;
    }
    std::size_t last = text.size();
    while (last > first) {
        std::size_t lead = last - 1;
        while (lead > first && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
        if (spaceAt(text, lead) != last - lead) break;
        last = lead;
    }
    return text.substr(first, last - first);
}

}  // namespace wb::serial
