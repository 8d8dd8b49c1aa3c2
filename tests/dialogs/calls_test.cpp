// openFolder, openFile and displayPic on a sandboxed resource root, with fake
// picker programs standing in for the desktop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "app/call_error.hpp"
#include "dialogs/dialogs.hpp"
#include "dialogs/fake_programs.hpp"
#include "dialogs/pickers.hpp"
#include "settings/json_store.hpp"

namespace wb {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// An empty parameter list; call passes it with an empty argument set, so each call under test runs
// as if the page sent no arguments.
const std::vector<Param> kNoParams;

// Member order matters: fakes is built first, so PATH already points at its fake programs before
// any sandbox exists. console then swaps in the in and out streams. A typed fallback reads the
// empty in, so it is at end of input, and its prompt lands in out.
class PickerCalls : public ::testing::Test {
protected:
    test::FakePrograms fakes;
    std::istringstream in;
    std::ostringstream out;
    dialogs::ConsoleSwap console{in, out};
    std::unique_ptr<test::Sandbox> box;

    // Each call builds a fresh sandbox whose RealSystem reports the given name, and that name
    // picks the picker branch: zenity or kdialog for "Linux", osascript for "Darwin".
    void on(const char* system) {
        box = std::make_unique<test::Sandbox>(std::make_shared<platform::RealSystem>(std::string(system)));
    }
    // Runs one call function on the sandbox state and returns its JSON reply; exceptions pass
    // straight to the test.
    Json call(Json (*fn)(AppState&, const Args&)) { return fn(*box->state, Args(kNoParams, {})); }
    // directory_iterator throws if IFOLDER is missing, so a test either creates the folder first
    // or relies on the call under test to create it.
    std::set<std::string> pictures() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(box->state->paths.IFOLDER))
            names.insert(e.path().filename());
        return names;
    }
};

TEST_F(PickerCalls, OpenFolderRemembersThePickKeepingOtherMembers) {
    on("Linux");
    const std::string info = box->state->paths.DAFOLDER + "/info.json";
    writeFile(info, R"({"Recent": ["/a"], "LastWorkspace": "/old", "Zoom": 2})");

    // zenity answers with status 0 and a trailing newline; the reply shows the path trimmed.
    fakes.add("zenity", 0, "/home/u/project\n");
    EXPECT_EQ(call(calls::openFolder), (Json{{"success", true}, {"path", "/home/u/project"}}));
    Json expected = Json::parse(R"({"Recent": ["/a"], "LastWorkspace": "/home/u/project", "Zoom": 2})");
    EXPECT_EQ(readFile(info), settings::indented(expected));
    // Two numbered records: the first echoes the whole stored settings in Python-like notation,
    // the second the path that was given.
    EXPECT_EQ(box->logText(),
              " $1 $py $  ${'Recent': ['/a'], 'LastWorkspace': '/home/u/project', 'Zoom': 2} $False\n"
              " $2 $py $successfully gave /home/u/project  $ $False\n");

    // A cancelled pick clears the remembered folder.
    fakes.add("zenity", 1, "");
    // Status 1 is a closed picker. path is null but success stays true, and LastWorkspace is
    // stored as null rather than removed, while the other members keep their place.
    EXPECT_EQ(call(calls::openFolder), (Json{{"success", true}, {"path", nullptr}}));
    expected["LastWorkspace"] = nullptr;
    EXPECT_EQ(readFile(info), settings::indented(expected));
    EXPECT_TRUE(box->logText().ends_with(" $py $successfully gave None  $ $False\n"));

    // A missing member is added last.
    writeFile(info, R"({"Other": true})");
    // add overwrites the earlier zenity script, so every call sees only the latest answer.
    fakes.add("zenity", 0, "/p");
    call(calls::openFolder);
    EXPECT_EQ(readFile(info), settings::indented(Json::parse(R"({"Other": true, "LastWorkspace": "/p"})")));
}

TEST_F(PickerCalls, OpenFolderFailuresReachTheCallerAndStoreNothing) {
    on("Linux");
    const std::string info = box->state->paths.DAFOLDER + "/info.json";
    // JSON that is not an object, and text that is not JSON, both make openFolder throw, and the
    // file stays byte for byte as it was.
    for (const char* content : {"[1, 2]", "not json"}) {
        writeFile(info, content);
        fakes.add("zenity", 0, "/p");
        EXPECT_ANY_THROW(call(calls::openFolder)) << content;
        EXPECT_EQ(readFile(info), content);
    }
    // A typed fallback at its end of input: the info file is not touched.
    test::FakePrograms none;
    // The new FakePrograms points PATH at its own empty folder, so no picker is found and the
    // fallback reads the exhausted in. The CallError escapes before any write or log record.
    const std::string before = settings::indented(Json{{"LastWorkspace", "/kept"}});
    writeFile(info, before);
    EXPECT_THROW(call(calls::openFolder), CallError);
    EXPECT_EQ(readFile(info), before);
    EXPECT_EQ(box->logText(), "");
}

