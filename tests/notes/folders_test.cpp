/*
 * Tests the note and dictionary folder calls through the fixture's call table. Each test checks
 * the JSON reply and also the files and the sandbox log left behind. Tests take a snapshot of the
 * folder or the log before a call, so a failing call must leave the disk and, where checked, the
 * log unchanged. Listings are compared against a raw readdir pass, so the expected order is
 * whatever the file system yields.
 */
#include <dirent.h>

#include <set>

#include "notes_fixture.hpp"

namespace wb::test {
namespace {

namespace fs = std::filesystem;

class Folders : public NotesTest {
protected:
    // Deletes every entry of dir, sub-folders included, but keeps dir itself, so a listing test
    // starts from an empty folder that still exists.
    void emptyFolder(const std::string& dir) {
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    }
};

TEST_F(Folders, StarterTextsAreExact) {
    ASSERT_EQ(call("newNote", {"n1"}), (Json{{"success", true}}));
    EXPECT_EQ(readFile(note("n1")),
              "Write anything here then copy it to your many project (anytime, anywhere) by writing\n"
              " notes.bring('n1')");
    ASSERT_EQ(call("newDict", {"d1"}), (Json{{"success", true}}));
    EXPECT_EQ(readFile(dict("d1")),
              "Use the syntax\n"
              "function() | description\n"
              "to make your dictionaries then insert them for example\n"
              "print() | to output\n"
              "then you can use notes.info(d1) to get the dicts");
    // The name goes in as given, whatever it holds.
    ASSERT_EQ(call("newNote", {"it's mine.txt"}), (Json{{"success", true}}));
    const std::string text = readFile(note("it's mine.txt"));
    // Taking the text from the first newline drops the fixed opening sentence, so only the line
    // that embeds the name, apostrophe and all, is compared.
    EXPECT_EQ(text.substr(text.find('\n')), "\n notes.bring('it's mine.txt')");
}

TEST_F(Folders, NewNoteWithoutANameWritesAndLogsNothing) {
    // A set of paths makes the later comparison independent of the order in which the directory is
    // iterated.
    const auto before = std::set<fs::path>(fs::directory_iterator(notesDir()), {});
    const std::string logBefore = sb.logText();
    // Empty text and every non-text JSON kind, including falsy ones like 0 and false, must all get
    // the same refusal.
    for (const Json& name : {Json(""), Json(nullptr), Json(false), Json(0), Json::array(), Json::object()}) {
        SCOPED_TRACE(name.dump());
        EXPECT_EQ(call("newNote", Json::array({name})),
                  (Json{{"success", false}, {"error", "No file name provided"}}));
    }
    // For none of these names may a file have been created or a log line written.
    EXPECT_EQ(std::set<fs::path>(fs::directory_iterator(notesDir()), {}), before);
    EXPECT_EQ(sb.logText(), logBefore);
}

TEST_F(Folders, CreateFailures) {
    // The empty name is the Dict folder itself: the system refuses, and only
    // newDict logs it.
    Json r = call("newDict", {""});
    EXPECT_EQ(r["success"], false);
    // Only a fragment of the system's message is matched, and size 2 means the reply holds just
    // success and error.
    EXPECT_NE(r["error"].get<std::string>().find("Is a directory"), std::string::npos) << r;
    EXPECT_EQ(r.size(), 2u);
    // The log line must embed the exact error text and end with the True marker.
    EXPECT_NE(sb.logText().find(" $py $at newDict  $" + r["error"].get<std::string>() + " $True\n"),
              std::string::npos)
        << sb.logText();

    // A taken name fails instead of wiping the file; newNote logs nothing.
    writeFile(note("mine"), "precious");
    const std::string logBefore = sb.logText();
    // If newNote truncated an existing file, the readFile check below would no longer see
    // "precious".
    r = call("newNote", {"mine"});
    EXPECT_EQ(r["success"], false);
    EXPECT_NE(r["error"].get<std::string>().find("File exists"), std::string::npos) << r;
    EXPECT_EQ(readFile(note("mine")), "precious");
    EXPECT_EQ(sb.logText(), logBefore);
    writeFile(dict("mine"), "precious too");
    // newDict follows the same rule and does not overwrite an existing file.
    EXPECT_EQ(call("newDict", {"mine"})["success"], false);
    EXPECT_EQ(readFile(dict("mine")), "precious too");

    // A missing sub-folder: the system's message.
    r = call("newNote", {"nowhere/n"});
    EXPECT_NE(r["error"].get<std::string>().find("No such file or directory"), std::string::npos) << r;
}

TEST_F(Folders, ListingKeepsTheFileSystemsOrderAndEverything) {
    emptyFolder(dictDir());
    EXPECT_EQ(call("listDict", Json::array()), (Json{{"success", true}, {"Dict", Json::array()}}));

    // These names make sorted order, case order and hidden-file filtering each give a list that
    // differs from the raw directory order.
    for (const char* name : {"zeta", "alpha", ".hidden", "mid dle", "Beta"}) writeFile(dict(name), "x");
    // The sub-folder itself counts as an entry, but its contents are not listed.
    fs::create_directory(dict("sub"));
    writeFile(dict("sub") / "inner", "not listed");

    Json expected = Json::array();
    // Builds the expected listing with readdir so the order is the file system's own, skipping
    // only . and .., with each path being dictDir plus a slash plus the name.
    DIR* d = ::opendir(dictDir().c_str());
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") expected.push_back(Json{{"name", n}, {"path", dictDir() + "/" + n}});
    }
    ::closedir(d);
    // Five files plus the sub-folder give six entries.
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_EQ(call("listDict", Json::array()), (Json{{"success", true}, {"Dict", expected}}));

