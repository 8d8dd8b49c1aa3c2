/*
 * Walks one folder's entries through a directory stream that the unique_ptr closes on every exit,
 * including a throw from `each` or from a failed read.
 */
#include "platform/fd.hpp"

#include <cerrno>
#include <memory>
#include <string_view>

#include "app/call_error.hpp"

namespace wb::platform {

void forEachEntry(const std::string& folder, const std::function<void(const dirent&, int folderFd)>& each) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) throwOsError(errno, folder);
    for (;;) {
        // readdir returns null both at the end and on failure, so errno is cleared first and only
        // a set errno counts as an error.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0) throwOsError(errno, folder);
            return;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") each(*entry, ::dirfd(dir.get()));
    }
}

}  // namespace wb::platform