TEST_F(PickerCalls, OpenFileAnswersThePickOrTheFailure) {
    on("Linux");
    fakes.add("zenity", 1, "");
    EXPECT_EQ(call(calls::openFile), (Json{{"success", true}, {"path", nullptr}}));
    EXPECT_EQ(box->logText(), " $1 $py $successfully gave None  $ $False\n");

    // After LFOLDER is removed, logText holds only the records written since, yet the counter goes
    // on (here $2).
    fs::remove(box->state->paths.LFOLDER);
    // kdeOnly's PATH holds only kdialog, so zenity is not found and the Linux branch moves on to
    // kdialog.
    test::FakePrograms kdeOnly;
    kdeOnly.add("kdialog", 0, "/home/u/a.py\n");
    EXPECT_EQ(call(calls::openFile), (Json{{"success", true}, {"path", "/home/u/a.py"}}));
    EXPECT_EQ(box->logText(), " $2 $py $successfully gave /home/u/a.py  $ $False\n");

    // No picker program and the console at its end.
    test::FakePrograms none;
    fs::remove(box->state->paths.LFOLDER);
    // Unlike openFolder, openFile does not throw at end of input. It replies success false with a
    // message and logs that message with a True flag.
    Json reply = call(calls::openFile);
    ASSERT_EQ(reply["success"], false);
    const std::string message = reply["message"];
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(out.str(), "No native dialog available. Please enter file path:\n");
    std::string log = box->logText();
    EXPECT_TRUE(log.starts_with(" $3 $py $" + message + "  $")) << log;
    EXPECT_TRUE(log.ends_with(" $True\n")) << log;
}

TEST_F(PickerCalls, DisplayPicKeepsExactlyTheLastPicture) {
    on("Linux");
    const std::string img = box->state->paths.IFOLDER;
    fs::create_directories(img);
    writeFile(img + "/earlier.png", "old");

    // The space in the name checks that the copy keeps the name unchanged both on disk and in the
    // img/ reply path.
    const std::string first = box->work + "/my cat.png";
    writeFile(first, "PNG one");
    ::chmod(first.c_str(), 0640);
    fakes.add("zenity", 0, first + "\n");
    EXPECT_EQ(call(calls::displayPic), (Json{{"success", true}, {"img", "img/my cat.png"}}));
    EXPECT_EQ(pictures(), std::set<std::string>{"my cat.png"});
    EXPECT_EQ(readFile(img + "/my cat.png"), "PNG one");
    // The copy keeps the source's 0640 permission bits.
    EXPECT_EQ(fs::status(img + "/my cat.png").permissions(), fs::perms(0640));
    // For pictures, the record holds the copied file's full path, with a newline before the flag.
    EXPECT_EQ(box->logText(), " $1 $py $" + img + "/my cat.png  $\n $False\n");

    const std::string second = box->work + "/dog.jpg";
    writeFile(second, "JPG two");
    // No trailing newline this time; afterwards only dog.jpg remains, so each pick empties the
    // folder before copying.
    fakes.add("zenity", 0, second);
    EXPECT_EQ(call(calls::displayPic)["img"], "img/dog.jpg");
    EXPECT_EQ(pictures(), std::set<std::string>{"dog.jpg"});
}

TEST_F(PickerCalls, DisplayPicCancelledLeavesTheFolderEmpty) {
    // On Darwin osascript answers. A closed picker, a blank answer and a file without an image
    // suffix all give the same canceled reply.
    on("Darwin");
    const std::string img = box->state->paths.IFOLDER;
    fs::create_directories(img);
    const Json canceled = {{"success", false}, {"error", "Canceled request"}};
    // Closed picker, an empty answer, and a file that is no picture.
    const std::pair<int, std::string> answers[] = {{1, ""}, {0, "  \n"}, {0, box->work + "/notes.txt"}};
    for (const auto& [status, output] : answers) {
        // shown.png is recreated each round, and every case leaves the folder empty, so the folder
        // is cleared even when the pick is then cancelled.
        writeFile(img + "/shown.png", "x");
        fakes.add("osascript", status, output);
        EXPECT_EQ(call(calls::displayPic), canceled) << output;
        EXPECT_TRUE(pictures().empty()) << output;
    }
    // Cancelled picks write no log record.
    EXPECT_EQ(box->logText(), "");
}

TEST_F(PickerCalls, DisplayPicFailuresReachTheCaller) {
    on("Linux");
    const std::string img = box->state->paths.IFOLDER;

    // A fresh root without the picture folder gets one.
    fs::remove_all(img);
    // With IFOLDER removed by remove_all, the pick still succeeds, so displayPic creates the
    // folder before copying.
    writeFile(box->work + "/a.png", "a");
    fakes.add("zenity", 0, box->work + "/a.png");
    EXPECT_EQ(call(calls::displayPic)["success"], true);
    EXPECT_EQ(pictures(), std::set<std::string>{"a.png"});

    // A chosen path that is missing or a folder: the earlier picture is gone anyway.
    for (const std::string& chosen : {box->work + "/missing.png", box->work}) {
        // A missing file or a folder as the answer makes the copy throw CallError, yet the earlier
        // a.png is already gone.
        fakes.add("zenity", 0, chosen);
        EXPECT_THROW(call(calls::displayPic), CallError) << chosen;
        EXPECT_TRUE(pictures().empty()) << chosen;
    }

    // Entries are removed as files only; the picker never opens.
    fs::create_directory(img + "/sub");
    // The subfolder makes clearing throw. fresh installs a new zenity, and its args file stays
    // absent, which shows the picker runs only after clearing succeeds.
    test::FakePrograms fresh;
    fresh.add("zenity", 0, box->work + "/a.png");
    EXPECT_THROW(call(calls::displayPic), CallError);
    EXPECT_TRUE(fs::is_directory(img + "/sub"));
    EXPECT_EQ(fresh.args("zenity"), std::nullopt);
}

}  // namespace
}  // namespace wb
