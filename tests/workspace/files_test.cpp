// The file calls against real folders in a sandboxed resource root.
#include "workspace/files.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "app/call_error.hpp"
#include "app/calls.hpp"
#include "support/temp_root.hpp"

namespace wb {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// Builds the table of calls exposed for this state; the tests reach each file call by name through
// it.
CallTable fileCalls(AppState& state) {
    return exposedCalls(state);
}

// The whole reply of a call that succeeds with nothing more to return.
Json ok() {
    return Json{{"success", true}};
}

// The failure text expected for a missing path: the C library message for ENOENT, then ": ", then
// the path. The other errno cases below are built the same way.
std::string noEntry(const std::string& path) {
    return std::strerror(ENOENT) + std::string(": ") + path;
}

// Each test gets a fresh sandbox. w is its work folder, and at joins a relative name to it with
// one "/".
class Files : public ::testing::Test {
protected:
    test::Sandbox box;
    // Declared after box, so the sandbox and its state exist when the table is built from them.
    CallTable table = fileCalls(*box.state);
    std::string w = box.work;

    Json call(const char* name, Json args) { return table.invoke(name, args); }
    std::string at(const std::string& rel) const { return w + "/" + rel; }
};

// Both CRLF and a lone CR become LF. readFile also reports the language, taken from the extension
// whatever its case, while loadFile returns the content alone.
TEST_F(Files, ReadsGiveLfLineEndsAndTheLanguage) {
    writeFile(at("main.PY"), "a = 1\r\nb = 2\rc = 3\n");
    Json read = call("readFile", {at("main.PY"), "main.PY"});
    EXPECT_EQ(read, (Json{{"success", true}, {"content", "a = 1\nb = 2\nc = 3\n"}, {"language", "python"}}));
    EXPECT_EQ(call("loadFile", {at("main.PY")}),
              (Json{{"success", true}, {"content", "a = 1\nb = 2\nc = 3\n"}}));
    // The second argument is taken and ignored, whatever it holds.
    EXPECT_EQ(call("readFile", {at("main.PY"), nullptr})["language"], "python");
}

// readFile writes three numbered lines: a fixed marker "here", the content after line-end
// conversion, and the language under "extension", here "text" for .md.
TEST_F(Files, ReadFileCopiesTheTextIntoTheLogInOrder) {
    writeFile(at("note.md"), "two\r\nlines");
    call("readFile", {at("note.md"), "note.md"});
    EXPECT_EQ(box.logText(),
              " $1 $py $  $here $False\n"
              " $2 $py $  $two\nlines $False\n"
              " $3 $py $extension  $text $False\n");
}

// Two reply keys are in use for the same failure: readFile and listFiles put the message under
// "error", while loadFile and deleteFile put it under "message".
TEST_F(Files, MissingFileFailsUnderEachCallsKeyAndIsLogged) {
    const std::string missing = at("gone.txt");
    struct Case {
        const char* call;
        Json args;
        const char* key;
    };
    const Case cases[] = {
        {"readFile", {missing, "gone.txt"}, "error"},
        {"loadFile", {missing}, "message"},
        {"deleteFile", {missing}, "message"},
        {"listFiles", {missing}, "error"},
    };
    for (const Case& c : cases) {
        // Logging is turned on and the log file at LFOLDER is removed before each call, so logText
        // then holds only that call's lines.
        box.setLogSetting("on");
        fs::remove(box.state->paths.LFOLDER);
        Json reply = call(c.call, c.args);
        EXPECT_EQ(reply, (Json{{"success", false}, {c.key, noEntry(missing)}})) << c.call;
        std::string log = box.logText();
        // Whatever comes before it, the line carries the failure message as its value.
        EXPECT_TRUE(log.starts_with(" $") &&
                    log.find(" $py $" + noEntry(missing) + "  $") != std::string::npos)
            << c.call << ": " << log;
        // A failure line ends in True; the other lines seen in these tests end in False.
        EXPECT_TRUE(log.ends_with(" $True\n")) << c.call << ": " << log;
    }
}

// Bytes that are not valid UTF-8 fail the read, and the error names the path.
TEST_F(Files, TextThatIsNotUtf8IsRefused) {
    writeFile(at("bin.dat"), "ok\xFFno");
    Json reply = call("readFile", {at("bin.dat"), "bin.dat"});
    EXPECT_EQ(reply["success"], false);
    EXPECT_NE(reply["error"].get<std::string>().find(at("bin.dat")), std::string::npos);
    // Nothing of the undecodable text reached the log.
    EXPECT_EQ(box.logText().find("here"), std::string::npos);

    // A folder cannot be loaded as a file either.
    fs::create_directory(at("folder"));
    EXPECT_EQ(call("loadFile", {at("folder")})["success"], false);
}

// The content is written byte for byte: CR and CRLF stay, non-ASCII bytes stay, and no final line
// end is added.
TEST_F(Files, SaveWritesTheTextUnchanged) {
    const std::string text = "x\r\ny\rz \xE2\x82\xAC";  // no line end added, none converted
    // saveFile takes the text first and the path second.
    EXPECT_EQ(call("saveFile", {text, at("new.txt")}), ok());
    EXPECT_EQ(readFile(at("new.txt")), text);

    // Through a link the target takes the text; the link and the bits stay.
    writeFile(at("real.sh"), "old");
    // Mode 0750 is set so the test can see that the save keeps the target's permission bits.
    fs::permissions(at("real.sh"), fs::perms(0750));
    fs::create_symlink(at("real.sh"), at("alias.sh"));
    EXPECT_EQ(call("saveFile", {"new", at("alias.sh")})["success"], true);
    EXPECT_TRUE(fs::is_symlink(at("alias.sh")));
    EXPECT_EQ(readFile(at("real.sh")), "new");
    EXPECT_EQ(fs::status(at("real.sh")).permissions(), fs::perms(0750));

    EXPECT_EQ(box.logText(), "");  // success logs nothing
}

TEST_F(Files, SaveNeverCreatesFoldersOrEmptiesOnRefusal) {
    // A save into a folder that does not exist fails with ENOENT.
    Json reply = call("saveFile", {"text", at("nowhere/a.txt")});
    EXPECT_EQ(reply["success"], false);
    EXPECT_NE(reply["message"].get<std::string>().find(std::strerror(ENOENT)), std::string::npos);
    EXPECT_FALSE(fs::exists(at("nowhere")));

    writeFile(at("keep.txt"), "precious");
    // Text that is not a string throws CallError, and the file keeps its old content.
    EXPECT_THROW(call("saveFile", {42, at("keep.txt")}), CallError);
    EXPECT_THROW(call("saveFile", {nullptr, at("keep.txt")}), CallError);
    EXPECT_EQ(readFile(at("keep.txt")), "precious");

    EXPECT_EQ(call("saveFile", {"x", w})["success"], false);  // a folder is no file
}

// A small file system that a write overflows part-way.
class FullDisk : public Files {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
        fs::create_directory(mnt);
        if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        mounted = true;
    }
    void TearDown() override {
        if (mounted) ::umount2(mnt.c_str(), MNT_DETACH);
    }
    // Built with at, which works here because the base fixture's members are initialised first.
    std::string mnt = at("mnt");
    bool mounted = false;
};

