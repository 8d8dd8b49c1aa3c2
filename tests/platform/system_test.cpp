/*
 * Tests findExecutable, which searches a PATH-style text for a program, and RealSystem, which
 * reports the running machine's system name, environment variables, login name, home folders and
 * program lookup. The PATH tests build files with chosen modes in temporary folders, and the
 * RealSystem tests check against getpwuid and restore any environment they change.
 */
#include "platform/system.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_root.hpp"

namespace wb::platform {
namespace {

using wb::test::TempDir;
using wb::test::writeFile;

// Writes a small shell script and sets its mode, 0755 to make it executable or 0644 to leave it
// not executable.
void makeFile(const std::filesystem::path& p, mode_t mode) {
    writeFile(p, "#!/bin/sh\n");
    ::chmod(p.c_str(), mode);
}

TEST(FindExecutable, SearchesThePathInOrder) {
    TempDir a, b;
    makeFile(a / "tool", 0644);  // present but not executable: skipped
    std::filesystem::create_directory(a / "dirtool");
    makeFile(b / "tool", 0755);
    makeFile(b / "dirtool", 0755);
    makeFile(a / "first", 0755);
    makeFile(b / "first", 0755);
    // a is searched before b.
    const std::string path = a.str() + ":" + b.str();

    // A non-executable file or a folder in a is passed over in favour of b, while an empty name or
    // a path to a non-executable file finds nothing.
    struct Case {
        std::string program;
        std::optional<std::string> expected;
    } cases[] = {
        {"tool", (b / "tool").string()},
        {"dirtool", (b / "dirtool").string()},  // a folder of that name does not count
        {"first", (a / "first").string()},
        {"missing", std::nullopt},
        {"", std::nullopt},
        {(b / "tool").string(), (b / "tool").string()},  // a path is taken as it stands
        {(a / "tool").string(), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(findExecutable(c.program, path), c.expected) << c.program;
}

TEST(FindExecutable, EmptyEntryIsTheWorkingDirectoryMadeAbsolute) {
    TempDir dir;
    makeFile(dir / "here", 0755);
    const auto before = std::filesystem::current_path();
    // The working folder is changed for the whole process and restored right after the call,
    // before any assertion can return early.
    std::filesystem::current_path(dir.path());
    // The empty entry between the two colons stands for the working folder, and the result must
    // still be absolute.
    auto found = findExecutable("here", "/nonexistent::/also-nonexistent");
    std::filesystem::current_path(before);
    ASSERT_TRUE(found);
    EXPECT_EQ(std::filesystem::canonical(*found), std::filesystem::canonical(dir / "here"));
    EXPECT_EQ(found->front(), '/');
}

TEST(FindExecutable, UnsetPathUsesTheSystemDefault) {
    // nullopt stands for an unset PATH.
    auto found = findExecutable("sh", std::nullopt);
    ASSERT_TRUE(found);
    EXPECT_EQ(std::filesystem::path(*found).filename(), "sh");
}

TEST(RealSystem, FactsOfThisMachine) {
    RealSystem sys;
    EXPECT_EQ(sys.systemName(), "Linux");
    // A name given to the constructor replaces the detected one.
    EXPECT_EQ(RealSystem("Windows").systemName(), "Windows");

    ::setenv("WB_TEST_EMPTY", "", 1);
    ::unsetenv("WB_TEST_UNSET");
    // A variable that is set but empty is told apart from one that is unset.
    EXPECT_EQ(sys.env("WB_TEST_EMPTY"), std::optional<std::string>(""));
    EXPECT_EQ(sys.env("WB_TEST_UNSET"), std::nullopt);

    passwd* me = ::getpwuid(::geteuid());
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(sys.loginName(), me->pw_name);
    EXPECT_EQ(sys.homeOf(me->pw_name), std::optional<std::string>(me->pw_dir));
    EXPECT_EQ(sys.homeOf("wb-no-such-account-x"), std::nullopt);
    ASSERT_TRUE(sys.which("sh"));
}

TEST(RealSystem, HomeComesFromHomeThenThePasswdEntry) {
    RealSystem sys;
    const char* saved = std::getenv("HOME");
    // HOME is copied because the pointer getenv returns may not stay valid after setenv.
    std::string keep = saved ? saved : "";
    ::setenv("HOME", "/somewhere/else", 1);
    EXPECT_EQ(sys.home(), "/somewhere/else");
    ::unsetenv("HOME");
    // With HOME unset, home falls back to the passwd entry of the real user id.
    EXPECT_EQ(sys.home(), ::getpwuid(::getuid())->pw_dir);
    if (saved) ::setenv("HOME", keep.c_str(), 1);
}

}  // namespace
}  // namespace wb::platform
