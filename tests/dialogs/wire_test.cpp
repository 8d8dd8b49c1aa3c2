// The typed fallback as the running backend does it: its own standard input
// and output, with no picker program on the PATH.
#include <gtest/gtest.h>

#include "support/backend.hpp"

namespace wb {
namespace {

TEST(PickersOverTheWire, ConsoleFallbackUsesTheBackendsOwnConsole) {
    test::TempDir emptyBin;
    test::BackendOptions options;
    options.env["PATH"] = emptyBin.str();
    options.input = "  /home/u/project  \n";
    test::Backend app(options);
    test::Client page(app);

    EXPECT_EQ(page.call("openFolder"), (Json{{"success", true}, {"path", "/home/u/project"}}));
    EXPECT_EQ(page.call("getLastWorkspace"), "/home/u/project");
    EXPECT_NE(app.stdoutRest().find("No native dialog available. Please enter folder path:\n"),
              std::string::npos);

    // Input is at its end now.
    Json reply = page.call("openFile");
    EXPECT_EQ(reply["success"], false);
    EXPECT_TRUE(reply["message"].is_string());
}

}  // namespace
}  // namespace wb
