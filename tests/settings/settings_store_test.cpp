#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/call_error.hpp"
#include "settings/call_rows.hpp"
#include "settings/json_store.hpp"
#include "support/temp_root.hpp"

namespace wb::test {
namespace {

// One golden case: a label, the value to write, and the exact bytes expected.
struct Golden {
    const char* name;
    Json value;
    std::string bytes;
};

TEST(IndentedForm, GoldenBytes) {
    // The numbers case shows 1.0 keeps its fraction, 1e300 is written as 1e+300, and the largest
    // 64-bit unsigned value survives exactly; "/" is not escaped but 0x7f is.
    const Golden cases[] = {
        {"empty object", Json::object(), "{}"},
        {"empty array", Json::array(), "[]"},
        {"empty containers as members", Json::parse(R"({"o":{},"a":[]})"),
         "{\n    \"o\": {},\n    \"a\": []\n}"},
        {"nesting and member order", Json::parse(R"({"z":[1,{"b":null,"a":true}],"a":"x","m":{"k":[[]]}})"),
         "{\n"
         "    \"z\": [\n"
         "        1,\n"
         "        {\n"
         "            \"b\": null,\n"
         "            \"a\": true\n"
         "        }\n"
         "    ],\n"
         "    \"a\": \"x\",\n"
         "    \"m\": {\n"
         "        \"k\": [\n"
         "            []\n"
         "        ]\n"
         "    }\n"
         "}"},
        {"numbers", Json::parse(R"([0,-3,0.5,1.0,1e300,18446744073709551615])"),
         "[\n    0,\n    -3,\n    0.5,\n    1.0,\n    1e+300,\n    18446744073709551615\n]"},
        // Lower-case hex, a surrogate pair beyond U+FFFF, escapes in keys too.
        {"non-ASCII", Json::parse("{\"\xc3\xbf\": \"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"}"),
         "{\n    \"\\u00ff\": \"caf\\u00e9 \\u20ac \\ud83d\\ude00\"\n}"},
        {"control characters and quotes", Json::parse(R"(["a\"b\\c\n\t\u0001\u007f/"])"),
         "[\n    \"a\\\"b\\\\c\\n\\t\\u0001\\u007f/\"\n]"},
        {"bare text", Json("x"), "\"x\""},
    };
    for (const Golden& c : cases) EXPECT_EQ(settings::indented(c.value), c.bytes) << c.name;
}

TEST(IndentedForm, RefusesWhatItCannotWrite) {
    Json deep = Json::array();
    // Wraps an empty array kMaxNesting + 5 times, more levels than the writer accepts, so it must
    // throw rather than write.
    for (int i = 0; i < settings::kMaxNesting + 5; ++i) deep = Json::array({deep});
    EXPECT_THROW(settings::indented(deep), CallError);

    // A path from the file system need not be UTF-8.
    EXPECT_THROW(settings::indented(Json("bad \xff byte")), CallError);
}

class Settings : public ::testing::Test {
protected:
    // Declared first because table and file are initialised from box.state.
    Sandbox box;
    CallTable table = storeCalls(*box.state);
    std::string file = box.state->settingsStore.path();

