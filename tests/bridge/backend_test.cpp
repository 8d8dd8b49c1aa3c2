// The real binary, started in a sandbox and driven over a real WebSocket.
#include "support/backend.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>

namespace wb::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The token must never reach the diagnostics.
void expectNoTokenOnStderr(const Backend& app) {
    // Searches the child's whole stderr for the literal token; any occurrence fails the test.
    EXPECT_EQ(app.stderrText().find(app.token()), std::string::npos) << app.stderrText();
}

// Stdout must hold exactly eight lines: the root, six paths under it, then the address with a hex
// token of at least 32 digits.
TEST(Startup, PrintsTheSevenPathsThenTheTokenedAddress) {
    Backend app;
    const auto& lines = app.stdoutLines();
    const std::string root = app.root().string();
    const std::vector<std::string> expected{
        root,           root + "/notes.txt", root + "/Notes",  root + "/Dict",
        root + "/data", root + "/web",       root + "/web/img"};
    ASSERT_EQ(lines.size(), 8u);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
    EXPECT_TRUE(std::regex_match(
        lines[7], std::regex(R"(http://127\.0\.0\.1:[0-9]+/index\.html\?token=[0-9a-f]{32,})")))
        << lines[7];
    Client page(app);
    // The terminal starts where the process was started, not in the resource root.
    EXPECT_EQ(fs::path(page.call("get_cwd").get<std::string>()), fs::canonical(app.cwd()));
    // Nothing more is printed after the eighth line, even once a page has connected and made a
    // call.
    EXPECT_EQ(app.stdoutRest(), "");
    expectNoTokenOnStderr(app);
}

// Each malformed frame must get one error reply with no "value". The id is null whenever the frame
// can't be read as an object with an id. Otherwise the id is echoed, text ids included.
TEST(Protocol, MalformedMessagesGetAnErrorReplyAndRunNothing) {
    Backend app;
    Client page(app);
    const std::string marker = (app.cwd() / "ran").string();
    struct Case {
        std::string raw;
        Json id;
        std::string error;
    };
    const std::vector<Case> cases{
        {"not json at all", nullptr, "not valid JSON"},
        {R"({"id": 1, "call": "get_cwd", "args": [})", nullptr, "not valid JSON"},
        {R"([1, 2])", nullptr, "not an object"},
        {R"({"call": "run_command", "args": ["touch )" + marker + R"("]})", nullptr, "no id"},
        {R"({"id": 3, "call": "noSuchCall", "args": []})", 3, "no such call: noSuchCall"},
        {R"({"id": 4, "args": []})", 4, "no call named"},
        {R"({"id": 5, "call": "get_cwd", "args": [1]})", 5, "get_cwd() takes 0 argument(s), 1 given"},
        {R"({"id": 6, "call": "run_command", "args": []})", 6,
         "run_command() takes 1 to 2 argument(s), 0 given"},
        {R"({"id": 7, "call": "run_command", "args": ["touch )" + marker + R"(", "", "extra"]})", 7,
         "run_command() takes 1 to 2 argument(s), 3 given"},
        {R"({"id": "t", "call": "run_command", "args": "touch x"})", "t", "arguments must be an array"},
        {R"({"id": 9, "call": "run_command", "args": [42]})", 9, "cmd must be text"},
        {std::string(2000, '[') + std::string(2000, ']'), nullptr, "nested too deeply"},
    };
    for (const Case& c : cases) {
        page.sendRaw(c.raw);
        const std::optional<Json> reply = page.nextMessage();
        ASSERT_TRUE(reply) << c.raw.substr(0, 80);
        EXPECT_EQ((*reply)["id"], c.id) << c.raw.substr(0, 80);
        // Errors are matched as substrings, so the reply may carry more text around the checked
        // phrase.
        EXPECT_NE((*reply).value("error", "").find(c.error), std::string::npos)
            << c.raw.substr(0, 80) << " -> " << reply->dump();
        EXPECT_FALSE(reply->contains("value"));
    }
    // The connection survives every bad frame. The absent marker file shows that neither the
    // id-less run_command nor the one with three arguments ran.
    EXPECT_TRUE(page.open());
    EXPECT_FALSE(fs::exists(marker));
    // The same connection still serves; a left-out trailing argument takes its default.
    EXPECT_EQ(page.call("run_command", {"echo hi"}), Json({{"ok", true}, {"output", "hi"}}));
}