TEST_F(FullDisk, SaveKeepsTheOldContent) {
    const std::string file = mnt + "/code.py";
    writeFile(file, "print('old')\n");
    // 256 KiB cannot fit in the 64 KiB file system, so the write runs out of space part-way.
    Json reply = call("saveFile", {std::string(256 * 1024, 'x'), file});
    EXPECT_EQ(reply["success"], false);
    EXPECT_EQ(reply["message"], std::strerror(ENOSPC) + std::string(": ") + file);
    // The old text survives the failed save.
    EXPECT_EQ(readFile(file), "print('old')\n");
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(mnt)) left.insert(e.path().filename().string());
    EXPECT_EQ(left, std::set<std::string>{"code.py"});  // no temporary file stays behind
    // Once there is room again, the same call goes through.
    EXPECT_EQ(call("saveFile", {"print('new')\n", file})["success"], true);
    EXPECT_EQ(readFile(file), "print('new')\n");
}

// Even with no entries the listing writes its "sent dicts" line, with "[]" as the value.
TEST_F(Files, ListingAnEmptyFolderStillLogs) {
    fs::create_directory(at("empty"));
    EXPECT_EQ(call("listFiles", {at("empty")}), (Json{{"success", true}, {"files", Json::array()}}));
    EXPECT_EQ(box.logText(), " $1 $py $sent dicts  $[] $False\n");
}

