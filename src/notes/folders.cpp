/*
 * Serves the page's calls that list, create and save note and dictionary files, each kind kept in
 * its own folder. Each call picks a Folder (a folder path held in AppState plus a label), turns
 * the page's name into a path with pathInFolder, and holds that path's fileLock while it creates
 * or writes the file. Caught failures come back as replies with "success" false and the
 * exception's text; the listing and saving calls also log them. New files are opened exclusively,
 * so an existing file is never replaced, while saving replaces the whole text through an atomic
 * write.
 */
#include "notes/folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/call_error.hpp"
#include "notes/note_files.hpp"
#include "platform/atomic_file.hpp"
#include "platform/fd.hpp"

namespace wb::notes {

// The name is inserted as given, between single quotes, after the fixed help line.
std::string noteStarterText(std::string_view fileName) {
    std::string text =
        "Write anything here then copy it to your many project (anytime, anywhere) by writing\n";
    text += " notes.bring('";
    text += fileName;
    text += "')";
    return text;
}

// Here the name is inserted without quotes, inside the parentheses.
std::string dictStarterText(std::string_view fileName) {
    std::string text =
        "Use the syntax\n"
        "function() | description\n"
        "to make your dictionaries then insert them for example\n"
        "print() | to output\n"
        "then you can use notes.info(";
    text += fileName;
    text += ") to get the dicts";
    return text;
}

namespace {

// Holds a reference to the path string inside AppState, so a Folder must not outlive the state it
// was built from.
struct Folder {
    const std::string& path;
    const char* label;  // the folder's name, for messages and the listing key
};

Folder notesFolder(const AppState& state) {
    return {state.paths.NFOLDER, "Notes"};
}
Folder dictFolder(const AppState& state) {
    return {state.paths.DFOLDER, "Dict"};
}

// Throws rather than returning nothing, so each caller's catch turns a name outside the folder
// into a failed reply; e.g. "../x" in Notes gives "not a file name inside the Notes folder: ../x".
std::string joined(const Folder& folder, const std::string& name) {
    std::optional<std::string> path = pathInFolder(folder.path, name);
    if (!path)
        throw CallError("not a file name inside the " + std::string(folder.label) + " folder: " + name);
    return *path;
}

// Each entry that forEachEntry yields becomes {name, path}, with the path built by joining with a
// plain "/"; the callback's int argument is not used.
Json listing(const Folder& folder) {
    Json entries = Json::array();
    platform::forEachEntry(folder.path, [&](const dirent& entry, int) {
        const std::string name = entry.d_name;
        entries.push_back(Json{{"name", name}, {"path", folder.path + "/" + name}});
    });
    return entries;
}

// Creates the file and writes its starter text. O_EXCL: a name that is taken
// fails with the system's own message instead of wiping a user's file.
void create(const std::string& path, const std::string& text) {
    // The 0666 mode is narrowed by the process umask; O_CLOEXEC keeps the descriptor out of child
    // processes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throwOsError(errno, path);
    const char* p = text.data();
    std::size_t left = text.size();
    // write may accept fewer bytes than asked, so the loop advances by n until all is written;
    // EINTR retries without moving.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is saved first because close and unlink may overwrite it.
            const int err = errno;
            ::close(fd);
            ::unlink(path.c_str());
            throwOsError(err, path);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // close can report a deferred write error, so it is handled like a failed write: the partial
    // file is removed before throwing.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(path.c_str());
        throwOsError(err, path);
    }
}

// The label doubles as the reply's key, e.g. {"success": true, "Notes": [...]}.
Json list(AppState& state, const Folder& folder, const char* call) {
    try {
        return Json{{"success", true}, {folder.label, listing(folder)}};
    } catch (const std::exception& e) {
        state.log.failure(call, "listing " + folder.path, e);
        return Json{{"success", false}, {"error", e.what()}};
    }
}

// Argument 0 is the file name and argument 1 the full new content; the lock keeps a save from
// interleaving with another change that holds the same lock.
Json save(AppState& state, const Args& args, const Folder& folder, const char* call) {
    try {
        const std::string path = joined(folder, args.text(0));
        const std::string& content = args.text(1);
        std::lock_guard lock(fileLock(path));
        platform::writeFileAtomically(path, content);
        return Json{{"success", true}};
    } catch (const std::exception& e) {
        // When argument 0 is not a string, its JSON dump names the target in the log instead.
        const std::string target = args[0].is_string() ? args[0].get<std::string>() : args[0].dump();
        state.log.failure(call, "saving " + target + " in " + folder.path, e);
        // The error text sits under the key "w" here, not "error" as in the other calls.
        return Json{{"success", false}, {"w", e.what()}};
    }
}

}  // namespace

}  // namespace wb::notes

namespace wb::calls {

using notes::dictFolder;
using notes::notesFolder;

Json listNotes(AppState& state, const Args&) {
    return notes::list(state, notesFolder(state), "listNotes");
}

Json listDict(AppState& state, const Args&) {
    return notes::list(state, dictFolder(state), "listDict");
}

Json newNote(AppState& state, const Args& args) {
    // Fails at once, before any path is built, when truthy() rejects argument 0.
    if (!truthy(args[0])) return Json{{"success", false}, {"error", "No file name provided"}};
    try {
        const std::string& name = args.text(0);
        const std::string path = notes::joined(notesFolder(state), name);
        // The lock is taken before creating so the new file cannot interleave with a save of the
        // same path.
        std::lock_guard lock(notes::fileLock(path));
        notes::create(path, notes::noteStarterText(name));
        return Json{{"success", true}};
    } catch (const std::exception& e) {
        return Json{{"success", false}, {"error", e.what()}};
    }
}

Json newDict(AppState& state, const Args& args) {
    try {
        const std::string& name = args.text(0);
        const std::string path = notes::joined(dictFolder(state), name);
        std::lock_guard lock(notes::fileLock(path));
        notes::create(path, notes::dictStarterText(name));
        return Json{{"success", true}};
    } catch (const std::exception& e) {
        // Only newDict logs its failure; newNote just replies.
        state.log.log("py", "at newDict", e.what(), true);
        return Json{{"success", false}, {"error", e.what()}};
    }
}

Json saveNote(AppState& state, const Args& args) {
    return notes::save(state, args, notesFolder(state), "saveNote");
}

Json saveDict(AppState& state, const Args& args) {
    return notes::save(state, args, dictFolder(state), "saveDict");
}

}  // namespace wb::calls
