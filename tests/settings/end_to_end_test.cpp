// The stored-settings calls as the page reaches them: the real binary, its own
// call table and argument defaults, failures as failed calls.
#include <gtest/gtest.h>

#include <string>

#include "support/backend.hpp"

namespace wb::test {
namespace {

TEST(StoredSettingsEndToEnd, CallsDefaultsAndFailures) {
    Backend app;
    Client page(app);

    // proc and the rest default to the empty text: no operation, but the file is read.
    EXPECT_EQ(page.call("jsonmanager"), nullptr);
    EXPECT_EQ(page.call("jsonmanager", {"s", "editor", "tabSize"}), Json::object({{"success", true}}));
    EXPECT_EQ(page.call("jsonmanager", {"g", "editor", "tabSize"}), "");
    try {
        page.call("jsonmanager", {"g", "editor", "missing"});
        ADD_FAILURE() << "a missing key gave a value";
    } catch (const CallFailed& e) {
        EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
    }

    EXPECT_EQ(page.call("log", {"js", "opened", Json::array({"a"})}), nullptr);
    EXPECT_EQ(readFile(app.root() / "notes.txt"), " $1 $js $opened  $['a'] $False\n");

    EXPECT_EQ(page.call("addKey", {"k", "F2", "rename"}), nullptr);
    EXPECT_EQ(page.call("s", Json::array({"k", "F3", "keyBind"})), nullptr);
    EXPECT_EQ(page.call("getKeybinds").at("k").dump(), R"({"keyBind":"F3","command":"rename"})");
    EXPECT_EQ(page.call("deleteKey", Json::array({"k"})), nullptr);
    EXPECT_THROW(page.call("deleteKey", Json::array({"k"})), CallFailed);
    EXPECT_EQ(page.call("getLastWorkspace"), nullptr);
}

}  // namespace
}  // namespace wb::test
