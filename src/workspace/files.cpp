#include "workspace/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "app/call_error.hpp"
#include "platform/atomic_file.hpp"
#include "platform/fd.hpp"
#include "workspace/paths.hpp"

namespace wb::workspace {

namespace {

using platform::Fd;

// Reads a file as text for the page and hands it to `whileOpen` before the file
// is closed, so that whatever is logged about it happens while it is held.
std::string readText(const std::string& path, const std::function<void(const std::string&)>& whileOpen = {}) {
    const Fd fd = platform::openForReading(path);
    std::string bytes = platform::readAll(fd.get(), path);
    std::size_t badAt = 0;
    if (!validUtf8(bytes, &badAt)) {
        char detail[96];
        std::snprintf(detail, sizeof detail,
                      "Invalid UTF-8 byte 0x%02x at offset %zu: ", static_cast<unsigned char>(bytes[badAt]),
                      badAt);
        throw CallError(detail + path);
    }
    std::string text = unifyLineEnds(std::move(bytes));
    if (whileOpen) whileOpen(text);
    return text;
}

// Creates a folder and every missing folder above it; one that exists already is
// fine, anything else of that name is not.
void makeFolders(const std::string& path) {
    for (std::size_t pos = 0;;) {
        std::size_t slash = path.find('/', pos);
        std::string prefix = path.substr(0, slash);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0777) != 0) {
            int e = errno;
            struct stat st {};
            if (e != EEXIST || ::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                throwOsError(e, prefix);
        }
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
}

bool isSymlink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The file system's rename, except that it never replaces an existing entry:
// a rename in the explorer must not silently destroy another file.
void renameNoReplace(const std::string& from, const std::string& to) {
    if (from == to) {
        if (::rename(from.c_str(), to.c_str()) != 0) throwOsError(errno, from);
        return;
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    int e = errno;
    if (e != EINVAL && e != ENOSYS) throwOsError(e, e == EEXIST ? to : from);
    // Some file systems do not offer the flag; test first there.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) throwOsError(EEXIST, to);
    if (::rename(from.c_str(), to.c_str()) != 0) throwOsError(errno, from);
}

Json failed(const char* key, const std::exception& e) {
    return Json{{"success", false}, {key, e.what()}};
}

}  // namespace

std::string languageFor(std::string_view path) {
    std::string base = baseName(path);
    auto dot = base.rfind('.');
    std::string ext = dot == std::string::npos ? base : base.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    static const std::pair<const char*, const char*> table[] = {
        {"py", "python"}, {"js", "javascript"}, {"ts", "typescript"}, {"java", "java"}, {"c", "c"},
        {"cpp", "cpp"},   {"cc", "cpp"},        {"cxx", "cpp"},       {"html", "html"}, {"htm", "html"},
        {"css", "css"},   {"json", "json"},     {"rs", "rust"},       {"go", "go"},     {"bash", "shell"},
    };
    for (const auto& [e, lang] : table)
        if (ext == e) return lang;
    return "text";
}

}  // namespace wb::workspace

namespace wb::calls {

using namespace wb::workspace;

Json saveFile(AppState& state, const Args& args) {
    const std::string& content = args.text(0);
    const std::string& path = args.text(1);
    try {
        // The new text replaces the file in one step, so a full disk or a crash
        // leaves the old content; a file the user may not write stays refused.
        if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) throwOsError(errno, path);
        platform::writeFileAtomically(path, content);
        return Json{{"success", true}};
    } catch (const std::exception& e) {
        state.log.failure("saveFile", "writing " + path, e);
        return failed("message", e);
    }
}

Json listFiles(AppState& state, const Args& args) {
    const std::string& directory = args.text(0);
    try {
        Json files = Json::array();
        platform::forEachEntry(directory, [&](const dirent& entry, int folderFd) {
            const std::string_view name = entry.d_name;
            // The entry's own type settles it except for links, which count
            // as what they point to, and file systems that do not say.
            bool regular = entry.d_type == DT_REG;
            if (entry.d_type == DT_LNK || entry.d_type == DT_UNKNOWN) {
                struct stat st {};
                regular = ::fstatat(folderFd, entry.d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
            }
            files.push_back(Json{
                {"name", name}, {"type", regular ? "file" : "folder"}, {"path", pathJoin(directory, name)}});
        });
        state.log.log("py", "sent dicts", files);
        return Json{{"success", true}, {"files", std::move(files)}};
    } catch (const std::exception& e) {
        state.log.failure("listFiles", "listing " + directory, e);
        return failed("error", e);
    }
}

Json loadFile(AppState& state, const Args& args) {
    const std::string& path = args.text(0);
    try {
        return Json{{"success", true}, {"content", readText(path)}};
    } catch (const std::exception& e) {
        state.log.failure("loadFile", "reading " + path, e);
        return failed("message", e);
    }
}

Json makeFile(AppState& state, const Args& args) {
    const std::string& folder = args.text(0);
    const std::string& fileName = args.text(1);
    const std::string path = pathJoin(folder, fileName);
    try {
        // A name that exists already is refused rather than overwritten with
        // the starter text.
        Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.get() < 0) throwOsError(errno, path);
        static constexpr std::string_view starter = "Lets get to coding!";
        if (::write(fd.get(), starter.data(), starter.size()) != static_cast<ssize_t>(starter.size()))
            throwOsError(errno ? errno : EIO, path);
        state.log.log("py", "Made file at:", path);
        return Json{{"success", true}};
    } catch (const std::exception& e) {
        state.log.failure("makeFile", "creating " + path, e);
        return failed("message", e);
    }
}

Json makeNewFolder(AppState& state, const Args& args) {
    const std::string path = pathJoin(args.text(0), "NewFolder");
    try {
        makeFolders(path);
        return Json{{"success", true}};
    } catch (const std::exception& e) {
        state.log.failure("makeNewFolder", "creating " + path, e);
        return failed("message", e);
    }
}

Json readFile(AppState& state, const Args& args) {
    const std::string& path = args.text(0);
    try {
        std::string content = readText(path, [&](const std::string& text) {
            state.log.log("py", "", "here");
            state.log.log("py", "", text);
        });
        std::string language = languageFor(path);
        state.log.log("py", "extension", language);
        return Json{{"success", true}, {"content", std::move(content)}, {"language", std::move(language)}};
    } catch (const std::exception& e) {
        state.log.failure("readFile", "reading " + path, e);
        return failed("error", e);
    }
}

Json renameFile(AppState& state, const Args& args) {
    const std::string& newName = args.text(0);
    const std::string& oldPath = args.text(1);
    const std::string& oldName = args.text(2);
    state.log.log("py", "rename", "Came");
    state.log.log("py", "rename got", newName + ", " + oldName + ", " + oldPath);
    try {
        if (oldPath == "NFOLDER" || oldPath == "DFOLDER") {
            const std::string& folder = oldPath == "NFOLDER" ? state.paths.NFOLDER : state.paths.DFOLDER;
            state.log.log("py", "dict", folder);
            std::string newPath = pathJoin(folder, newName);
            state.log.log("py", "", newPath);
            renameNoReplace(pathJoin(folder, oldName), newPath);
            return Json{{"success", true}, {"newPath", newPath}};
        }
        std::string newPath = pathJoin(folderPart(oldPath), newName);
        state.log.log("py", "", newPath);
        renameNoReplace(oldPath, newPath);
        state.log.log("py", "", newPath);
        return Json{{"success", true}, {"newPath", newPath}};
    } catch (const std::exception& e) {
        return failed("message", e);
    }
}

Json deleteFile(AppState& state, const Args& args) {
    std::string path = args.text(0);
    // "link/" would reach through the link; the link itself is what goes.
    if (path.size() > 1 && path.back() == '/') {
        std::string bare = path;
        while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
        if (isSymlink(bare)) path = bare;
    }
    int err = 0;
    try {
        if (::unlink(path.c_str()) == 0) return Json{{"success", true}};
        err = errno;
        if (err != EISDIR) throwOsError(err, path);
    } catch (const std::exception& e) {
        state.log.failure("deleteFile", "removing " + path, e);
        return failed("message", e);
    }
    // A folder: its tree goes, links inside removed and not followed. A failure
    // here is the caller's, with whatever was removed before it gone.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) throwOsError(ec, path);
    return Json{{"success", true}};
}

}  // namespace wb::calls
