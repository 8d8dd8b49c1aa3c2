/*
 * Exercise the keybind calls "s", "addKey", "deleteKey" and "getKeybinds", plus
 * "getLastWorkspace", through the real call table against files inside a Sandbox. The Keybinds
 * fixture rewrites the keybind file with a compact fixture and reads the file back from disk after
 * each call. Results are compared as compact dumps, so member order is checked along with values.
 * The failure tests compare raw bytes, which proves that a failing call wrote nothing at all. For
 * "s", two arguments replace or merge the whole binding, and a third argument names a single
 * member to set.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/call_error.hpp"
#include "settings/call_rows.hpp"
#include "support/temp_root.hpp"

namespace wb::test {
namespace {

class Keybinds : public ::testing::Test {
protected:
    // Compact, so that a test can tell whether anything was written at all.
    static constexpr const char* kFixture =
        R"({"save":{"keyBind":"Ctrl+s","command":"saveFile"},"run":"F5","last":{"keyBind":"x","command":"y"}})";

    // Declared before table and file, which both read box.state; members are initialised in
    // declaration order.
    Sandbox box;
    CallTable table = storeCalls(*box.state);
    std::string file = box.state->keybindStore.path();

    void SetUp() override { writeFile(file, kFixture); }
    Json call(const char* name, const Json& args) { return table.invoke(name, args); }
    // Parses the file afresh each time, so the checks see what is on disk and not any cached
    // state.
    Json stored() const { return Json::parse(readFile(file)); }
};

TEST_F(Keybinds, SetMergesAndReplacesByTheRules) {
    struct Case {
        const char* what;
        Json args;
        const char* expect;  // the whole object afterwards, compact
    };
    // For an object binding an object value merges member by member, while every other mix
    // replaces the binding in its place; a new name is always appended last.
    const Case cases[] = {
        {"an object merges into an object binding member by member",
         Json::array({"save", {{"keyBind", "Ctrl+S"}, {"extra", 1}}}),
         R"({"save":{"keyBind":"Ctrl+S","command":"saveFile","extra":1},"run":"F5","last":{"keyBind":"x","command":"y"}})"},
        {"a text replaces an object binding in its place", Json::array({"save", "none"}),
         R"({"save":"none","run":"F5","last":{"keyBind":"x","command":"y"}})"},
        {"an object replaces a text binding in its place", Json::array({"run", {{"keyBind", "F6"}}}),
         R"({"save":{"keyBind":"Ctrl+s","command":"saveFile"},"run":{"keyBind":"F6"},"last":{"keyBind":"x","command":"y"}})"},
        {"a new name goes last", Json::array({"new", {{"a", 1}}}),
         R"({"save":{"keyBind":"Ctrl+s","command":"saveFile"},"run":"F5","last":{"keyBind":"x","command":"y"},"new":{"a":1}})"},
        {"subgrp sets one member in place", Json::array({"save", "openFile", "command"}),
         R"({"save":{"keyBind":"Ctrl+s","command":"openFile"},"run":"F5","last":{"keyBind":"x","command":"y"}})"},
        {"subgrp on a text binding turns it into an object of that member",
         Json::array({"run", "go", "command"}),
         R"({"save":{"keyBind":"Ctrl+s","command":"saveFile"},"run":{"command":"go"},"last":{"keyBind":"x","command":"y"}})"},
        {"subgrp on a missing name creates the object last", Json::array({"fresh", "go", "command"}),
         R"({"save":{"keyBind":"Ctrl+s","command":"saveFile"},"run":"F5","last":{"keyBind":"x","command":"y"},"fresh":{"command":"go"}})"},
        {"subgrp with an object value stores it whole, no merge",
         Json::array({"save", {{"a", 1}}, "keyBind"}),
         R"({"save":{"keyBind":{"a":1},"command":"saveFile"},"run":"F5","last":{"keyBind":"x","command":"y"}})"},
    };
    for (const Case& c : cases) {
        // The fixture is restored before each case so the cases do not build on one another.
        writeFile(file, kFixture);
        EXPECT_EQ(call("s", c.args), nullptr) << c.what;
        EXPECT_EQ(stored().dump(), c.expect) << c.what;
    }
}

TEST_F(Keybinds, AddKeyReplacesTheWholeBindingInPlace) {
    // The merge first adds "extra" to save; addKey then drops it, which shows it replaces the
    // binding rather than merging into it.
    call("s", Json::array({"save", {{"extra", true}}}));
    EXPECT_EQ(call("addKey", Json::array({"save", "Alt+s", "saveAll"})), nullptr);
    call("addKey", Json::array({"added", "F9", "build"}));
    EXPECT_EQ(
        stored().dump(),
        R"({"save":{"keyBind":"Alt+s","command":"saveAll"},"run":"F5","last":{"keyBind":"x","command":"y"},)"
        R"("added":{"keyBind":"F9","command":"build"}})");
    // getKeybinds gives back exactly what the file now holds.
    EXPECT_EQ(call("getKeybinds", Json::array()), stored());
}

TEST_F(Keybinds, DeleteKeyRemovesOrFailsWithoutWriting) {
    EXPECT_EQ(call("deleteKey", Json::array({"run"})), nullptr);
    EXPECT_EQ(stored().dump(),
              R"({"save":{"keyBind":"Ctrl+s","command":"saveFile"},"last":{"keyBind":"x","command":"y"}})");

    writeFile(file, kFixture);
    // A name that is not present throws, and the file keeps its compact bytes, so nothing was
    // rewritten.
    EXPECT_THROW(call("deleteKey", Json::array({"missing"})), CallError);
    EXPECT_EQ(readFile(file), kFixture);
}

TEST_F(Keybinds, BrokenOrMissingFileFailsEveryCall) {
    const Json calls[] = {
        Json::array({"getKeybinds", Json::array()}),
        Json::array({"s", Json::array({"a", 1})}),
        Json::array({"addKey", Json::array({"a", "b", "c"})}),
        Json::array({"deleteKey", Json::array({"save"})}),
    };
    // One truncated object and one non-JSON text; every call fails, reads included, and the bytes
    // stay as they were.
    for (const char* content : {"{\"save\": ", "not json"}) {
        writeFile(file, content);
        for (const Json& c : calls) {
            EXPECT_THROW(call(c[0].get<std::string>().c_str(), c[1]), CallError) << c;
            EXPECT_EQ(readFile(file), content) << c;
        }
    }
    std::filesystem::remove(file);
    // With no file, every call fails and none of them creates it.
    for (const Json& c : calls) EXPECT_THROW(call(c[0].get<std::string>().c_str(), c[1]), CallError) << c;
    EXPECT_FALSE(std::filesystem::exists(file));

    // A file that holds no object cannot take member edits.
    writeFile(file, "[1]");
    // "[1]" parses as JSON but is not an object, so the member edit is refused.
    EXPECT_THROW(call("s", Json::array({"a", 1})), CallError);
    EXPECT_EQ(readFile(file), "[1]");
}

TEST_F(Keybinds, OrderSurvivesManyChanges) {
    // Forty edits that only replace existing members; the names keep their first order and save's
    // keyBind ends on the last value written, "19".
    for (int i = 0; i < 20; ++i) {
        call("s", Json::array({"run", i}));
        call("s", Json::array({"save", std::to_string(i), "keyBind"}));
    }
    const Json all = stored();
    Json names = Json::array();
    for (const auto& [name, v] : all.items()) names.push_back(name);
    EXPECT_EQ(names, Json::array({"save", "run", "last"}));
    EXPECT_EQ(stored()["save"].dump(), R"({"keyBind":"19","command":"saveFile"})");
}

TEST(LastWorkspace, GivesTheMemberOrFails) {
    Sandbox box;
    CallTable table = storeCalls(*box.state);
    const std::string file = box.state->infoStore.path();

    // The info file as copied into the sandbox gives null.
    EXPECT_EQ(table.invoke("getLastWorkspace", Json::array()), nullptr);  // as shipped
    writeFile(file, R"({"other":1,"LastWorkspace":"/home/u/proj"})");
    EXPECT_EQ(table.invoke("getLastWorkspace", Json::array()), "/home/u/proj");

    // A missing member, a non-object and truncated JSON each fail the call.
    for (const char* content : {R"({"other":1})", "[]", "{"}) {
        writeFile(file, content);
        EXPECT_THROW(table.invoke("getLastWorkspace", Json::array()), CallError) << content;
    }
    // The call takes no arguments, so passing one fails.
    EXPECT_THROW(table.invoke("getLastWorkspace", Json::array({1})), CallError);
}

}  // namespace
}  // namespace wb::test