// A 70 MiB argument goes through, but a 130 MiB frame is refused with a null id because it is
// never parsed. The size cap lies between the two, and the connection keeps working afterwards.
TEST(Protocol, AMessageBeyondTheSizeCapIsRefusedButOneJustBelowWorks) {
    Backend app;
    Client page(app);
    // Far beyond a few MiB, as a large file saved from the editor would be.
    const std::string big(70u << 20, 'x');
    // The 70 MiB text travels as the second argument; the 60 second wait allows time for the
    // transfer.
    EXPECT_EQ(page.call("run_command", {"true", big}, 60s)["ok"], true);
    page.sendRaw(R"({"id": 1, "call": "get_cwd", "args": [")" + std::string(130u << 20, 'y') + "\"]}");
    const std::optional<Json> reply = page.nextMessage(60s);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["id"], nullptr);
    EXPECT_NE(reply->value("error", "").find("larger than"), std::string::npos) << reply->dump();
    EXPECT_EQ(page.call("get_cwd").get<std::string>(), fs::canonical(app.cwd()).string());
}

TEST(Security, HandshakesWithoutTheRightTokenHostOrOriginAreRefused) {
    Backend app;
    const std::string port = std::to_string(app.port());
    const std::string good = "/bridge?token=" + app.token();
    std::string wrong = app.token();
    // Only the last character changes, so the wrong token has the right length and differs in a
    // single character.
    wrong.back() = wrong.back() == 'a' ? 'b' : 'a';
    struct Case {
        std::string what, target, host, origin;
        int status;
    };
    const std::vector<Case> cases{
        {"the page itself", good, "127.0.0.1:" + port, "http://127.0.0.1:" + port, 101},
        {"by name", good, "localhost:" + port, "http://localhost:" + port, 101},
        {"no origin (not a browser)", good, "127.0.0.1:" + port, "", 101},
        {"no token", "/bridge", "127.0.0.1:" + port, "", 403},
        {"empty token", "/bridge?token=", "127.0.0.1:" + port, "", 403},
        {"wrong token", "/bridge?token=" + wrong, "127.0.0.1:" + port, "", 403},
        {"token prefix", "/bridge?token=" + app.token().substr(0, 16), "127.0.0.1:" + port, "", 403},
        {"foreign origin", good, "127.0.0.1:" + port, "http://evil.example", 403},
        {"origin on another port", good, "127.0.0.1:" + port, "http://127.0.0.1:1", 403},
        {"null origin", good, "127.0.0.1:" + port, "null", 403},
        {"foreign host (rebinding)", good, "evil.example:" + port, "", 403},
        {"host without port", good, "127.0.0.1", "", 403},
    };
    for (const Case& c : cases)
        EXPECT_EQ(handshakeStatus(app.port(), c.target, c.host, c.origin), c.status) << c.what;
    // The Host check also covers plain HTTP page requests, not only the WebSocket handshake.
    EXPECT_EQ(httpRequest(app.port(), "/index.html", {{"Host", "evil.example:" + port}}).status, 403);
    expectNoTokenOnStderr(app);
}

// A secret file outside web is requested in many ways: dot-dot paths, percent-encoded and
// backslash forms, absolute paths, a NUL byte, and links leading out of web. Each request must get
// 403 or 404, and the secret must not appear in the body.
TEST(Security, RequestsCannotReachFilesOutsideTheWebFolder) {
    Backend app;
    const fs::path web = app.root() / "web";
    const std::string secret = "do-not-serve-" + std::to_string(::getpid());
    writeFile(app.root() / "data" / "secret.txt", secret);
    fs::create_directory_symlink(app.root() / "data", web / "linked");
    fs::create_symlink(app.root() / "data" / "secret.txt", web / "secret.txt");
    writeFile(web / "inside.txt", "inside");
    // This link stays inside web and points at a file also inside web, so it must still be served.
    fs::create_symlink(web / "inside.txt", web / "alias.txt");

    for (const std::string& target : std::vector<std::string>{
             "/../data/secret.txt", "/%2e%2e/data/secret.txt", "/%2E%2E%2Fdata%2Fsecret.txt",
             "/img/../../data/secret.txt", "/img/%2e%2e/%2e%2e/data/secret.txt", "/..%5cdata%5csecret.txt",
             "//" + app.root().string() + "/data/secret.txt", "/" + (app.root() / "data/secret.txt").string(),
             "/linked/secret.txt", "/secret.txt", "/%00index.html"}) {
        const HttpResult r = httpRequest(app.port(), target);
        EXPECT_TRUE(r.status == 403 || r.status == 404) << target << " -> " << r.status;
        EXPECT_EQ(r.body.find(secret), std::string::npos) << target;
    }
    // Links that stay inside the folder are fine, and types are right.
    EXPECT_EQ(httpRequest(app.port(), "/alias.txt").body, "inside");
    const HttpResult index = httpRequest(app.port(), "/index.html?token=" + app.token());
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.contentType, "text/html; charset=utf-8");
    EXPECT_EQ(httpRequest(app.port(), "/render.js").contentType, "text/javascript; charset=utf-8");
    EXPECT_EQ(httpRequest(app.port(), "/style.css").contentType, "text/css; charset=utf-8");
    // A POST for the page gets 405.
    EXPECT_EQ(httpRequest(app.port(), "/index.html", {}, "POST").status, 405);
    expectNoTokenOnStderr(app);
}

