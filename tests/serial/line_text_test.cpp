// Decoding and trimming of the bytes of one line.
#include "serial/line_text.hpp"

#include <gtest/gtest.h>

namespace wb::test {
namespace {

using serial::trimmed;
using serial::utf8ErrorAt;
using serial::utf8Lenient;

struct Utf8Case {
    const char* what;
    std::string raw;
    std::string kept;                  // what the lenient decoding keeps
    std::optional<std::size_t> error;  // where the strict one stops
};

// Judging by the expected values, the lenient decoding drops each invalid byte or truncated
// sequence and keeps everything around it, including a NUL and a valid sequence right after a bad
// byte. The strict check reports the offset where the first bad sequence starts: "temp 21" is 7
// bytes, so its truncated tail reports 7.
TEST(Utf8, LenientDropsExactlyTheInvalidBytesAndStrictFindsTheFirst) {
    const Utf8Case cases[] = {
        {"ascii", "plain 123", "plain 123", std::nullopt},
        {"empty", "", "", std::nullopt},
        {"two, three and four byte forms", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", std::nullopt},
        {"nul is valid", std::string("a\0b", 3), std::string("a\0b", 3), std::nullopt},
        {"lone continuation", "a\x80z", "az", 1},
        {"invalid lead bytes", "\xC0\xC1\xF5\xFFok", "ok", 0},
        {"overlong slash", "x\xC0\xAFy", "xy", 1},
        {"overlong three-byte", "\xE0\x80\xAF!", "!", 0},
        {"surrogate", "\xED\xA0\x80.", ".", 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80.", ".", 0},
        {"largest code point kept", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", std::nullopt},
        {"truncated at the end", "temp 21\xE2\x82", "temp 21", 7},
        {"truncated before ascii",
         "\xE2\x82"
         "A\xF0\x9F\x98"
         "B",
         "AB", 0},
        {"valid after invalid", "\xFF\xC3\xA9", "\xC3\xA9", 0},
    };
    // The case name goes into each failure message, so a failing row can be found among the
    // others.
    for (const Utf8Case& c : cases) {
        EXPECT_EQ(utf8Lenient(c.raw), c.kept) << c.what;
        EXPECT_EQ(utf8ErrorAt(c.raw), c.error) << c.what;
    }
}

// Per the expectations, trimmed strips ASCII white space and the multi-byte white space of the
// "no-break" row from both ends only. Interior white space of either kind stays, and so does the
// zero-width character, which does not count as space.
TEST(Trim, RemovesWhiteSpaceAtBothEndsOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"hello\r\n", "hello"},
        {"\r\n", ""},
        {"", ""},
        {" \t a b \v\f", "a b"},
        {"x", "x"},
        {"\n\nmid\tdle\n", "mid\tdle"},
        {"\xC2\xA0no-break\xE3\x80\x80", "no-break"},
        {"in\xC2\xA0side", "in\xC2\xA0side"},
        {"\xE2\x80\x8Bzero width is no space", "\xE2\x80\x8Bzero width is no space"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80 ", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
    };
    // The pair is unpacked by value, which copies only two pointers; the input goes into the
    // failure message.
    for (auto [in, out] : cases) EXPECT_EQ(trimmed(in), out) << in;
}

}  // namespace
}  // namespace wb::test
