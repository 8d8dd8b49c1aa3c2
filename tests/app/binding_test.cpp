/*
 * Checks how CallTable binds a JSON argument array to a call's declared parameters before the call
 * body runs. Trailing parameters with defaults may be left out, and a variadic call takes any
 * further arguments. Wrong counts, a non-array or an unknown name fail with a CallError whose text
 * is checked word for word. The typed accessors on Args name the parameter and the JSON type they
 * were given.
 */
#include <gtest/gtest.h>

#include "app/call_error.hpp"
#include "app/call_table.hpp"

namespace wb {
namespace {

// A table whose calls record what they were given.
struct Recorder {
    // Stays empty until a call body runs; the tests read it to see exactly what binding produced,
    // with defaults already filled in.
    std::vector<Json> seen;
    CallTable table;
    Recorder() {
        // Every call shares this body, which captures this and answers the bound argument count;
        // because of that capture, a Recorder must stay where it was built.
        auto keep = [this](const Args& a) {
            seen = a.all();
            return Json(a.size());
        };
        table.add({"fixed", {"a", "b"}, keep});
        // One required parameter followed by three with defaults, so the accepted range is 1 to 4
        // arguments.
        table.add({"defaults", {"proc", {"grp", ""}, {"subgrp", ""}, {"flag", false}}, keep});
        // The trailing true makes the call variadic: the two named parameters are the minimum, and
        // any further arguments pass through.
        table.add({"variadic", {"inner", "method"}, keep, true});
        table.add({"none", {}, keep});
    }
};

TEST(Binding, LeftOutTrailingArgumentsTakeTheirDefaults) {
    Recorder r;
    // Only one argument is given, yet the answer is 4: Args holds all four parameters, and the
    // three left out take their defaults.
    EXPECT_EQ(r.table.invoke("defaults", Json::array({"g"})), 4);
    EXPECT_EQ(Json(r.seen), Json::array({"g", "", "", false}));
    r.table.invoke("defaults", Json::array({"s", "app", "log", true}));
    EXPECT_EQ(Json(r.seen), Json::array({"s", "app", "log", true}));
    r.table.invoke("defaults", Json::array({"s", "app"}));
    EXPECT_EQ(Json(r.seen), Json::array({"s", "app", "", false}));
}

TEST(Binding, VariadicCallPassesEveryFurtherArgumentOn) {
    Recorder r;
    r.table.invoke("variadic", Json::array({"note.yaml", "add", 1, "two", Json::object()}));
    EXPECT_EQ(Json(r.seen), Json::array({"note.yaml", "add", 1, "two", Json::object()}));
    r.table.invoke("variadic", Json::array({"note.yaml", "list"}));
    // Given exactly the minimum, nothing extra is appended.
    EXPECT_EQ(r.seen.size(), 2u);
}

TEST(Binding, WrongCountOrShapeFailsBeforeTheCallRuns) {
    struct Case {
        const char* call;
        Json args;
        const char* message;
    };
    // The count message reads "takes N", "takes N to M" or "takes N or more", depending on whether
    // the call has defaults or is variadic.
    const Case cases[] = {
        {"fixed", Json::array({1}), "fixed() takes 2 argument(s), 1 given"},
        {"fixed", Json::array({1, 2, 3}), "fixed() takes 2 argument(s), 3 given"},
        {"defaults", Json::array(), "defaults() takes 1 to 4 argument(s), 0 given"},
        {"defaults", Json::array({1, 2, 3, 4, 5}), "defaults() takes 1 to 4 argument(s), 5 given"},
        {"variadic", Json::array({"x"}), "variadic() takes 2 or more argument(s), 1 given"},
        {"none", Json::array({nullptr}), "none() takes 0 argument(s), 1 given"},
        {"fixed", Json::object({{"a", 1}}), "fixed: arguments must be an array"},
        {"missing", Json::array(), "no such call: missing"},
    };
    for (const Case& c : cases) {
        Recorder r;
        try {
            r.table.invoke(c.call, c.args);
            ADD_FAILURE() << c.call << " " << c.args.dump() << " ran";
        } catch (const CallError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // Each case gets a fresh Recorder, so an empty seen proves the failure came from binding
        // before the body ran.
        EXPECT_TRUE(r.seen.empty()) << c.call << " " << c.args.dump();
    }
}

TEST(Binding, TypedAccessorsNameTheParameterAndTheGivenType) {
    const std::vector<Param> params{"cmd", {"sudo_password", ""}, "count"};
    // Values line up with params by position; the default on sudo_password does not override a
    // value that is given.
    const Args args(params, {Json(5), Json("pw"), Json(2.5)});
    EXPECT_EQ(args.text(1), "pw");
    try {
        args.text(0);
        ADD_FAILURE();
    } catch (const CallError& e) {
        EXPECT_EQ(std::string(e.what()), "cmd must be text, not a number");
    }
    EXPECT_THROW(args.integer(2), CallError);  // 2.5 is not whole
    // A double with a whole value, such as 3.0, is accepted and comes back as the integer 3.
    EXPECT_EQ(Args(params, {Json(1), Json(""), Json(3.0)}).integer(2), 3);
    EXPECT_THROW(args.boolean(1), CallError);
    EXPECT_THROW(args.object(0), CallError);
}

}  // namespace
}  // namespace wb
