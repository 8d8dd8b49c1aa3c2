/*
 * Tests readYaml and writeYaml. The areas covered are YAML 1.1 scalar typing, refusal of tags
 * beyond plain data, structural errors and an alias expansion budget, plus round trips of tricky
 * texts, numbers and random nested values. Each round trip is read twice: once as written and once
 * with a trailing comment through viaFullParser. Both reading roads must therefore yield the same
 * JSON. kMaxYamlDepth ties the depth the writer allows to what reads back.
 */
#include "notes/yaml_data.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "notes/folders.hpp"

namespace wb::notes {
namespace {

// Appending a comment keeps the meaning but makes the text something the
// writer never produces, so the library's parser reads it instead of the fast
// reader for the writer's own layout. Both roads must agree.
Json viaFullParser(const std::string& text) {
    return readYaml(text + "# end\n");
}

TEST(YamlRead, PlainScalarsResolveByYaml11Types) {
    struct Case {
        const char* yaml;
        Json want;
    };
    // The cases include booleans in mixed case, 017 read as octal 15 while 09 stays text, and the
    // full uint64 range.
    const Case cases[] = {
        {"~", nullptr},
        {"null", nullptr},
        {"NULL", nullptr},
        {"", nullptr},
        {"yes", true},
        {"No", false},
        {"ON", true},
        {"off", false},
        {"True", true},
        {"FALSE", false},
        {"y", "y"},
        {"nope", "nope"},
        {"0x1F", 31},
        {"0o17", 15},
        {"017", 15},
        {"0b101", 5},
        {"1_000", 1000},
        {"-42", -42},
        {"+7", 7},
        {"0", 0},
        {"09", "09"},
        {"9223372036854775807", INT64_MAX},
        {"18446744073709551615", UINT64_MAX},
        {"3.5", 3.5},
        {"-0.25", -0.25},
        {"1.", 1.0},
        {".5", 0.5},
        {"1e3", 1000.0},
        {"6.02e+23", 6.02e23},
        {"1:30", "1:30"},
        {"2024-01-01", "2024-01-01"},
        {"0x", "0x"},
        {"-x", "-x"},
        {"hello world", "hello world"},
        // No JSON form: kept as written rather than turned into null.
        {".inf", ".inf"},
        {"-.Inf", "-.Inf"},
        {".NaN", ".NaN"},
        {"1e999", "1e999"},
        // Quoted scalars are texts, whatever they look like.
        {"'yes'", "yes"},
        {"\"123\"", "123"},
        {"''", ""},
        {"\"null\"", "null"},
        // Standard tags.
        {"!!str 123", "123"},
        {"!!int \"12\"", 12},
        {"!!float 1", 1.0},
        {"!!bool yes", true},
        {"!!null ''", nullptr},
        {"! 5", "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaml);
        // Each scalar is read as a mapping value under k. Comparing type() as well is needed
        // because equality alone does not tell 1 from 1.0.
        const Json got = readYaml(std::string("k: ") + c.yaml + "\n")["k"];
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(got.type(), c.want.type());
    }
    // Floats tagged as integers and the reverse keep their own kind.
    EXPECT_TRUE(readYaml("!!float 3").is_number_float());
    EXPECT_TRUE(readYaml("3").is_number_integer());
}

TEST(YamlRead, TagsBeyondPlainDataAreRefused) {
    // These are object-constructing tags, a custom local tag, binary, timestamp and set, plus
    // standard tags on values that cannot be of their kind, such as an int tag on abc.
    const char* refused[] = {
        "!!python/object:os.system {}",
        "- !!python/object/apply:os.system [\"echo hi\"]",
        "!!python/name:os.system ''",
        "k: !custom value",
        "!!binary aGk=",
        "!!timestamp 2001-01-01",
        "!!set {a, b}",
        "!!int abc",
        "!!bool maybe",
        "!!map [1, 2]",
    };
    for (const char* yaml : refused) {
        SCOPED_TRACE(yaml);
        EXPECT_THROW(readYaml(yaml), YamlError);
    }
}

TEST(YamlRead, StructureRules) {
    // Empty input, or input with only comments, reads as null.
    EXPECT_EQ(readYaml(""), nullptr);
    EXPECT_EQ(readYaml("# only a comment\n"), nullptr);
    // CRLF and lone CR act as line ends, also inside a literal block, so b reads as x, newline, y,
    // newline.
    EXPECT_EQ(readYaml("a: 1\r\nb: |\r\n  x\r\n  y\r\n"), (Json{{"a", 1}, {"b", "x\ny\n"}}));
    EXPECT_EQ(readYaml("a: 1\rb: 2\r"), (Json{{"a", 1}, {"b", 2}}));
    // Keys are texts in JSON; other scalar keys take their JSON spelling.
    EXPECT_EQ(readYaml("1: a\nyes: b\n~: c\n"), (Json{{"1", "a"}, {"true", "b"}, {"null", "c"}}));
    // A repeated key keeps its first place and the later value.
    EXPECT_EQ(readYaml("a: 1\nb: 2\na: 3\n"), (Json{{"a", 3}, {"b", 2}}));
    // Ordinary anchors and aliases are expanded.
    EXPECT_EQ(readYaml("base: &b {x: 1}\nother: *b\n"), (Json{{"base", {{"x", 1}}}, {"other", {{"x", 1}}}}));

    const char* broken[] = {
        "a: 1\n---\nb: 2\n",  // two documents
        "[a, b]: c\n",        // a key that is a collection
        "a: &x [1, *x]\n",    // an alias inside its own anchor
        "a: *nowhere\n",      // an undefined alias
        "a: [1, 2\n",         // syntax
        "k: \"\\ud800\"\n",   // an escaped lone surrogate
        "k: \xff\xfe\n",      // not UTF-8
    };
    for (const char* yaml : broken) {
        SCOPED_TRACE(yaml);
        EXPECT_THROW(readYaml(yaml), YamlError);
    }
    // 5000 nested brackets go past the depth limit and are refused.
    EXPECT_THROW(readYaml(std::string(5000, '[') + std::string(5000, ']')), YamlError);
}

TEST(YamlRead, AliasBombStopsWithinBudget) {
    // Nine levels of nine aliases: a billion texts if expanded.
    std::string bomb = "a: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
    // Each level from b to i holds nine aliases of the level before it.
    for (char level = 'b'; level <= 'i'; ++level) {
        const std::string prev(1, static_cast<char>(level - 1));
        bomb += std::string(1, level) + ": &" + std::string(1, level) + " [";
        for (int i = 0; i < 9; ++i) bomb += (i ? ",*" : "*") + prev;
        bomb += "]\n";
    }
    try {
        readYaml(bomb);
        FAIL() << "the bomb was expanded";
    } catch (const YamlError& e) {
        // The message must mention aliases, so the refusal comes from the expansion budget and not
        // from syntax.
        EXPECT_NE(std::string(e.what()).find("alias"), std::string::npos) << e.what();
    }
    // The same nest three levels deep is ordinary use and reads whole.
    std::string small = bomb.substr(0, bomb.find("d:"));
    EXPECT_EQ(readYaml(small)["c"].size(), 9u);
    // The index [8][8][8] goes down through c, b and a to a single text.
    EXPECT_EQ(readYaml(small)["c"][8][8][8], "lol");
}

TEST(YamlRead, StarterTextsReadAsOneText) {
    // The starter text reads as one plain scalar whose line breaks fold into spaces.
    EXPECT_EQ(readYaml(noteStarterText("n1")),
              "Write anything here then copy it to your many project (anytime, anywhere) by writing "
              "notes.bring('n1')");
    EXPECT_EQ(readYaml(dictStarterText("words2")),
              "Use the syntax function() | description to make your dictionaries then insert them for "
              "example print() | to output then you can use notes.info(words2) to get the dicts");
}

// Texts that other readers, or a careless writer, would turn into something else.
const std::vector<std::string> kTrickyTexts = {
    "",
    " ",
    "yes",
    "No",
    "on",
    "y",
    "n",
    "true",
    "null",
    "~",
    "123",
    "-1",
    "0x1F",
    "0o7",
    "017",
    "1e3",
    "3.14",
    ".inf",
    "-.inf",
    ".nan",
    "1:30",
    "2024-01-01",
    " leading",
    "trailing ",
    "a: b",
    "a:b",
    "key:",
    "# not a comment",
    "a #b",
    "- item",
    "-",
    "? q",
    "[1, 2]",
    "{a: 1}",
    "&anchor",
    "*alias",
    "!tag",
    "%directive",
    "@at",
    "`tick",
    "|",
    ">",
    "'single'",
    "\"double\"",
    "back\\slash",
    "tab\there",
    "line\nbreak",
    "two\n\nbreaks\n",
    "ends\n",
    "ends twice\n\n",
    "\nstarts",
    "\n\nstarts twice",
    "\n",
    "  indented\nlines",
    "a\n  indented second",
    "a\n  \nspaces-only line",
    "trailing \nspace",
    "---",
    "...",
    "--- x",
    "cr\rhere",
    "crlf\r\n",
    std::string("nul\0byte", 8),
    "bell\x07",
    "del\x7f",
    "é",
    "日本語のテキスト",
    "emoji 😀",
    "nbsp\u00a0",
    "nel\u0085x",
    "ls\u2028x",
    "bom\ufeffx",
    "<<",
    "=",
    "a, b",
    "x\ty\nz\tw",
    std::string(2000, 'k'),
    "long " + std::string(3000, 'x') + "\nwith lines\n",
};

// Each tricky text (YAML indicators, special words, control and Unicode break characters, a NUL,
// long lines) is used as a note's name and content, and as a dictionary key, value and nested
// item.
TEST(YamlRoundTrip, TrickyTextsAsValuesAndKeys) {
    for (const std::string& text : kTrickyTexts) {
        SCOPED_TRACE(Json(text).dump());
        const Json notes = Json::array({Json{{"name", text}, {"content", text}}});
        const std::string yaml = writeYaml(notes);
        EXPECT_EQ(readYaml(yaml), notes) << yaml;
        EXPECT_EQ(viaFullParser(yaml), notes) << yaml;

        const Json words = Json{{text, text}, {"after", Json::array({text, {{"k", text}}})}};
        const std::string dictYaml = writeYaml(words);
        EXPECT_EQ(readYaml(dictYaml), words) << dictYaml;
        EXPECT_EQ(viaFullParser(dictYaml), words) << dictYaml;
    }
}

TEST(YamlRoundTrip, NumbersAndNesting) {
    const Json values = Json::array({
        0,
        -1,
        INT64_MIN,
        INT64_MAX,
        UINT64_MAX,
        0.1,
        -0.0,
        1e20,
        1.5e-7,
        5.0,
        1e300,
        true,
        false,
        nullptr,
        Json::array(),
        Json::object(),
        Json::array({Json::array({Json::array({1, "a"}), Json::object()}), Json::array()}),
        Json{{"outer", {{"inner", {{"deep", Json::array({1, {{"k", "v"}}, Json::array({2})})}}}}}},
        Json{{"z", 1}, {"a", 2}, {"m", 3}},
    });
    const std::string yaml = writeYaml(values);
    const Json back = readYaml(yaml);
    EXPECT_EQ(back, values) << yaml;
    EXPECT_EQ(viaFullParser(yaml), values) << yaml;
    // Kinds survive, not only values: 5.0 stays a float, keys keep their order.
    EXPECT_TRUE(back[9].is_number_float());
    EXPECT_TRUE(back[1].is_number_integer());
    // Index 18 is the z, a, m object, which keeps insertion order rather than being sorted.
    EXPECT_EQ(back[18].begin().key(), "z");
    // Block style throughout; only empty collections are written inline.
    EXPECT_EQ(writeYaml(Json{{"a", Json::array({1, 2})}, {"b", Json::object()}}),
              "a:\n  - 1\n  - 2\nb: {}\n");
}

TEST(YamlRoundTrip, RandomValues) {
    // A fixed seed makes the 2000 rounds repeatable.
    std::mt19937 rng(20240611);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    auto text = [&] {
        std::string s;
        // pick(size - 2) yields indices up to size - 3, so the last two, longest texts are never
        // used and generated documents stay small.
        for (std::size_t i = pick(4); i > 0; --i) s += kTrickyTexts[pick(kTrickyTexts.size() - 2)];
        return s;
    };
    std::function<Json(int)> value = [&](int depth) -> Json {
        // Past depth 3 only the scalar cases 0 to 4 can be picked, which bounds the nesting.
        switch (pick(depth > 3 ? 5 : 7)) {
            case 0: return text();
            // A 32-bit draw minus 2^31 gives integers from -2^31 to 2^31 - 1, on both sides of
            // zero.
            case 1: return static_cast<std::int64_t>(rng()) - (1ll << 31);
            // Scaling by 2 to a power from -40 to 39 spreads floats over many magnitudes.
            case 2: return std::ldexp(static_cast<double>(rng()), static_cast<int>(pick(80)) - 40);
            case 3: return pick(2) == 0;
            case 4: return nullptr;
            case 5: {
                Json a = Json::array();
                for (std::size_t i = pick(4); i > 0; --i) a.push_back(value(depth + 1));
                return a;
            }
            default: {
                Json o = Json::object();
                for (std::size_t i = pick(4); i > 0; --i) o[text()] = value(depth + 1);
                return o;
            }
        }
    };
    for (int round = 0; round < 2000; ++round) {
        // The random key always comes before "list", so key order is tested as well.
        const Json v = Json{{text(), value(0)}, {"list", Json::array({value(0), value(0)})}};
        const std::string yaml = writeYaml(v);
        ASSERT_EQ(readYaml(yaml), v) << yaml;
        ASSERT_EQ(viaFullParser(yaml), v) << yaml;
    }
}

TEST(YamlRoundTrip, DepthLimitMatchesWhatReadsBack) {
    Json deep = "bottom";
    // deep wraps the text in exactly kMaxYamlDepth arrays: it writes and reads back, but one more
    // level makes writeYaml throw.
    for (int i = 0; i < kMaxYamlDepth; ++i) deep = Json::array({deep});
    const std::string yaml = writeYaml(deep);
    EXPECT_EQ(readYaml(yaml), deep);
    EXPECT_EQ(viaFullParser(yaml), deep);
    EXPECT_THROW(writeYaml(Json::array({deep})), YamlError);
}

}  // namespace
}  // namespace wb::notes
