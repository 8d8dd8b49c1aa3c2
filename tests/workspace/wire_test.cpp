// The file calls as the page makes them: the real binary over its WebSocket.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/backend.hpp"

namespace wb {
namespace {

TEST(FilesOverTheWire, EditCycleAndRefusals) {
    test::Backend app;
    test::Client page(app);
    test::TempDir ws;
    const std::string dir = ws.str();

    EXPECT_EQ(page.call("makeFile", {dir, "main.py"}), (Json{{"success", true}}));
    Json read = page.call("readFile", {dir + "/main.py", "main.py"});
    EXPECT_EQ(read, (Json{{"success", true}, {"content", "Lets get to coding!"}, {"language", "python"}}));
    EXPECT_EQ(page.call("saveFile", {"print(1)\r\n", dir + "/main.py"}), (Json{{"success", true}}));
    EXPECT_EQ(test::readFile(dir + "/main.py"), "print(1)\r\n");

    // oldName may be left out; the record keys reach the page in order.
    Json renamed = page.call("renameFile", {"app.py", dir + "/main.py"});
    EXPECT_EQ(renamed["newPath"], dir + "/app.py");
    Json listed = page.call("listFiles", {dir});
    ASSERT_EQ(listed["files"].size(), 1u);
    EXPECT_EQ(listed["files"][0].dump(), R"({"name":"app.py","type":"file","path":")" + dir + R"(/app.py"})");

    // A call the page gets wrong fails as a call, and the file keeps its text.
    EXPECT_THROW(page.call("saveFile", {Json::array(), dir + "/app.py"}), test::CallFailed);
    EXPECT_EQ(test::readFile(dir + "/app.py"), "print(1)\r\n");

    // The log holds the text that readFile read.
    EXPECT_NE(test::readFile(app.root() / "notes.txt").find(" $py $  $Lets get to coding! $False\n"),
              std::string::npos);
}

}  // namespace
}  // namespace wb
