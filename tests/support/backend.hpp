#pragma once

// The real wirebench binary in a sandbox, and a page that talks to it over a
// real WebSocket.
//
//   wb::test::Backend app;                        // started, 8 stdout lines read
//   wb::test::Client page(app);                   // connected with the token
//   Json cwd = page.call("get_cwd");              // value, or throws CallFailed
//   auto id = page.send("run_command", {"sleep 1"});   // several in flight...
//   Json out = page.wait(id);                     // ...each waited for by id
//   page.waitCallbacks("Out", 3);                 // callbacks, by name
//
// Backend copies WB_BINARY and a fresh copy of WB_RESOURCES to <tmp>/bin/, starts
// it from another temporary folder (cwd()) with BROWSER=none, and kills it when
// destroyed. Any number of Clients may talk to one Backend at once, and each may
// have calls in flight from several threads.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/json.hpp"
#include "support/temp_root.hpp"

namespace wb::test {

using namespace std::chrono_literals;

struct BackendOptions {
    std::map<std::string, std::string> env;  // set on top of the test's own environment
    std::optional<std::string> input;        // fed to standard input, then end of input
};

class Backend {
public:
    explicit Backend(BackendOptions options = {});
    ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    const std::string& url() const { return url_; }  // the 8th line
    int port() const { return port_; }
    const std::string& token() const { return token_; }
    std::filesystem::path root() const;  // the resource root of this run
    std::filesystem::path cwd() const;   // the folder it was started from
    std::filesystem::path binary() const;
    const std::vector<std::string>& stdoutLines() const { return lines_; }  // the first 8
    std::string stderrText() const;
    std::string stdoutRest() const;  // what came after the first 8 lines
    pid_t pid() const { return pid_; }

    // Exit code once the process has ended (128 + signal when killed), or
    // nothing if it still runs at the end of the timeout.
    std::optional<int> waitExit(std::chrono::milliseconds timeout);

    struct Streams;

private:
    TempDir binDir_, runDir_;
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
    std::vector<std::string> lines_;
    std::string url_, token_;
    int port_ = 0;

    std::shared_ptr<Streams> streams_;
    std::thread outReader_, errReader_;
};

// A failed call: the error text of the reply.
class CallFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Status and body of a plain HTTP request (headers given replace the defaults:
// Host is 127.0.0.1:PORT unless given).
struct HttpResult {
    int status = 0;
    std::string body;
    std::string contentType;
};
HttpResult httpRequest(int port, const std::string& target,
                       const std::map<std::string, std::string>& headers = {},
                       const std::string& method = "GET");

// The HTTP status a WebSocket handshake gets (101 when accepted). An empty
// origin sends no Origin header.
int handshakeStatus(int port, const std::string& target, const std::string& host,
                    const std::string& origin = "");

class Client {
public:
    // Connects to ws://127.0.0.1:PORT/bridge?token=... as the page would.
    explicit Client(const Backend& backend);
    Client(int port, const std::string& token);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    Json call(const std::string& name, Json args = Json::array(), std::chrono::milliseconds timeout = 30s);
    // Sends a call and returns its id, for waiting on later.
    std::int64_t send(const std::string& name, Json args = Json::array());
    Json wait(std::int64_t id, std::chrono::milliseconds timeout = 30s);

    // Raw protocol access: a text frame as given, and the messages that answer
    // no call made through send()/call(), in order of arrival (array frames are
    // taken apart).
    void sendRaw(const std::string& text);
    std::optional<Json> nextMessage(std::chrono::milliseconds timeout = 10s);

    std::vector<Json> callbacks(const std::string& name) const;
    // Waits until `count` callbacks of that name have arrived; returns them all.
    std::vector<Json> waitCallbacks(const std::string& name, std::size_t count,
                                    std::chrono::milliseconds timeout = 10s) const;

    bool open() const;
    std::size_t arrayFrames() const;  // frames that came in the array form
    void close();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace wb::test
