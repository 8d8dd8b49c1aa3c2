#pragma once

// Path and text helpers shared by the file calls and the pickers. Header-only so
// that the dialogs library can use them without linking the workspace library.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text.hpp"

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

using platform::unifyLineEnds;
using platform::validUtf8;

// Blanks, tabs and line ends off both ends.
inline std::string trimmed(std::string_view s) {
    return std::string(platform::trimBlanks(s));
}

}  // namespace wb::workspace
