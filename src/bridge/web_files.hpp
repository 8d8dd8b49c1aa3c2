#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace wb::bridge {

// Percent-decodes the path of a request target (the part before "?"). Nothing
// when the encoding is broken or the result holds a NUL byte.
std::optional<std::string> decodeTargetPath(std::string_view target);

enum class Lookup { Found, NotFound, Forbidden };

struct WebFile {
    Lookup status = Lookup::NotFound;
    std::filesystem::path path;  // set when Found
};

// Maps a request target to a regular file inside `webRoot`. A target that
// could climb out (a ".." segment, encoded or not, a backslash, a link that
// leads outside) never reaches a file beyond the folder.
WebFile findWebFile(const std::filesystem::path& webRoot, std::string_view target);

// Content type for a file name, by its extension.
std::string_view contentType(std::string_view fileName);

// The query parameter `name` of a request target, decoded; nothing when absent.
std::optional<std::string> queryParam(std::string_view target, std::string_view name);

}  // namespace wb::bridge
