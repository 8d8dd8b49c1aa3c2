/*
 * Maps names from the page to paths that stay inside a folder, and hands out the mutex held while
 * changing one file.
 */
#include "notes/note_files.hpp"

#include <array>
#include <functional>

namespace wb::notes {

std::optional<std::string> pathInFolder(const std::string& folder, std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    if (!name.empty() && name.front() == '/') return std::nullopt;
    // depth counts levels gone down; e.g. "a/../b" goes 1, 0, 1 and is accepted, while "a/../../b"
    // reaches -1 and is refused.
    long depth = 0;
    std::size_t start = 0;
    // The <= also checks the last part; empty parts (from "//" or a trailing "/") and "." leave
    // depth as it is.
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string_view::npos) slash = name.size();
        const std::string_view part = name.substr(start, slash - start);
        if (part == "..") {
            if (--depth < 0) return std::nullopt;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = slash + 1;
    }
    return folder + "/" + std::string(name);
}

std::mutex& fileLock(const std::string& path) {
    // 64 mutexes chosen by hash, one set per process, so different paths may share one and then
    // merely wait for each other.
    static std::array<std::mutex, 64> locks;
    return locks[std::hash<std::string>{}(path) % locks.size()];
}

}  // namespace wb::notes