    Json call(const Json& args) { return table.invoke("jsonmanager", args); }
    void put(const std::string& bytes) { writeFile(file, bytes); }
    std::string bytes() const { return readFile(file); }
};

TEST_F(Settings, GetSetAndListReadTheFileAfresh) {
    put(R"({"app":{"log":"on"},"terminal":{"Shell":"auto"},"ui":{"size":14,"dark":true}})");
    EXPECT_EQ(call({"g", "ui", "size"}), 14);
    EXPECT_EQ(call({"ga"}).dump(),
              R"({"app":{"log":"on"},"terminal":{"Shell":"auto"},"ui":{"size":14,"dark":true}})");

    // A change made behind the store's back shows on the next call.
    put(R"({"ui":{"size":20}})");
    EXPECT_EQ(call({"g", "ui", "size"}), 20);

    // A successful set answers {"success": true} rather than null.
    EXPECT_EQ(call({"s", "ui", "size", 16}), Json::object({{"success", true}}));
    EXPECT_EQ(call({"g", "ui", "size"}), 16);
}

// The rewrite does not keep the compact layout, but it does keep the order of b before a and of
// the members inside b, with "new" appended last.
TEST_F(Settings, SetRewritesTheWholeFileInTheIndentedFormWithNewKeysLast) {
    // Compact, keys out of alphabetical order: the layout is not kept, the order is.
    put(R"({"b":{"y":1,"x":[]},"a":{}})");
    call({"s", "b", "new", Json::object({{"k", "v"}})});
    EXPECT_EQ(bytes(),
              "{\n"
              "    \"b\": {\n"
              "        \"y\": 1,\n"
              "        \"x\": [],\n"
              "        \"new\": {\n"
              "            \"k\": \"v\"\n"
              "        }\n"
              "    },\n"
              "    \"a\": {}\n"
              "}");

    // An existing key keeps its place.
    call({"s", "b", "y", 2});
    EXPECT_EQ(call({"ga"}).dump(), R"({"b":{"y":2,"x":[],"new":{"k":"v"}},"a":{}})");
}

TEST_F(Settings, SetDefaultsToTheEmptyTextAndRoundTripsNonAscii) {
    put(R"({"g":{"k":1}})");
    // When the value argument is left out, the stored value is the empty text.
    call({"s", "g", "k"});
    EXPECT_EQ(call({"g", "g", "k"}), "");

    const std::string text =
        "Gr\xc3\xbc\xc3\x9f"
        "e \xf0\x9f\x98\x80";
    call({"s", "g", "k", text});
    const std::string stored = bytes();
    EXPECT_NE(stored.find(R"("Gr\u00fc\u00dfe \ud83d\ude00")"), std::string::npos) << stored;
    for (unsigned char c : stored) ASSERT_LT(c, 0x80) << stored;
    EXPECT_EQ(call({"g", "g", "k"}), text);
}

TEST_F(Settings, ProcNamesNoOperationGivesNullButStillReadsTheFile) {
    // A proc that is not one of the known names, including "G", "get", a number, null and an empty
    // argument list, gives null.
    for (const Json& proc : {Json(""), Json("G"), Json("get"), Json(1), Json(nullptr)})
        EXPECT_EQ(call({proc, "app", "log"}), nullptr) << proc;
    EXPECT_EQ(call(Json::array()), nullptr);

    std::filesystem::remove(file);
    // With the file gone even an unknown proc fails with the path in its message, because the file
    // is read before the proc is looked at; none of the calls creates the file.
    for (const Json& proc : {Json("g"), Json("s"), Json("ga"), Json("other")}) {
        try {
            call({proc, "app", "log", "x"});
            ADD_FAILURE() << proc << " succeeded without a settings file";
        } catch (const CallError& e) {
            EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(Settings, FailuresWriteNothing) {
    // Compact on purpose: any write would change the bytes.
    const std::string original = R"({"app":{"log":"on"},"flat":"text","list":[1]})";
    put(original);
    struct Case {
        Json args;
        const char* expect;  // part of the message
    };
    // Each case is a failure of a get or set: a missing group or key, a group that is text or a
    // list, and a subgrp that is not text.
    const Case cases[] = {
        {{"g", "nope", "log"}, "no group \"nope\""}, {{"g", "app", "nope"}, "no key \"nope\""},
        {{"g", "flat", "x"}, "not an object"},       {{"s", "nope", "k", 1}, "no group \"nope\""},
        {{"s", "flat", "k", 1}, "not an object"},    {{"s", "list", "k", 1}, "not an object"},
        {{"s", "app", 5, 1}, "subgrp must be text"},
    };
    for (const Case& c : cases) {
        try {
            call(c.args);
            ADD_FAILURE() << c.args << " succeeded";
        } catch (const CallError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << c.args << ": " << e.what();
        }
        // The original compact bytes are still there, so the failure rewrote nothing.
        EXPECT_EQ(bytes(), original) << c.args;
    }

    // Truncated JSON fails even "ga"; an array is returned whole by "ga" but cannot serve g or s,
    // and a failed s does not reformat the file.
    put("{\"app\": ");
    EXPECT_THROW(call({"ga"}), CallError);
    put("[1, 2]");
    EXPECT_EQ(call({"ga"}), Json::parse("[1,2]"));
    EXPECT_THROW(call({"g", "app", "log"}), CallError);
    EXPECT_THROW(call({"s", "app", "log", 1}), CallError);
    EXPECT_EQ(bytes(), "[1, 2]");
}

TEST_F(Settings, ShippedFileHoldsTheKeysTheBackendReads) {
    EXPECT_TRUE(call({"g", "app", "log"}).is_string());
    EXPECT_TRUE(call({"g", "terminal", "Shell"}).is_string());
    // The sandbox's settings file is byte for byte the shipped data/default.json.
    EXPECT_EQ(readFile(box.root + "/data/default.json"), bytes());
}

}  // namespace
}  // namespace wb::test
