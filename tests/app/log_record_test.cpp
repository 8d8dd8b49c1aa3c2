/*
 * Tests the activity log and its helpers. displayForm renders JSON as Python-style text (True,
 * None, single-quoted strings), and truthy decides whether a value counts as set. ActivityLog
 * records can be written through the page's "log" call or directly. Each record has the form " $n
 * $source $message  $detail $flag" followed by a line end. The log setting in the sandbox's
 * settings file decides which records reach the file, and the counter advances only for records
 * that pass.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/activity_log.hpp"
#include "app/call_error.hpp"
#include "settings/call_rows.hpp"
#include "support/temp_root.hpp"

namespace wb::test {
namespace {

namespace fs = std::filesystem;

// A value paired with the exact text displayForm must give for it.
struct Shown {
    Json value;
    std::string text;
};

TEST(DisplayForm, Table) {
    // Text at top level comes out raw, but inside containers it is single-quoted with escapes.
    // Floats always keep a "." or an exponent, so 1.0 never reads as 1.
    const Shown cases[] = {
        {"plain text, \"quotes\" and\na line feed", "plain text, \"quotes\" and\na line feed"},
        {"", ""},
        {true, "True"},
        {false, "False"},
        {nullptr, "None"},
        {42, "42"},
        {-7, "-7"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        {0.1, "0.1"},
        {1.0, "1.0"},
        {-2.5, "-2.5"},
        {1e300, "1e+300"},
        {0.30000000000000004, "0.30000000000000004"},
        {std::nan(""), "nan"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {Json::array(), "[]"},
        {Json::object(), "{}"},
        {Json::array({1, "a", nullptr, true, 0.5, Json::array()}), "[1, 'a', None, True, 0.5, []]"},
        {Json::parse(R"({"it's":"say \"hi\"\n\tback\\slash","n":{"a":[{"b":false}],"e":{}}})"),
         R"({'it\'s': 'say "hi"\n\tback\\slash', 'n': {'a': [{'b': False}], 'e': {}}})"},
        {Json::array({"cr\rbell\x07"}), R"(['cr\rbell\x07'])"},
    };
    for (const Shown& c : cases) EXPECT_EQ(displayForm(c.value), c.text) << c.value.dump();
}

// Each printed double must parse back equal to the original, from the smallest subnormal up to the
// largest finite value.
TEST(DisplayForm, FloatsReadBackAsTheSameNumber) {
    for (double d : {5e-324, 1.7976931348623157e308, 1e-7, 123456.789, 2.0 / 3.0, 1e16, -0.0}) {
        const std::string text = displayForm(d);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), d) << text;        // stod refuses subnormals
        EXPECT_NE(text.find_first_of(".e"), std::string::npos) << text;  // never mistaken for a whole number
    }
}

// Zero, null, false, empty text and empty containers are unset. Any non-empty text counts as set,
// even "0" or "false", and so does any non-empty container.
TEST(Truthy, MatchesThePagesNotionOfASetFlag) {
    for (const Json& v :
         {Json(false), Json(nullptr), Json(0), Json(0u), Json(0.0), Json(""), Json::array(), Json::object()})
        EXPECT_FALSE(truthy(v)) << v;
    for (const Json& v : {Json(true), Json(1), Json(-1), Json(0.1), Json("0"), Json("false"),
                          Json::array({0}), Json::object({{"a", nullptr}})})
        EXPECT_TRUE(truthy(v)) << v;
}

class Log : public ::testing::Test {
protected:
    Sandbox box;
    // Built over the same state, so the "log" call and the direct log object write to one file and
    // share one counter.
    CallTable table = storeCalls(*box.state);
    ActivityLog& log = box.state->log;

    Json call(const Json& args) { return table.invoke("log", args); }
};

TEST_F(Log, RecordBytes) {
    box.setLogSetting("on");
    log.log("py", "successfully gave /home/u/proj", "");
    log.log("py", "boom", "Failure in x\n  while: y\n  error: boom", true);
    // The page call answers null. Message and detail that are not text go through displayForm, and
    // the err argument "yes" is written as given rather than turned into True.
    EXPECT_EQ(call(Json::array({"js", {{"a", 1}}, Json::array({1, "b\nc"}), "yes"})), nullptr);
    // With err left out, the record ends in False.
    call(Json::array({"js", "x", "y"}));
    // Logging a CallError writes its message, and the 3 lands in the detail field.
    log.log("py", CallError("disk full"), 3);
    // Numbers run 1 to 5 across direct and page-made records alike. A detail logged directly keeps
    // its raw line breaks.
    EXPECT_EQ(box.logText(),
              " $1 $py $successfully gave /home/u/proj  $ $False\n"
              " $2 $py $boom  $Failure in x\n  while: y\n  error: boom $True\n"
              " $3 $js ${'a': 1}  $[1, 'b\\nc'] $yes\n"
              " $4 $js $x  $y $False\n"
              " $5 $py $disk full  $3 $False\n");
}

// Only the exact lowercase texts "off" and "error" gate anything. "off" drops every record, and
// "error" keeps only records whose err is truthy. Any other value logs everything, including other
// casings, empty text, false, null, 0 or an array.
TEST_F(Log, GateTable) {
    struct Case {
        Json setting;
        bool plain;    // a record with err false is written
        bool flagged;  // a record with err set is written
    };
    const Case cases[] = {
        {"off", false, false}, {"error", false, true},
        {"on", true, true},    {"OFF", true, true},
        {"Error", true, true}, {"", true, true},
        {false, true, true},   {nullptr, true, true},
        {0, true, true},       {Json::array({"off"}), true, true},
    };
    for (const Case& c : cases) {
        box.setLogSetting(c.setting);
        // These err values are all unset by truthy(). The counter must advance exactly when a
        // record is written, and not otherwise.
        for (const Json& err : {Json(false), Json(0), Json(""), Json(nullptr), Json::object()}) {
            const std::string before = box.logText();
            const auto n = log.counter();
            call(Json::array({"js", "plain", "", err}));
            EXPECT_EQ(box.logText() != before, c.plain) << c.setting << " err " << err;
            EXPECT_EQ(log.counter(), n + (c.plain ? 1 : 0)) << c.setting << " err " << err;
        }
        // These err values are all set by truthy(), including the text "no".
        for (const Json& err : {Json(true), Json(1), Json("no"), Json::array({0})}) {
            const std::string before = box.logText();
            call(Json::array({"js", "flagged", "", err}));
            EXPECT_EQ(box.logText() != before, c.flagged) << c.setting << " err " << err;
        }
    }
}

// Records dropped by the gate take no number, so the written records read 1 and 2 with no gap.
TEST_F(Log, NumbersSkipNothingAcrossGatedCalls) {
    box.setLogSetting("error");
    log.log("py", "dropped", "");
    log.log("py", "first", "", true);
    box.setLogSetting("off");
    log.log("py", "dropped", "", true);
    box.setLogSetting("on");
    log.log("py", "second", "");
    EXPECT_EQ(box.logText(), " $1 $py $first  $ $True\n $2 $py $second  $ $False\n");
}

// The counter belongs to the log object and is not read from the file, so an earlier record
// numbered 7 does not move the next number off 1. A removed file is created again on the next
// write.
TEST_F(Log, AppendsToExistingFileAndCreatesAMissingOne) {
    box.setLogSetting("on");
    writeFile(box.state->paths.LFOLDER, " $7 $py $from an earlier run  $ $False\n");
    log.log("py", "now", "");
    EXPECT_EQ(box.logText(), " $7 $py $from an earlier run  $ $False\n $1 $py $now  $ $False\n");

    fs::remove(box.state->paths.LFOLDER);
    log.log("py", "again", "");
    EXPECT_EQ(box.logText(), " $2 $py $again  $ $False\n");
}

// If the settings lack a usable app object, cannot be parsed or are missing, both the page call
// and failure() throw CallError. Nothing is written and no number is used.
TEST_F(Log, FailuresReachTheCaller) {
    const std::string settings = box.state->settingsStore.path();
    for (const char* content :
         {R"({"terminal":{"Shell":"auto"}})", R"({"app":{}})", R"({"app":"on"})", "{"}) {
        writeFile(settings, content);
        EXPECT_THROW(call(Json::array({"js", "x", ""})), CallError) << content;
        EXPECT_THROW(log.failure("listFiles", "listing", CallError("x")), CallError) << content;
    }
    fs::remove(settings);
    EXPECT_THROW(call(Json::array({"js", "x", ""})), CallError);
    EXPECT_EQ(box.logText(), "");
    EXPECT_EQ(log.counter(), 0u);

    // The number of a record whose append failed stays used.
    writeFile(settings, R"({"app":{"log":"on"}})");
    fs::remove(box.state->paths.LFOLDER);
    fs::create_directory(box.state->paths.LFOLDER);
    try {
        log.log("py", "lost", "");
        ADD_FAILURE() << "appended to a folder";
    } catch (const CallError& e) {
        EXPECT_EQ(std::string(e.what()), osMessage(EISDIR, box.state->paths.LFOLDER));
    }
    fs::remove(box.state->paths.LFOLDER);
    log.log("py", "kept", "");
    EXPECT_EQ(box.logText(), " $2 $py $kept  $ $False\n");
}

TEST_F(Log, FailureRecordCarriesMessageAndTrace) {
    box.setLogSetting("error");
    // failure() writes the error's message, then a three-line trace naming the call, the step and
    // the error, with err True, so the record passes the "error" gate.
    log.failure("listFiles", "listing the folder", CallError("No such file or directory: /x"));
    EXPECT_EQ(box.logText(),
              " $1 $py $No such file or directory: /x  $Failure in listFiles\n"
              "  while: listing the folder\n"
              "  error: No such file or directory: /x $True\n");
}

// Eight threads each log 150 records at once. The regex walk then checks three things. The file
// holds nothing but whole records, numbered 1 to 1200 in file order. Each thread's records keep
// its own order, and each flag matches the thread's parity.
TEST_F(Log, EightThreadsGetEveryNumberOnceWithWholeRecords) {
    box.setLogSetting("on");
    constexpr int kThreads = 8, kEach = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                log.log("py", "t" + std::to_string(t) + "-" + std::to_string(i), "two\nlines", t % 2 == 0);
        });
    for (auto& th : threads) th.join();

    const std::string text = box.logText();
    const std::regex record(R"( \$(\d+) \$py \$t(\d+)-(\d+)  \$two\nlines \$(True|False)\n)");
    std::size_t expectNumber = 1, covered = 0;
    std::vector<int> nextOf(kThreads, 0);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), record); it != std::sregex_iterator();
         ++it) {
        const std::smatch& m = *it;
        // A match that starts past covered means stray bytes sit between records, as an
        // interleaved or torn write would leave.
        ASSERT_EQ(static_cast<std::size_t>(m.position(0)), covered)
            << "stray bytes before record " << expectNumber;
        covered += static_cast<std::size_t>(m.length(0));
        // File order and number order must agree, so taking a number and appending its record act
        // as one step.
        EXPECT_EQ(std::stoul(m[1]), expectNumber++);
        const int t = std::stoi(m[2]);
        EXPECT_EQ(std::stoi(m[3]),
                  nextOf[static_cast<std::size_t>(t)]++);  // each thread's records in its order
        EXPECT_EQ(m[4] == "True", t % 2 == 0);
    }
    EXPECT_EQ(covered, text.size());
    EXPECT_EQ(expectNumber - 1, static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(log.counter(), static_cast<std::uint64_t>(kThreads * kEach));
}

}  // namespace
}  // namespace wb::test
