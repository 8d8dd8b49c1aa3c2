/*
 * Serves three picker calls on top of the desktop pickers. openFolder stores the chosen path, or
 * null on cancel, as LastWorkspace in the info store; openFile turns any exception into a
 * success-false reply; displayPic empties the picture folder, asks for an image and copies it
 * there, answering with an "img/" relative path. Filesystem failures in the helpers are raised
 * through throwOsError.
 */
#include "dialogs/dialogs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/call_error.hpp"
#include "dialogs/pickers.hpp"
#include "platform/fd.hpp"
#include "workspace/paths.hpp"

namespace wb::calls {

namespace {

using platform::Fd;

// A cancelled pick becomes JSON null; a chosen or typed path, even an empty one, becomes text.
Json toJson(const dialogs::PickResult& r) {
    return r ? Json(*r) : Json(nullptr);
}

// Removes every entry of the picture folder as a file; a sub-folder stops it.
void emptyFolder(const std::string& folder) {
    // All names are gathered before any unlink, so the folder is not changed while forEachEntry
    // walks it.
    std::vector<std::string> names;
    platform::forEachEntry(folder, [&](const dirent& entry, int) { names.emplace_back(entry.d_name); });
    for (const std::string& name : names) {
        std::string path = folder + "/" + name;
        // On a failure the entries already removed stay removed and the rest are left.
        if (::unlink(path.c_str()) != 0) throwOsError(errno, path);
    }
}

// Copies content and permission bits.
void copyFile(const std::string& from, const std::string& to) {
    // Fd closes the descriptor on every exit path, including each throw below.
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) throwOsError(errno, from);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) throwOsError(errno, from);
    // Opening a directory read-only succeeds, so only the fstat result can reject it.
    if (S_ISDIR(st.st_mode)) throwOsError(EISDIR, from);
    // Keeps permission bits plus the setuid, setgid and sticky bits, dropping the file type bits.
    const mode_t mode = st.st_mode & 07777;
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (out.get() < 0) throwOsError(errno, to);
    // The mode given to open is reduced by the umask and ignored when the target already exists,
    // so it is set again explicitly.
    if (::fchmod(out.get(), mode) != 0) throwOsError(errno, to);
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwOsError(errno, from);
        }
        if (n == 0) break;
        // write may take fewer bytes than offered; the loop resumes at done until the whole chunk
        // is out, retrying on EINTR.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out.get(), buf + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                throwOsError(errno, to);
            }
            done += w;
        }
    }
    // The output is closed by hand so a failing close is reported; the input is still closed by
    // its Fd.
    if (::close(out.release()) != 0) throwOsError(errno, to);
}

}  // namespace

Json openFolder(AppState& state, const Args&) {
    // The picker may stay open for minutes: no lock is taken before it returns.
    const Json path = toJson(dialogs::open_native_folder_dialog(*state.system));
    // A stored value that is not an object fails the whole call; the picked path is not recorded
    // then.
    state.infoStore.update([&](Json& info) {
        if (!info.is_object()) throw CallError("Not a JSON object: " + state.infoStore.path());
        info["LastWorkspace"] = path;
        state.log.log("py", "", info);
    });
    state.log.log("py", "successfully gave " + displayForm(path), "");
    return Json{{"success", true}, {"path", path}};
}

Json openFile(AppState& state, const Args&) {
    try {
        // Every exception from the picker, such as end of console input or output that is not
        // UTF-8, becomes the failure reply below.
        const Json path = toJson(dialogs::open_native_file_dialog(*state.system));
        state.log.log("py", "successfully gave " + displayForm(path), "");
        return Json{{"success", true}, {"path", path}};
    } catch (const std::exception& e) {
        state.log.failure("openFile", "picking a file", e);
        return Json{{"success", false}, {"message", e.what()}};
    }
}

Json displayPic(AppState& state, const Args&) {
    const std::string& folder = state.paths.IFOLDER;
    // A fresh resource root may lack the picture folder; it is ours to make.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throwOsError(ec, folder);
    // The folder is emptied before the picker opens, so a cancelled pick leaves it empty rather
    // than keeping the old picture.
    emptyFolder(folder);

    const dialogs::PickResult chosen = dialogs::open_native_pic_file_dialog(*state.system);
    // Both a closed picker and an empty typed line count as cancelled.
    if (!chosen || chosen->empty()) return Json{{"success", false}, {"error", "Canceled request"}};

    const std::string base = workspace::baseName(*chosen);
    // The copy keeps the chosen file's base name, which is also the name returned under "img/".
    const std::string copy = workspace::pathJoin(folder, base);
    copyFile(*chosen, copy);
    state.log.log("py", copy, "\n");
    return Json{{"success", true}, {"img", "img/" + base}};
}

}  // namespace wb::calls