// A path that is a file fails with ENOTDIR rather than being listed.
TEST_F(Files, ListingAFileFails) {
    writeFile(at("plain.txt"), "");
    EXPECT_EQ(
        call("listFiles", {at("plain.txt")}),
        (Json{{"success", false}, {"error", std::strerror(ENOTDIR) + std::string(": ") + at("plain.txt")}}));
}

// Each entry is typed by what it finally points to: a link to a folder is "folder" and a link to a
// file is "file". Anything that is not a regular file after following links, including a broken
// link or a pipe, is typed "folder". Hidden names are listed too.
TEST_F(Files, ListingTypesLinksAsWhatTheyPointTo) {
    const std::string d = at("ws");
    fs::create_directories(d + "/sub");
    writeFile(d + "/a.txt", "a");
    writeFile(d + "/.hidden", "h");
    fs::create_directory_symlink(d + "/sub", d + "/to-sub");
    fs::create_symlink(d + "/a.txt", d + "/to-a");
    fs::create_symlink(d + "/missing", d + "/broken");
    // A named pipe made with mkfifo is neither a regular file nor a folder.
    ASSERT_EQ(::mkfifo((d + "/pipe").c_str(), 0600), 0);

    // The trailing "/" on the folder is not doubled in the returned paths.
    Json reply = call("listFiles", {d + "/"});
    ASSERT_EQ(reply["success"], true);
    const std::map<std::string, std::string> expected = {
        {"sub", "folder"}, {"a.txt", "file"},    {".hidden", "file"}, {"to-sub", "folder"},
        {"to-a", "file"},  {"broken", "folder"}, {"pipe", "folder"},
    };
    std::vector<std::string> order;
    for (const auto& e : fs::directory_iterator(d)) order.push_back(e.path().filename().string());
    ASSERT_EQ(reply["files"].size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Json& rec = reply["files"][i];
        // Keys in the page's order, entries in the file system's order.
        Json want = {{"name", order[i]}, {"type", expected.at(order[i])}, {"path", d + "/" + order[i]}};
        // Comparing the dumped text checks key order as well as values.
        EXPECT_EQ(rec.dump(), want.dump());
    }
    // The log shows the records in a Python-dict style, quoted with single quotes.
    EXPECT_NE(box.logText().find("{'name': 'to-sub', 'type': 'folder', 'path': '" + d + "/to-sub'}"),
              std::string::npos);
}

// makeNewFolder makes a folder named NewFolder inside the given one. A second call keeps the
// existing folder and its content and adds no second NewFolder-like entry. Missing parents are
// made. A file already named NewFolder makes the call fail with EEXIST and is left as it was.
TEST_F(Files, MakeNewFolderIsIdempotentAndMakesParents) {
    EXPECT_EQ(call("makeNewFolder", {w}), ok());
    writeFile(at("NewFolder/inside.txt"), "kept");
    EXPECT_EQ(call("makeNewFolder", {w}), ok());
    EXPECT_EQ(readFile(at("NewFolder/inside.txt")), "kept");
    std::size_t count = 0;
    for (const auto& e : fs::directory_iterator(w))
        count += e.path().filename().string().starts_with("NewFolder");
    EXPECT_EQ(count, 1u);

    EXPECT_EQ(call("makeNewFolder", {at("a/b/")}), ok());
    EXPECT_TRUE(fs::is_directory(at("a/b/NewFolder")));

    fs::create_directory(at("c"));
    writeFile(at("c/NewFolder"), "a file in the way");
    Json reply = call("makeNewFolder", {at("c")});
    EXPECT_EQ(reply, (Json{{"success", false},
                           {"message", std::strerror(EEXIST) + std::string(": ") + at("c/NewFolder")}}));
    EXPECT_EQ(readFile(at("c/NewFolder")), "a file in the way");
}

