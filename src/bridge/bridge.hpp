#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "app/call_table.hpp"
#include "app/state.hpp"

namespace wb::bridge {

struct BridgeOptions {
    std::string webFolder;                 // served over HTTP
    std::string startPage = "index.html";  // opened in the browser window
    int width = 1200;
    int height = 800;
    std::string browserMode = "firefox";  // first browser tried
    // How long the process stays after the last page left (a reload comes back
    // well within it). Before any page has connected it waits without limit.
    std::chrono::milliseconds linger = std::chrono::seconds(10);
    // Largest message a page may send: big enough for a large file saved from
    // the editor, with its JSON escaping.
    std::size_t maxMessage = std::size_t{128} << 20;
    // Callbacks waiting for one page beyond this are dropped for that page.
    std::size_t maxQueuedCallbacks = std::size_t{32} << 20;
};

// Serves the web folder on 127.0.0.1 (a port the system gives) and relays calls
// and callbacks over one WebSocket per page. Calls run on worker threads, never
// on the I/O thread; callbacks may be sent from any thread without waiting.
class Bridge : public PageCallbacks {
public:
    Bridge(const CallTable& calls, BridgeOptions options);
    ~Bridge() override;
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    void callback(const std::string& name, Json args) override;

    // Listens, prints the page address (one line on standard output), opens the
    // browser window and serves until the last page has been gone for the
    // linger time or endAfterFlush() was called. Returns the process's exit code.
    int run();

    // Delivers what has been sent to the pages so far, then makes run() return 0.
    void endAfterFlush();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace wb::bridge
