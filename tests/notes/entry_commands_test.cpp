/*
 * Drives the note and dict commands through cmd, each as an array of group, method, file name and
 * values. Each test checks the reply's success code, the YAML left on disk and any new log
 * records. The codes seen are 1 (the file may be rewritten), 2 for an unusable file name, 3 for a
 * failure with an e message, and 4 when no entry or word matches. Unknown group or method names
 * throw CallError instead. Note files hold a YAML list of name/content mappings, and dict files a
 * mapping of word to description.
 */
#include <thread>

#include "app/call_error.hpp"
#include "notes/yaml_data.hpp"
#include "notes_fixture.hpp"

namespace wb::test {
namespace {

namespace fs = std::filesystem;

// newLog keeps a read offset into the sandbox log so each check sees only records added since its
// last call.
class EntryCommands : public NotesTest {
protected:
    // Log records added since the last call of this.
    std::string newLog() {
        // logSeen_ starts at 0, so the first call returns the whole log; the offset expects the
        // log only to grow.
        std::string all = sb.logText();
        std::string added = all.substr(logSeen_);
        logSeen_ = all.size();
        return added;
    }

private:
    std::size_t logSeen_ = 0;
};

// On an empty file, pull and clear find nothing (4) and write nothing, while push starts a list
// with one entry.
TEST_F(EntryCommands, NotesOnAnEmptyFile) {
    writeFile(note("n"), "");
    EXPECT_EQ(cmd({"note", "pull", "n", "first"}), status(4));
    EXPECT_EQ(cmd({"note", "clear", "n", "first"}), status(4));
    EXPECT_EQ(readFile(note("n")), "");

    EXPECT_EQ(cmd({"note", "push", "n", "first", "hello\nworld"}), done());
    EXPECT_EQ(notes::readYaml(readFile(note("n"))),
              Json::array({Json{{"name", "first"}, {"content", "hello\nworld"}}}));
    // pull replies with two arrays, names and then contents, in file order.
    EXPECT_EQ(cmd({"note", "pull", "n", "first"}),
              done(Json::array({"first"}), Json::array({"hello\nworld"})));
    EXPECT_EQ(cmd({"note", "pull", "n", "other"}), status(4));
}

TEST_F(EntryCommands, NotesWithTheSameName) {
    writeFile(note("n"), "");
    ASSERT_EQ(cmd({"note", "push", "n", "dup", "one"}), done());
    ASSERT_EQ(cmd({"note", "push", "n", "solo", Json{{"any", Json::array({1, "value"})}}}), done());
    ASSERT_EQ(cmd({"note", "push", "n", "dup", "two"}), done());

    // Pull gives the whole file, in order, whichever name matched.
    const Json names = Json::array({"dup", "solo", "dup"});
    const Json contents = Json::array({"one", Json{{"any", Json::array({1, "value"})}}, "two"});
    // Any match returns the whole list, not just the matching entry.
    EXPECT_EQ(cmd({"note", "pull", "n", "solo"}), done(names, contents));

    // clear removes only the first entry with the name. The first clear leaves [solo, dup "two"],
    // the second leaves [solo], and the third finds nothing (4).
    EXPECT_EQ(cmd({"note", "clear", "n", "dup"}), done());
    EXPECT_EQ(cmd({"note", "pull", "n", "dup"}),
              done(Json::array({"solo", "dup"}), Json::array({contents[1], "two"})));
    EXPECT_EQ(cmd({"note", "clear", "n", "dup"}), done());
    EXPECT_EQ(cmd({"note", "clear", "n", "dup"}), status(4));
    EXPECT_EQ(cmd({"note", "pull", "n", "solo"}), done(Json::array({"solo"}), Json::array({contents[1]})));
}

TEST_F(EntryCommands, NoteFileStillHoldingItsStarterText) {
    ASSERT_EQ(call("newNote", {"fresh"}), (Json{{"success", true}}));
    const std::string starter = readFile(note("fresh"));
    // Discards the records written by newNote so the next check sees only pull's.
    newLog();

    // The starter file rejects all three methods with 3. Only pull logs, under the HERE: prefix,
    // and the starter text is left unchanged.
    Json r = cmd({"note", "pull", "fresh", "x"});
    ASSERT_EQ(r["success"], 3) << r;
    ASSERT_EQ(r.size(), 2u);
    const std::string message = r["e"].get<std::string>();
    EXPECT_NE(message.find("a single text"), std::string::npos) << message;
    EXPECT_NE(newLog().find(" $py $HJFBDSUFGYKF  $HERE: " + message + " $False\n"), std::string::npos);

    for (const Json& args : {Json{"note", "push", "fresh", "x", "y"}, Json{"note", "clear", "fresh", "x"}}) {
        r = cmd(args);
        EXPECT_EQ(r["success"], 3) << r;
        EXPECT_EQ(newLog(), "");  // only pull logs its failures
    }
    EXPECT_EQ(readFile(note("fresh")), starter);
}

TEST_F(EntryCommands, NoteFilesOfTheWrongShape) {
    struct Case {
        const char* yaml;
        int pull, push, clear;
    };
    // Columns are the codes expected from pull, push and clear. pull rejects every shape here, and
    // push appends to any list. clear walks entries in order: it fails on an entry that is not a
    // mapping, but stops at a match before reaching "- 7". A nameless entry is named null, so "x"
    // is not found.
    const Case cases[] = {
        {"a: 1\n", 3, 3, 3},                            // a mapping
        {"42\n", 3, 3, 3},                              // a number
        {"- just text\n", 3, 1, 3},                     // an entry that is no mapping
        {"- name: x\n", 3, 1, 1},                       // an entry without content
        {"- name: x\n  content: c\n- 7\n", 3, 1, 1},    // clear stops at its match
        {"- content: c\n", 3, 1, 4},                    // no name: named null
        {"- !!python/object:os.system {}\n", 3, 3, 3},  // a tag beyond plain data
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaml);
        const std::pair<Json, int> runs[] = {{Json{"note", "pull", "odd", "x"}, c.pull},
                                             {Json{"note", "push", "odd", "x", "v"}, c.push},
                                             {Json{"note", "clear", "odd", "x"}, c.clear}};
        for (const auto& [args, want] : runs) {
            writeFile(note("odd"), c.yaml);
            EXPECT_EQ(cmd(args)["success"], want) << args;
            // Every case not expected to write must leave the file byte for byte unchanged.
            if (want != 1) {
                EXPECT_EQ(readFile(note("odd")), c.yaml) << args;
            }
        }
    }
    // An entry without a name is removed by clearing the name null.
    writeFile(note("odd"), "- content: c\n- name: k\n  content: d\n");
    // A null name matches the entry that has no name, and clearing it leaves only k.
    EXPECT_EQ(cmd({"note", "clear", "odd", nullptr}), done());
    EXPECT_EQ(cmd({"note", "pull", "odd", "k"}), done(Json::array({"k"}), Json::array({"d"})));
}

TEST_F(EntryCommands, EmptyValuesCountAsEmptyCollections) {
    // An empty file, a bare document marker, null, false, zero, '' and empty lists or mappings all
    // act as empty. pull finds nothing, push starts a fresh collection, and dict pull gives {}.
    for (const char* yaml : {"", "~\n", "null", "false\n", "0\n", "0.0\n", "''\n", "[]\n", "{}\n", "---\n"}) {
        SCOPED_TRACE(yaml);
        writeFile(note("e"), yaml);
        EXPECT_EQ(cmd({"note", "pull", "e", "x"}), status(4));
        EXPECT_EQ(cmd({"note", "push", "e", "x", "v"}), done());
        EXPECT_EQ(cmd({"note", "pull", "e", "x"}), done(Json::array({"x"}), Json::array({"v"})));

        writeFile(dict("e"), yaml);
        EXPECT_EQ(cmd({"dict", "pull", "e"}), done(Json::object()));
        EXPECT_EQ(cmd({"dict", "clear", "e", "w"}), status(4));
        EXPECT_EQ(cmd({"dict", "push", "e", "w", "d"}), done());
        EXPECT_EQ(cmd({"dict", "pull", "e"}), done(Json{{"w", "d"}}));
    }
}

// The dict starter is plain text, so pull returns that string. push fails, and clear reports 3 for
// a word found in the text but 4 for one absent, writing nothing in both cases.
TEST_F(EntryCommands, DictionaryStarterText) {
    ASSERT_EQ(call("newDict", {"words1"}), (Json{{"success", true}}));
    const std::string starter = readFile(dict("words1"));
    EXPECT_EQ(cmd({"dict", "pull", "words1"}),
              done("Use the syntax function() | description to make your dictionaries then insert them for "
                   "example print() | to output then you can use notes.info(words1) to get the dicts"));
    EXPECT_EQ(cmd({"dict", "push", "words1", "print()", "to output"})["success"], 3);
    EXPECT_EQ(cmd({"dict", "clear", "words1", "zebra"}), status(4));
    EXPECT_EQ(cmd({"dict", "clear", "words1", "syntax"})["success"], 3);
    EXPECT_EQ(readFile(dict("words1")), starter);
}

// push overwrites an existing word in place and appends a new one at the end; items() confirms the
// order alpha, beta, gamma.
TEST_F(EntryCommands, DictionaryPushSetsInPlaceOrAppends) {
    writeFile(dict("d"), "alpha: first\nbeta: second\n");
    EXPECT_EQ(cmd({"dict", "push", "d", "alpha", "changed"}), done());
    EXPECT_EQ(cmd({"dict", "push", "d", "gamma", Json::array({"any", "value"})}), done());
    const Json want = {{"alpha", "changed"}, {"beta", "second"}, {"gamma", Json::array({"any", "value"})}};
    const Json got = cmd({"dict", "pull", "d"})["a"];
    EXPECT_EQ(got, want);
    std::vector<std::string> order;
    for (const auto& [k, v] : got.items()) order.push_back(k);
    EXPECT_EQ(order, (std::vector<std::string>{"alpha", "beta", "gamma"}));
    // A word that is not text reports 3 rather than being stored.
    EXPECT_EQ(cmd({"dict", "push", "d", 5, "x"})["success"], 3);  // a word is text
}

// clear sets the value to "" rather than removing the word. A value already "", an absent word and
// a non-text word all report 4, while null and 0 count as clearable.
TEST_F(EntryCommands, DictionaryClear) {
    writeFile(dict("d"), "empty: ''\nnothing: null\nfull: text\nzero: 0\n");
    EXPECT_EQ(cmd({"dict", "clear", "d", "empty"}), status(4));
    EXPECT_EQ(cmd({"dict", "clear", "d", "missing"}), status(4));
    EXPECT_EQ(cmd({"dict", "clear", "d", 5}), status(4));
    const std::string untouched = readFile(dict("d"));
    EXPECT_EQ(untouched, "empty: ''\nnothing: null\nfull: text\nzero: 0\n");
    for (const char* word : {"nothing", "full", "zero"}) EXPECT_EQ(cmd({"dict", "clear", "d", word}), done());
    EXPECT_EQ(cmd({"dict", "pull", "d"})["a"],
              (Json{{"empty", ""}, {"nothing", ""}, {"full", ""}, {"zero", ""}}));
    EXPECT_EQ(cmd({"dict", "clear", "d", "full"}), status(4));
}

TEST_F(EntryCommands, DictionaryFilesOfAnotherShape) {
    struct Case {
        const char* yaml;
        Json value;  // what pull passes on
        const char* present;
        const char* absent;
    };
    const Case cases[] = {
        {"- red\n- green\n", Json::array({"red", "green"}), "red", "gre"},
        {"a plain sentence\n", "a plain sentence", "sent", "word"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaml);
        writeFile(dict("odd"), c.yaml);
        EXPECT_EQ(cmd({"dict", "pull", "odd"}), done(c.value));
        EXPECT_EQ(cmd({"dict", "push", "odd", "w", "d"})["success"], 3);
        EXPECT_EQ(cmd({"dict", "clear", "odd", c.present})["success"], 3);
        EXPECT_EQ(cmd({"dict", "clear", "odd", c.absent}), status(4));
        EXPECT_EQ(readFile(dict("odd")), c.yaml);
    }
    writeFile(dict("odd"), "12\n");
    EXPECT_EQ(cmd({"dict", "pull", "odd"}), done(12));
    EXPECT_EQ(cmd({"dict", "clear", "odd", "1"})["success"], 3);
}

// clearAll truncates the file to zero bytes but keeps it, and delete removes it, the same for both
// groups.
TEST_F(EntryCommands, ClearAllAndDelete) {
    for (const char* group : {"note", "dict"}) {
        SCOPED_TRACE(group);
        const fs::path file = std::string(group) == "note" ? note("f") : dict("f");
        writeFile(file, "- name: a\n  content: b\n");
        EXPECT_EQ(cmd({group, "clearAll", "f"}), done());
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(fs::file_size(file), 0u);
        EXPECT_EQ(cmd({group, "delete", "f"}), done());
        EXPECT_FALSE(fs::exists(file));
    }
    // clearAll never reads the YAML, so even a broken file can be emptied.
    writeFile(note("broken"), "a: [\n");
    // The emptied broken file then reads as an empty collection, so pull finds nothing.
    EXPECT_EQ(cmd({"note", "clearAll", "broken"}), done());
    EXPECT_EQ(cmd({"note", "pull", "broken", "a"}), status(4));
}

// A missing name, a directory, a path out of the folder and "sub/.." all give 2 for every
// operation, and nothing is created or changed.
TEST_F(EntryCommands, NoSuchFileCreatesNothing) {
    fs::create_directory(note("sub"));
    fs::create_directory(dict("sub"));
    writeFile(fs::path(sb.root) / "beside", "- name: a\n  content: b\n");
    const Json ops[] = {
        {"note", "pull", "F", "a"},      {"note", "push", "F", "a", "b"}, {"note", "clear", "F", "a"},
        {"note", "delete", "F"},         {"note", "clearAll", "F"},       {"dict", "pull", "F"},
        {"dict", "push", "F", "a", "b"}, {"dict", "clear", "F", "a"},     {"dict", "clearAll", "F"},
        {"dict", "delete", "F"},
    };
    for (const char* name : {"missing", "sub", "../beside", "sub/.."}) {
        for (Json op : ops) {
            op[2] = name;
            SCOPED_TRACE(op.dump());
            EXPECT_EQ(cmd(op), status(2));
        }
    }
    EXPECT_FALSE(fs::exists(note("missing")));
    EXPECT_FALSE(fs::exists(dict("missing")));
    EXPECT_TRUE(fs::is_directory(note("sub")));
    EXPECT_EQ(readFile(fs::path(sb.root) / "beside"), "- name: a\n  content: b\n");
    // A file name that is not text is a failure, not a missing file.
    EXPECT_EQ(cmd({"note", "pull", 5, "a"})["success"], 3);
    // A non-text file name reports 3, not 2.
    EXPECT_EQ(cmd({"dict", "delete", Json::array()})["success"], 3);
}

// A wrong argument count, including an extra one for clossApp, reports 3 with an e message
// containing "given", logged under dywrwm. Names are matched exactly and case-sensitively, and
// unknown ones throw CallError without logging.
TEST_F(EntryCommands, DispatcherArityAndNames) {
    writeFile(note("n"), "");
    newLog();
    const Json wrongCounts[] = {
        {"note", "pull", "n"},
        {"note", "push", "n", "a"},
        {"note", "delete", "n", "extra"},
        {"dict", "push", "n", "a", "b", "c"},
        {"sys", "clossApp", "now"},
    };
    for (const Json& args : wrongCounts) {
        SCOPED_TRACE(args.dump());
        const Json r = cmd(args);
        ASSERT_EQ(r.size(), 2u) << r;
        EXPECT_EQ(r["success"], 3);
        const std::string message = r["e"].get<std::string>();
        EXPECT_NE(message.find("given"), std::string::npos) << message;
        EXPECT_NE(newLog().find(" $py $dywrwm  $" + message + " $False\n"), std::string::npos);
    }
    EXPECT_EQ(readFile(note("n")), "");
    // clossApp with an extra argument fails on its count, so no page is closed.
    EXPECT_EQ(sb.page.count(), 0u);  // clossApp with an argument closes nothing

    const Json unknown[] = {
        {"notes", "pull", "n", "a"}, {"Note", "pull", "n", "a"},
        {"note", "Pull", "n", "a"},  {"sys", "close"},
        {"dict", "clossApp"},        {5, "pull", "n", "a"},
        {"note", nullptr, "n", "a"},
    };
    for (const Json& args : unknown) {
        SCOPED_TRACE(args.dump());
        EXPECT_THROW(cmd(args), CallError);
    }
    EXPECT_THROW(cmd({"note"}), CallError);  // not even a method
    EXPECT_EQ(newLog(), "");
}

// Four threads each push 25 distinct ids to one note and one dict, 100 each in total. Any lost
// update between the read and the write of a concurrent push would make the final count short.
TEST_F(EntryCommands, ConcurrentPushesLoseNothing) {
    writeFile(note("busy"), "");
    writeFile(dict("busy"), "");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 25; ++i) {
                const std::string id = std::to_string(t) + "-" + std::to_string(i);
                cmd({"note", "push", "busy", id, i});
                cmd({"dict", "push", "busy", id, i});
            }
        });
    }
    for (auto& th : threads) th.join();
    // pull of any existing name returns every entry, so the size counts the whole list.
    EXPECT_EQ(cmd({"note", "pull", "busy", "0-0"})["a"].size(), 100u);
    EXPECT_EQ(cmd({"dict", "pull", "busy"})["a"].size(), 100u);
}

}  // namespace
}  // namespace wb::test