TEST_F(Files, MakeFileWritesTheStarterText) {
    // makeFile takes the folder first, then the file name.
    EXPECT_EQ(call("makeFile", {w, "hello.py"}), ok());
    EXPECT_EQ(readFile(at("hello.py")), "Lets get to coding!");
    // "Lets get to coding!" is 19 bytes, so the size shows nothing was written after it.
    EXPECT_EQ(fs::file_size(at("hello.py")), 19u);
    EXPECT_EQ(box.logText(), " $1 $py $Made file at:  $" + at("hello.py") + " $False\n");

    // An existing file is not overwritten by the starter text.
    writeFile(at("mine.py"), "work");
    // The trailing "/" is not doubled: the message below names at("mine.py").
    Json again = call("makeFile", {w + "/", "mine.py"});
    EXPECT_EQ(again, (Json{{"success", false},
                           {"message", std::strerror(EEXIST) + std::string(": ") + at("mine.py")}}));
    EXPECT_EQ(readFile(at("mine.py")), "work");

    // With a missing folder, the ENOENT message names the joined path of folder and file.
    EXPECT_EQ(call("makeFile", {at("nope"), "x"})["message"], noEntry(at("nope/x")));
}

// renameFile takes the new name first and the old path second. The new name lands in the old
// path's folder, and the reply returns the new path. The four log lines are a fixed "Came", the
// arguments joined by ", " with an empty slot for the absent third one, and the new path twice.
TEST_F(Files, RenameAnOrdinaryPath) {
    writeFile(at("old.txt"), "content");
    Json reply = call("renameFile", {"new.txt", at("old.txt")});
    EXPECT_EQ(reply, (Json{{"success", true}, {"newPath", at("new.txt")}}));
    EXPECT_EQ(readFile(at("new.txt")), "content");
    EXPECT_FALSE(fs::exists(at("old.txt")));
    EXPECT_EQ(box.logText(),
              " $1 $py $rename  $Came $False\n"
              " $2 $py $rename got  $new.txt, , " +
                  at("old.txt") +
                  " $False\n"
                  " $3 $py $  $" +
                  at("new.txt") +
                  " $False\n"
                  " $4 $py $  $" +
                  at("new.txt") + " $False\n");

    // Folders are renamed the same way.
    fs::create_directory(at("dir"));
    EXPECT_EQ(call("renameFile", {"dir2", at("dir")})["newPath"], at("dir2"));
    EXPECT_TRUE(fs::is_directory(at("dir2")));
}

// With NFOLDER or DFOLDER as the second argument, the third is a name inside that folder and the
// new name lands there too. The third log line is then "dict" with that folder.
TEST_F(Files, RenameInTheNotesAndDictFolders) {
    const Paths& p = box.state->paths;
    writeFile(p.NFOLDER + "/todo.yaml", "a: 1\n");
    Json reply = call("renameFile", {"done.yaml", "NFOLDER", "todo.yaml"});
    EXPECT_EQ(reply, (Json{{"success", true}, {"newPath", p.NFOLDER + "/done.yaml"}}));
    EXPECT_EQ(readFile(p.NFOLDER + "/done.yaml"), "a: 1\n");
    EXPECT_EQ(box.logText(),
              " $1 $py $rename  $Came $False\n"
              " $2 $py $rename got  $done.yaml, todo.yaml, NFOLDER $False\n"
              " $3 $py $dict  $" +
                  p.NFOLDER +
                  " $False\n"
                  " $4 $py $  $" +
                  p.NFOLDER + "/done.yaml $False\n");

    writeFile(p.DFOLDER + "/words.yaml", "w: 1\n");
    EXPECT_EQ(call("renameFile", {"terms.yaml", "DFOLDER", "words.yaml"})["newPath"],
              p.DFOLDER + "/terms.yaml");
    EXPECT_TRUE(fs::exists(p.DFOLDER + "/terms.yaml"));

    // Without oldName the Dict folder itself is the old path: moving it into
    // itself fails, and it stays where it was.
    reply = call("renameFile", {"inner", "DFOLDER"});
    EXPECT_EQ(reply["success"], false);
    EXPECT_TRUE(reply["message"].is_string());
    EXPECT_TRUE(fs::exists(p.DFOLDER + "/terms.yaml"));

    // The tokens count only as spelled; lower case is an ordinary (missing) path.
    reply = call("renameFile", {"x.yaml", "nfolder", "done.yaml"});
    EXPECT_EQ(reply["success"], false);
    EXPECT_TRUE(fs::exists(p.NFOLDER + "/done.yaml"));
}

