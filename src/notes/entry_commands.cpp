// The entry commands behind idecmds. Each reads its file afresh, and a change
// is written back whole, atomically, before the command answers.
#include "notes/entry_commands.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

#include "app/call_error.hpp"
#include "notes/note_files.hpp"
#include "notes/yaml_data.hpp"
#include "platform/atomic_file.hpp"

namespace wb::notes {

namespace {

// These numbers are the "success" values of every idecmds reply.
enum Status { kDone = 1, kNoSuchFile = 2, kFailed = 3, kNothingToDo = 4 };

// a and b are sent only with kDone, error only with kFailed.
struct Outcome {
    int status;
    Json a = nullptr;
    Json b = nullptr;
    std::string error;
};

// The defaults give a reply of a as empty text and b as null, as the push, clear and file commands
// answer.
Outcome done(Json a = "", Json b = nullptr) {
    return {kDone, std::move(a), std::move(b), {}};
}
Outcome only(Status status) {
    return {status, nullptr, nullptr, {}};
}

// A failure inside an entry command: the file is left as it was.
class EntryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Values = std::vector<Json>;

enum class Kind { Note, Dict };

// Any type not listed, including every number type, is called a number.
std::string describe(const Json& v) {
    switch (v.type()) {
        case Json::value_t::string: return "a single text";
        case Json::value_t::array: return "a list";
        case Json::value_t::object: return "a mapping";
        case Json::value_t::boolean: return "true or false";
        case Json::value_t::null: return "nothing";
        default: return "a number";
    }
}

// The file an entry command works on; nothing when the name is not an
// existing regular file in the group's folder.
std::optional<std::string> existingFile(AppState& state, Kind kind, const Json& file) {
    // Thrown inside onFile's try, so a name that is not text ends as status 3, not 2.
    if (!file.is_string()) throw EntryError("the file name must be text, not " + describe(file));
    const std::string& folder = kind == Kind::Note ? state.paths.NFOLDER : state.paths.DFOLDER;
    std::optional<std::string> path = pathInFolder(folder, file.get_ref<const std::string&>());
    if (!path) return std::nullopt;
    struct stat st {};
    // stat follows links; a missing path, a folder or any other non-regular file counts as no such
    // file.
    if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return path;
}

// The loading rule: one document of plain data, with every empty value read
// as the group's empty collection.
Json load(const std::string& path, Kind kind) {
    Json v = readYaml(platform::readWholeFile(path));
    // Any other value comes back whatever its shape; callers check the shape through noteList or
    // wordMap.
    if (!truthy(v)) return kind == Kind::Note ? Json::array() : Json::object();
    return v;
}

void store(const std::string& path, const Json& v) {
    platform::writeFileAtomically(path, writeYaml(v));
}

// Returns its argument unchanged; callers use it only as a shape check that throws.
const Json& noteList(const Json& v) {
    if (!v.is_array()) throw EntryError("the note file holds " + describe(v) + ", not a list of notes");
    return v;
}

const Json& wordMap(const Json& v) {
    if (!v.is_object())
        throw EntryError("the dictionary file holds " + describe(v) + ", not words with descriptions");
    return v;
}

// Runs an operation on an existing file: status 2 when there is none, and
// status 3 for any failure, with the file unchanged up to its writing step.
template <class Body>
Outcome onFile(AppState& state, Kind kind, const Json& file, bool changes, Body body) {
    try {
        std::optional<std::string> path = existingFile(state, kind, file);
        if (!path) return only(kNoSuchFile);
        if (!changes) return body(*path);
        std::lock_guard lock(fileLock(*path));
        return body(*path);
    } catch (const std::exception& e) {
        return {kFailed, nullptr, nullptr, e.what()};
    }
}

Outcome notePull(AppState& state, const Values& v) {
    // v[0] is the file and v[1] the note name; when the name is present, every name and content
    // comes back as two lists in file order. Example: notes a:x and b:y, asking for "b" gives a
    // ["a","b"] and b ["x","y"]; asking for "c" gives status 4.
    Outcome out = onFile(state, Kind::Note, v[0], false, [&](const std::string& path) -> Outcome {
        const Json notes = load(path, Kind::Note);
        Json names = Json::array(), contents = Json::array();
        bool found = false;
        for (const Json& entry : noteList(notes)) {
            if (!entry.is_object() || !entry.contains("name") || !entry.contains("content"))
                throw EntryError("note " + std::to_string(names.size() + 1) +
                                 " is not a mapping with a name and a content");
            if (entry["name"] == v[1]) found = true;
            names.push_back(entry["name"]);
            contents.push_back(entry["content"]);
        }
        if (!found) return only(kNothingToDo);
        return done(std::move(names), std::move(contents));
    });
    // Among the entry commands only pull logs its failures.
    if (out.status == kFailed) state.log.log("py", "HJFBDSUFGYKF", "HERE: " + out.error, false);
    return out;
}

Outcome notePush(AppState& state, const Values& v) {
    return onFile(state, Kind::Note, v[0], true, [&](const std::string& path) -> Outcome {
        Json notes = load(path, Kind::Note);
        noteList(notes);
        // The note is appended even when the name already exists, so one file can hold several
        // notes of the same name.
        notes.push_back(Json{{"name", v[1]}, {"content", v[2]}});
        store(path, notes);
        return done();
    });
}

Outcome noteClear(AppState& state, const Values& v) {
    return onFile(state, Kind::Note, v[0], true, [&](const std::string& path) -> Outcome {
        Json notes = load(path, Kind::Note);
        noteList(notes);
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const Json& entry = notes[i];
            if (!entry.is_object()) throw EntryError("note " + std::to_string(i + 1) + " is not a mapping");
            // An entry without a name compares as null, so clearing with a null name removes the
            // first nameless note.
            const Json name = entry.contains("name") ? entry["name"] : Json(nullptr);
            if (name == v[1]) {
                // Only the first matching note goes; later ones with the same name stay, and the
                // entries after it are not checked for shape.
                notes.erase(i);
                store(path, notes);
                return done();
            }
        }
        return only(kNothingToDo);
    });
}

Outcome removeFile(AppState& state, Kind kind, const Values& v) {
    return onFile(state, kind, v[0], true, [&](const std::string& path) -> Outcome {
        if (::unlink(path.c_str()) != 0) throwOsError(errno, path);
        return done();
    });
}

Outcome emptyFile(AppState& state, Kind kind, const Values& v) {
    return onFile(state, kind, v[0], true, [&](const std::string& path) -> Outcome {
        // Truncating keeps the file, so later commands still find it, now with no content.
        if (::truncate(path.c_str(), 0) != 0) throwOsError(errno, path);
        return done();
    });
}

Outcome noteDelete(AppState& state, const Values& v) {
    return removeFile(state, Kind::Note, v);
}
Outcome noteClearAll(AppState& state, const Values& v) {
    return emptyFile(state, Kind::Note, v);
}
Outcome dictDelete(AppState& state, const Values& v) {
    return removeFile(state, Kind::Dict, v);
}
Outcome dictClearAll(AppState& state, const Values& v) {
    return emptyFile(state, Kind::Dict, v);
}

Outcome dictPull(AppState& state, const Values& v) {
    return onFile(state, Kind::Dict, v[0], false,
                  [&](const std::string& path) -> Outcome { return done(load(path, Kind::Dict)); });
}

Outcome dictPush(AppState& state, const Values& v) {
    return onFile(state, Kind::Dict, v[0], true, [&](const std::string& path) -> Outcome {
        Json words = load(path, Kind::Dict);
        wordMap(words);
        if (!v[1].is_string()) throw EntryError("the word must be text, not " + describe(v[1]));
        // An existing word is overwritten; the description v[2] may be any JSON value.
        words[v[1].get<std::string>()] = v[2];
        store(path, words);
        return done();
    });
}

Outcome dictClear(AppState& state, const Values& v) {
    return onFile(state, Kind::Dict, v[0], true, [&](const std::string& path) -> Outcome {
        Json words = load(path, Kind::Dict);
        const Json& word = v[1];
        if (words.is_object()) {
            if (!word.is_string()) return only(kNothingToDo);
            auto it = words.find(word.get<std::string>());
            if (it == words.end() || (it->is_string() && it->get_ref<const std::string&>().empty()))
                return only(kNothingToDo);
            *it = "";
            store(path, words);
            return done();
        }
        // A file of another shape: the missing mapping only matters when the
        // word is found in it, since then its description would be read.
        bool member = false;
        if (words.is_string()) {
            if (!word.is_string()) throw EntryError("the word must be text, not " + describe(word));
            // For text the test is a substring match: file text "hello world" with word "world"
            // fails with the shape error, while "xyz" gives status 4.
            member = words.get_ref<const std::string&>().find(word.get<std::string>()) != std::string::npos;
        } else if (words.is_array()) {
            for (const Json& item : words) member = member || item == word;
        } else {
            // Any other shape counts as holding the word, so it always fails with the shape error.
            member = true;
        }
        if (!member) return only(kNothingToDo);
        throw EntryError("the dictionary file holds " + describe(words) + ", not words with descriptions");
    });
}

// Not run through onFile, so a missing endProcess raises a CallError out of idecmds instead of a
// status 3 reply; the page, when present, is told to close first, and this thread never returns.
[[noreturn]] void closeApp(AppState& state) {
    if (!state.endProcess) throw CallError("this process cannot be ended from here");
    if (state.page) state.page->callback("closewindow", Json::array());
    state.endProcess();
    // The process is on its way out; a reply would only race the end.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

Outcome sysClossApp(AppState& state, const Values&) {
    closeApp(state);
}

// arity counts the values after the group and command names.
struct Operation {
    std::string_view name;
    std::size_t arity;
    Outcome (*run)(AppState&, const Values&);
};

struct Group {
    std::string_view name;
    std::vector<Operation> operations;
};

const std::vector<Group>& groups() {
    static const std::vector<Group> table = {
        {"note",
         {{"pull", 2, notePull},
          {"push", 3, notePush},
          {"clear", 2, noteClear},
          {"delete", 1, noteDelete},
          {"clearAll", 1, noteClearAll}}},
        {"dict",
         {{"pull", 1, dictPull},
          {"push", 3, dictPush},
          {"clear", 2, dictClear},
          {"clearAll", 1, dictClearAll},
          {"delete", 1, dictDelete}}},
        {"sys", {{"clossApp", 0, sysClossApp}}},
    };
    return table;
}

const std::string& nameText(const Json& v, const char* what) {
    if (!v.is_string())
        throw CallError(std::string("idecmds: the ") + what + " must be text, not " + v.dump());
    return v.get_ref<const std::string&>();
}

// The first group with the given name decides, and an unknown group or command raises a CallError
// out of idecmds.
const Operation& lookUp(const Json& inner, const Json& method) {
    const std::string& g = nameText(inner, "command group");
    const std::string& m = nameText(method, "command name");
    for (const Group& group : groups()) {
        if (group.name != g) continue;
        for (const Operation& op : group.operations)
            if (op.name == m) return op;
        throw CallError("idecmds: no command \"" + m + "\" in group \"" + g + "\"");
    }
    throw CallError("idecmds: no command group \"" + g + "\"");
}

Json reply(const Outcome& out) {
    switch (out.status) {
        case kDone: return Json{{"success", kDone}, {"a", out.a}, {"b", out.b}};
        case kFailed: return Json{{"success", kFailed}, {"e", out.error}};
        default: return Json{{"success", out.status}};
    }
}

}  // namespace

}  // namespace wb::notes

namespace wb::calls {

Json idecmds(AppState& state, const Args& args) {
    using namespace notes;
    // args[0] names the group and args[1] the command; everything after them goes to the
    // operation.
    const Operation& op = lookUp(args[0], args[1]);
    const std::vector<Json> rest(args.all().begin() + 2, args.all().end());
    if (rest.size() != op.arity) {
        // Example: note push given two values instead of three answers status 3 with "note push
        // takes 3 argument(s), 2 given" rather than throwing; the get is sound because lookUp has
        // already required text.
        const std::string message = args[0].get<std::string>() + " " + std::string(op.name) + " takes " +
                                    std::to_string(op.arity) + " argument(s), " +
                                    std::to_string(rest.size()) + " given";
        state.log.log("py", "dywrwm", message, false);
        return Json{{"success", kFailed}, {"e", message}};
    }
    return reply(op.run(state, rest));
}

}  // namespace wb::calls
