// The note calls as the page reaches them: the real binary over a WebSocket.
#include <gtest/gtest.h>

#include <filesystem>

#include "notes/yaml_data.hpp"
#include "support/backend.hpp"

namespace wb::test {
namespace {

TEST(NotesThroughTheBinary, EntryRoadTrip) {
    // Starts the real backend, and the Client reaches it through the same channel the page uses.
    Backend app;
    Client page(app);
    ASSERT_EQ(page.call("newNote", {"trip"}), (Json{{"success", true}}));
    // Empties the note so it holds no starter text before entries are pushed.
    ASSERT_EQ(page.call("saveNote", {"trip", ""}), (Json{{"success", true}}));
    // The tags mix a YAML boolean word, a hex-looking text and null, so pull must give them back
    // as texts and null rather than retyped.
    const Json content = {{"code", "x = 1\nprint(x)\n"}, {"tags", Json::array({"yes", "0x10", nullptr})}};
    EXPECT_EQ(page.call("idecmds", {"note", "push", "trip", "snippet", content})["success"], 1);
    // pull returns entry names under a and contents under b as parallel arrays.
    EXPECT_EQ(page.call("idecmds", {"note", "pull", "trip", "snippet"}),
              (Json{{"success", 1}, {"a", Json::array({"snippet"})}, {"b", Json::array({content})}}));
    bool listed = false;
    const Json notes = page.call("listNotes");
    for (const Json& e : notes["Notes"])
        listed = listed || e == Json{{"name", "trip"}, {"path", (app.root() / "Notes" / "trip").string()}};
    EXPECT_TRUE(listed) << notes;
    // The group name "notes" is not accepted, and this surfaces as a thrown CallFailed rather than
    // a status reply.
    EXPECT_THROW(page.call("idecmds", {"notes", "pull", "trip", "x"}), CallFailed);
}

TEST(NotesThroughTheBinary, ClossAppClosesTheWindowThenEnds) {
    Backend app;
    Client page(app);
    // With an argument it is a wrong call, and the backend goes on.
    const Json refused = page.call("idecmds", {"sys", "clossApp", "now"});
    EXPECT_EQ(refused["success"], 3);
    EXPECT_EQ(page.call("listDict")["success"], true);
    EXPECT_TRUE(page.callbacks("closewindow").empty());

    // send does not wait for a reply, because none comes: the backend emits closewindow with no
    // arguments and then exits with status 0.
    const auto id = page.send("idecmds", {"sys", "clossApp"});
    const auto closing = page.waitCallbacks("closewindow", 1);
    EXPECT_EQ(closing.at(0), Json::array());
    EXPECT_EQ(app.waitExit(std::chrono::seconds(10)), std::optional<int>(0));
    EXPECT_ANY_THROW(page.wait(id, std::chrono::seconds(1)));  // no reply
}

TEST(ShippedExamples, ReadInTheirGroupsShapes) {
    namespace fs = std::filesystem;
    // Every shipped note and dictionary must parse to its expected shape, and writeYaml must
    // reproduce it byte for byte, which keeps the files in the writer's own layout.
    const fs::path root = WB_SOURCE_DIR "/resources";
    int seen = 0;
    for (const auto& e : fs::directory_iterator(root / "Notes")) {
        SCOPED_TRACE(e.path().string());
        const std::string text = readFile(e.path());
        const Json v = notes::readYaml(text);
        ASSERT_TRUE(v.is_array() && !v.empty());
        for (const Json& entry : v)
            EXPECT_TRUE(entry.is_object() && entry.contains("name") && entry.contains("content"));
        EXPECT_EQ(notes::writeYaml(v), text);  // written as push would write it
        ++seen;
    }
    for (const auto& e : fs::directory_iterator(root / "Dict")) {
        SCOPED_TRACE(e.path().string());
        const std::string text = readFile(e.path());
        const Json v = notes::readYaml(text);
        ASSERT_TRUE(v.is_object() && !v.empty());
        for (const auto& [word, description] : v.items()) EXPECT_TRUE(description.is_string()) << word;
        EXPECT_EQ(notes::writeYaml(v), text);
        ++seen;
    }
    // At least two files must have been checked, so empty folders cannot pass without testing
    // anything.
    EXPECT_GE(seen, 2);
}

}  // namespace
}  // namespace wb::test