// A failed rename stops after the third log line, the one giving the new path, and the reply
// carries the error.
TEST_F(Files, RenameFailuresLogNothingOfTheirOwn) {
    Json reply = call("renameFile", {"b.txt", at("a.txt")});
    EXPECT_EQ(reply, (Json{{"success", false}, {"message", noEntry(at("a.txt"))}}));
    EXPECT_EQ(box.logText(),
              " $1 $py $rename  $Came $False\n"
              " $2 $py $rename got  $b.txt, , " +
                  at("a.txt") +
                  " $False\n"
                  " $3 $py $  $" +
                  at("b.txt") + " $False\n");

    // An existing entry under the new name is never replaced.
    writeFile(at("one.txt"), "1");
    writeFile(at("two.txt"), "2");
    // Renaming onto an existing name fails with EEXIST and leaves both files as they were.
    reply = call("renameFile", {"two.txt", at("one.txt")});
    EXPECT_EQ(reply, (Json{{"success", false},
                           {"message", std::strerror(EEXIST) + std::string(": ") + at("two.txt")}}));
    EXPECT_EQ(readFile(at("one.txt")), "1");
    EXPECT_EQ(readFile(at("two.txt")), "2");
    // Renaming to its own name is no clash.
    EXPECT_EQ(call("renameFile", {"one.txt", at("one.txt")})["success"], true);
}

// deleteFile removes a whole tree, and the links inside it are removed as links: their targets
// outside the tree keep all their content.
TEST_F(Files, DeleteRemovesLinksAndTreesWithoutFollowing) {
    const std::string outside = at("outside");
    fs::create_directories(outside + "/deep");
    writeFile(outside + "/deep/keep.txt", "keep");
    writeFile(outside + "/file.txt", "keep too");

    const std::string tree = at("tree");
    fs::create_directories(tree + "/sub/subsub");
    writeFile(tree + "/sub/subsub/x.txt", "x");
    fs::create_directory_symlink(outside, tree + "/sub/to-outside");
    fs::create_symlink(outside + "/file.txt", tree + "/to-file");

    EXPECT_EQ(call("deleteFile", {tree}), ok());
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_EQ(readFile(outside + "/deep/keep.txt"), "keep");
    EXPECT_EQ(readFile(outside + "/file.txt"), "keep too");

    // A link to a folder goes itself, also when named with a trailing "/".
    for (const std::string& name : {at("link"), at("link") + "/"}) {
        // Made again each round, since the round before removed it.
        fs::create_directory_symlink(outside, at("link"));
        EXPECT_EQ(call("deleteFile", {name}), ok()) << name;
        EXPECT_FALSE(fs::is_symlink(at("link")));
        EXPECT_TRUE(fs::exists(outside + "/deep/keep.txt"));
    }

    writeFile(at("single.txt"), "");
    EXPECT_EQ(call("deleteFile", {at("single.txt")}), ok());
    EXPECT_FALSE(fs::exists(at("single.txt")));
    // Successful deletes log nothing.
    EXPECT_EQ(box.logText(), "");
}

}  // namespace
}  // namespace wb
