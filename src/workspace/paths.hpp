#pragma once

// Path and text helpers shared by the file calls and the pickers. Header-only so
// that the dialogs library can use them without linking the workspace library.

#include <cstddef>
#include <string>
#include <string_view>

namespace wb::workspace {

// Folder and name with "/" between, unless the folder is empty or already ends
// in "/"; a name that begins with "/" stands for itself.
inline std::string pathJoin(std::string_view folder, std::string_view name) {
    if (!name.empty() && name.front() == '/') return std::string(name);
    std::string out(folder);
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

// The text after the last "/" (the whole path when it holds none).
inline std::string baseName(std::string_view path) {
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The path up to its last "/", without it; "/" for an entry of the root, empty
// for a path without "/".
inline std::string folderPart(std::string_view path) {
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. On a
// bad sequence returns false and sets `badAt` to its first byte's offset.
inline bool validUtf8(std::string_view s, std::size_t* badAt = nullptr) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    auto bad = [&](std::size_t at) {
        if (badAt) *badAt = at;
        return false;
    };
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return bad(i);
        }
        if (i + len > n) return bad(i);
        if (p[i + 1] < lo || p[i + 1] > hi) return bad(i);
        for (std::size_t k = 2; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return bad(i);
        i += len;
    }
    return true;
}

// CR LF and lone CR become LF, as text reaches the page.
inline std::string unifyLineEnds(std::string text) {
    if (text.find('\r') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Blanks, tabs and line ends off both ends.
inline std::string trimmed(std::string_view s) {
    constexpr std::string_view space = " \t\n\r\v\f";
    auto b = s.find_first_not_of(space);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(space);
    return std::string(s.substr(b, e - b + 1));
}

}  // namespace wb::workspace
