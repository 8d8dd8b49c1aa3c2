// The pure rules under the file calls: path joining, the language table and
// what counts as text.
#include <gtest/gtest.h>

#include "workspace/files.hpp"
#include "workspace/paths.hpp"

namespace wb::workspace {
namespace {

// pathJoin adds one "/" unless the folder already ends in one. It returns the name alone for an
// empty folder and takes an absolute name as it is.
TEST(Paths, JoinBaseAndFolderPart) {
    struct Case {
        const char *folder, *name, *joined;
    };
    for (const Case& c : {Case{"/w", "a.txt", "/w/a.txt"}, Case{"/w/", "a.txt", "/w/a.txt"},
                          Case{"", "a.txt", "a.txt"}, Case{"/w", "/abs/b", "/abs/b"}, Case{"/", "x", "/x"}})
        EXPECT_EQ(pathJoin(c.folder, c.name), c.joined) << c.folder << " + " << c.name;

    struct Split {
        const char *path, *base, *folder;
    };
    // baseName and folderPart split at the last "/". A path right under "/" keeps "/" as its
    // folder, a path with no "/" has an empty folder, and a trailing "/" gives an empty base name.
    for (const Split& s : {Split{"/w/sub/a.txt", "a.txt", "/w/sub"}, Split{"/a", "a", "/"},
                           Split{"plain", "plain", ""}, Split{"/w/sub/", "", "/w/sub"}}) {
        EXPECT_EQ(baseName(s.path), s.base) << s.path;
        EXPECT_EQ(folderPart(s.path), s.folder) << s.path;
    }
}

// The language comes from the text after the last dot of the base name, in any letter case. A name
// with no dot is looked up whole, so "go" maps to go while "Makefile" is text. Anything not in the
// table is text.
TEST(Language, ByTheBaseNamesExtension) {
    const std::pair<const char*, const char*> table[] = {
        {"/w/main.PY", "python"},
        {"/w/page.htm", "html"},
        {"/w/Makefile", "text"},
        {"/w/go", "go"},
        {"/w/archive.tar.gz", "text"},
        {"/w/.bashrc", "text"},
        {"/w/name.", "text"},
        {"/w/run.sh", "text"},
        {"/w/run.bash", "shell"},
        {"/w/lib.hpp", "text"},
        {"/w/app.js", "javascript"},
        {"/w/app.ts", "typescript"},
        {"/w/Main.java", "java"},
        {"/w/x.c", "c"},
        {"/w/x.cpp", "cpp"},
        {"/w/x.cc", "cpp"},
        {"/w/x.CXX", "cpp"},
        {"/w/index.html", "html"},
        {"/w/site.css", "css"},
        {"/w/data.json", "json"},
        {"/w/lib.rs", "rust"},
        {"/w/dir.py/Makefile", "text"},  // a dot in a folder name does not count
        {"/w/dir.py/", "text"},
        {"bare.py", "python"},
    };
    for (const auto& [path, lang] : table) EXPECT_EQ(languageFor(path), lang) << path;
}

// A NUL byte inside the text is still valid; each row's length comes from the std::string, not
// from a terminator.
TEST(Text, StrictUtf8) {
    const std::pair<std::string, bool> table[] = {
        {"plain ascii\n", true},
        {"\xE2\x82\xAC euro", true},
        {"\xF0\x9F\x98\x80 four bytes", true},
        {std::string("nul\0inside", 10), true},
        {"\xC0\x80", false},          // overlong
        {"\xE0\x80\xAF", false},      // overlong three-byte
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
        {"\xE2\x82", false},          // cut short at the end
        {"ok \xFF", false},
        {"\x80", false},
    };
    for (const auto& [bytes, ok] : table) EXPECT_EQ(validUtf8(bytes), ok) << testing::PrintToString(bytes);
    // The optional second argument receives the offset of the first bad byte; in "abc\xFF" the
    // three ASCII bytes pass, so it is 3.
    std::size_t at = 0;
    EXPECT_FALSE(validUtf8("abc\xFF", &at));
    EXPECT_EQ(at, 3u);
}

TEST(Text, LineEndsAndTrimming) {
    // Each CRLF pair becomes one LF and each remaining CR becomes another, so "\r\r\n" gives two
    // line ends.
    EXPECT_EQ(unifyLineEnds("a\r\nb\rc\n\r\n\r"), "a\nb\nc\n\n\n");
    EXPECT_EQ(unifyLineEnds("\r\r\n"), "\n\n");
    // trimmed drops spaces, tabs, CR and LF from both ends, and an all-blank input gives the empty
    // string.
    EXPECT_EQ(trimmed(" \t /home/u/x \r\n"), "/home/u/x");
    EXPECT_EQ(trimmed(" \n "), "");
}

}  // namespace
}  // namespace wb::workspace
