#pragma once

// Pieces shared by the folder calls and the entry commands: where a name from
// the page may point, and the lock that orders changes to one file.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace wb::notes {

// The folder path joined with `name`, or nothing when the name would leave
// the folder: an absolute name, ".." climbing above it, or a NUL byte (which
// would cut the path short). Sub-folders inside the folder are fine.
std::optional<std::string> pathInFolder(const std::string& folder, std::string_view name);

// One lock per file path (striped), held from reading a file to the end of
// writing it back, so that two changes to the same file cannot lose each other.
std::mutex& fileLock(const std::string& path);

}  // namespace wb::notes