// Four two-second commands keep calls busy. Meanwhile a call from a second page and a quick
// command from the first page must both answer within one second.
TEST(Concurrency, ABlockingCallHoldsUpNoOther) {
    Backend app;
    Client first(app), second(app);
    // Occupy more calls than the machine has cores, so that a fixed pool would stall.
    std::vector<std::int64_t> sleepers;
    for (int i = 0; i < 4; ++i) sleepers.push_back(first.send("run_command", {"sleep 2"}));
    // Gives the four sleepers time to start before the clock does.
    std::this_thread::sleep_for(200ms);
    const auto start = Clock::now();
    EXPECT_EQ(second.call("get_cwd", Json::array(), 5s), fs::canonical(app.cwd()).string());
    EXPECT_EQ(first.call("run_command", {"echo quick"}, 5s)["output"], "quick");
    EXPECT_LT(Clock::now() - start, 1s);
    // Each sleeper still finishes with ok once its sleep ends.
    for (auto id : sleepers) EXPECT_EQ(first.wait(id, 10s)["ok"], true);
}

// Four pages each send 200 calls without waiting, then collect the replies by id. A reply counts
// only if it carries its own call's answer, so crossed replies lower matched.
TEST(Concurrency, ManyCallsInFlightOnSeveralPagesAllGetTheirOwnReply) {
    Backend app;
    constexpr int kPages = 4, kCalls = 200;
    std::vector<std::unique_ptr<Client>> pages;
    for (int p = 0; p < kPages; ++p) pages.push_back(std::make_unique<Client>(app));
    std::vector<std::thread> threads;
    std::atomic<int> matched{0};
    for (int p = 0; p < kPages; ++p)
        threads.emplace_back([&, p] {
            std::vector<std::pair<std::int64_t, std::string>> sent;
            for (int i = 0; i < kCalls; ++i) {
                // Mostly fast calls; every tenth runs a command whose answer names it.
                if (i % 10 == 0) {
                    const std::string tag = std::to_string(p) + "-" + std::to_string(i);
                    sent.emplace_back(pages[p]->send("run_command", {"echo " + tag}), tag);
                } else {
                    sent.emplace_back(pages[p]->send("get_cwd"), "");
                }
            }
            const std::string cwd = fs::canonical(app.cwd()).string();
            for (const auto& [id, tag] : sent) {
                const Json v = pages[p]->wait(id, 30s);
                // get_cwd answers the bare path; run_command answers an object whose output is the
                // echoed tag.
                if (tag.empty() ? v == cwd : v["output"] == tag) ++matched;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(matched, kPages * kCalls);
}

// Once the last page leaves, the process exits with code 0 no sooner than 9 seconds and no later
// than about 17. A page arriving a second after one closed keeps it running.
TEST(Lifetime, EndsAfterTheLastPageHasBeenGoneAWhileButSurvivesAReload) {
    Backend app;
    {
        Client page(app);
        page.call("get_cwd");
    }
    // A reload: the page comes back at once.
    std::this_thread::sleep_for(1s);
    Client again(app);
    again.call("get_cwd");
    again.close();
    const auto left = Clock::now();
    // waitExit answers no value while the process is still running at the deadline.
    EXPECT_FALSE(app.waitExit(7s)) << "ended too soon";
    const std::optional<int> code = app.waitExit(10s);
    ASSERT_TRUE(code) << "still running long after the last page left";
    EXPECT_EQ(*code, 0);
    // Measured from the close, not from the second wait, so the grace period is at least 9
    // seconds.
    EXPECT_GE(Clock::now() - left, 9s);
}

}  // namespace
}  // namespace wb::test
