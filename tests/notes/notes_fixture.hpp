/*
 * Gives note tests a sandboxed root and the call table the application exposes, with helpers to
 * invoke calls by name and to build paths in the Notes and Dict folders. done and status build the
 * reply shapes that idecmds results are compared against.
 */
#pragma once

// The note and dictionary calls bound as the real table binds them, on a
// sandboxed resource root.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/calls.hpp"
#include "notes/entry_commands.hpp"
#include "notes/folders.hpp"
#include "support/temp_root.hpp"

namespace wb::test {

class NotesTest : public ::testing::Test {
protected:
    Json call(const std::string& name, Json args) { return table.invoke(name, args); }
    Json cmd(Json args) { return table.invoke("idecmds", args); }

    std::filesystem::path note(const std::string& name) const {
        return std::filesystem::path(notesDir()) / name;
    }
    std::filesystem::path dict(const std::string& name) const {
        return std::filesystem::path(dictDir()) / name;
    }
    const std::string& notesDir() const { return sb.state->paths.NFOLDER; }
    const std::string& dictDir() const { return sb.state->paths.DFOLDER; }

    // sb is declared before table, so the sandbox state exists when exposedCalls binds to it in
    // the initializer.
    Sandbox sb;
    CallTable table = exposedCalls(*sb.state);
};

inline Json done(Json a = "", Json b = nullptr) {
    return Json{{"success", 1}, {"a", a}, {"b", b}};
}
inline Json status(int code) {
    return Json{{"success", code}};
}

}  // namespace wb::test