    // listNotes lists the other folder under its own key.
    emptyFolder(notesDir());
    writeFile(note("only"), "");
    // The Notes folder is listed under the Notes key, and an empty file is still listed.
    EXPECT_EQ(call("listNotes", Json::array()),
              (Json{{"success", true},
                    {"Notes", Json::array({Json{{"name", "only"}, {"path", notesDir() + "/only"}}})}}));
}

TEST_F(Folders, ListingAMissingFolderFailsAndLogs) {
    // Removing the whole Notes folder makes the listing call itself fail.
    fs::remove_all(notesDir());
    const Json r = call("listNotes", Json::array());
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r["success"], false);
    // The error is a fixed prefix followed by the folder path.
    EXPECT_EQ(r["error"], "No such file or directory: " + notesDir());
    const std::string log = sb.logText();
    EXPECT_NE(log.find(" $py $No such file or directory: " + notesDir() + "  $"), std::string::npos) << log;
    EXPECT_NE(log.find("listNotes"), std::string::npos) << log;  // the trace names the call
    // The last seven characters are the length of " $True\n", so this call's entry must be the
    // last one written.
    EXPECT_EQ(log.substr(log.size() - 7), " $True\n");
}

TEST_F(Folders, SavingReplacesTheWholeTextUnchanged) {
    // CR and CRLF endings, empty content and non-ASCII text must come back byte for byte. Because
    // the same name is saved each time, every save replaces the one before.
    for (const std::string content : {"first\r\nsecond\rthird\n", "", "ünïcode ✓"}) {
        ASSERT_EQ(call("saveNote", {"fresh", content}), (Json{{"success", true}}));
        EXPECT_EQ(readFile(note("fresh")), content);
    }
    bool listed = false;
    const Json listing = call("listNotes", Json::array());
    // saveNote creates a file that did not exist, so the name appears in the listing.
    for (const Json& e : listing["Notes"]) listed = listed || e["name"] == "fresh";
    EXPECT_TRUE(listed);

    // The new text is shorter than the old, so a write that did not truncate would leave old bytes
    // at the end.
    writeFile(dict("words"), "old: text\nthat is longer than the new one\n");
    ASSERT_EQ(call("saveDict", {"words", "new: x"}), (Json{{"success", true}}));
    EXPECT_EQ(readFile(dict("words")), "new: x");
}

TEST_F(Folders, SaveFailuresKeepTheFileAndLog) {
    writeFile(dict("keep"), "as it was");
    struct Case {
        const char* call;
        Json args;
        const char* message;
    };
    // The cases are a missing sub-folder, non-text content, the empty name (the folder itself) and
    // a non-text name; each must return a two-key failure and add a log line.
    const Case cases[] = {
        {"saveDict", {"nowhere/d", "x"}, "No such file or directory"},
        {"saveDict", {"keep", 42}, "content must be text"},
        {"saveNote", {"", "x"}, "Is a directory"},
        {"saveNote", {7, "x"}, "name must be text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        const std::string logBefore = sb.logText();
        const Json r = call(c.call, c.args);
        ASSERT_EQ(r.size(), 2u) << r;
        EXPECT_EQ(r["success"], false);
        EXPECT_NE(r["w"].get<std::string>().find(c.message), std::string::npos) << r;
        // Only the log text this call added is examined, found by cutting off the earlier length.
        const std::string added = sb.logText().substr(logBefore.size());
        EXPECT_NE(added.find(" $py $" + r["w"].get<std::string>() + "  $"), std::string::npos) << added;
        EXPECT_EQ(added.substr(added.size() - 7), " $True\n");
    }
    // The non-text content case must have left keep unchanged.
    EXPECT_EQ(readFile(dict("keep")), "as it was");
}

TEST_F(Folders, NamesCannotLeaveTheFolder) {
    // The log file lies just above the Notes folder.
    const std::string logBefore = readFile(sb.state->paths.LFOLDER);
    const std::string outside = sb.work + "/outside";
    // The names are parent-relative names, one that climbs out after entering a sub-folder, an
    // absolute path, and a name with an embedded NUL. The NUL name is built with an explicit
    // length of 7 so the NUL is kept. All three writing calls must refuse each of them.
    const std::string names[] = {"../notes.txt", "a/../../notes.txt", outside, std::string("ok\0../x", 7)};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call("saveNote", Json::array({name, "overwritten"}))["success"], false);
        EXPECT_EQ(call("newNote", Json::array({name}))["success"], false);
        EXPECT_EQ(call("newDict", Json::array({name}))["success"], false);
    }
    EXPECT_FALSE(fs::exists(outside));
    // The NUL name must not have been cut at the NUL and written as ok.
    EXPECT_FALSE(fs::exists(note("ok")));
    // Only the saved prefix is compared, since the refusals may append to the log.
    EXPECT_EQ(readFile(sb.state->paths.LFOLDER).substr(0, logBefore.size()), logBefore);
    // A sub-folder inside stays usable, also when the path wanders within.
    fs::create_directory(note("sub"));
    // This path leaves sub and enters it again without ever leaving the Notes folder, so it is
    // accepted.
    EXPECT_EQ(call("saveNote", {"sub/../sub/n", "in"}), (Json{{"success", true}}));
    EXPECT_EQ(readFile(note("sub") / "n"), "in");
}

}  // namespace
}  // namespace wb::test
