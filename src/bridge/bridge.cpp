/*
 * Serves the web folder over HTTP on a loopback port and upgrades a request for /bridge that
 * carries the start token into a page WebSocket. Each complete page message is answered on a
 * worker pool through answer() against the call table. Replies and broadcast callbacks are queued
 * per page and written from the single I/O thread as joined frames. run() binds the port, prints
 * the start address, starts a browser on its own thread and runs the io_context until it is
 * stopped. That happens when the last page has been gone for the linger time, when endAfterFlush
 * has drained every page or timed out, or when the Bridge is destroyed. Sessions, pages and timer
 * handlers hold Impl through shared_from_this, so it outlives them all.
 */
#include "bridge/bridge.hpp"

#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/call_error.hpp"
#include "bridge/browser.hpp"
#include "bridge/protocol.hpp"
#include "bridge/web_files.hpp"
#include "bridge/worker_pool.hpp"

namespace wb::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// The bridge's own diagnostics. The token never goes through here: request
// targets are written without their query.
void info(const std::string& text) {
    // The line is built whole and written with one fwrite, so lines from different threads do not
    // mix within a line.
    std::string line = "wirebench bridge: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// getrandom may return fewer bytes than asked, so it is called until all 32 are filled, retrying
// when interrupted. A failing random source throws CallError, which leaves the Bridge constructor.
std::string randomToken() {
    unsigned char bytes[32];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw CallError(osMessage(errno, "the system's random source"));
        }
        got += static_cast<std::size_t>(n);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    // Each byte gives two lowercase hex digits, high half first, e.g. byte 0xa7 gives "a7", so the
    // token is 64 characters long.
    for (unsigned char b : bytes) {
        token.push_back(hex[b >> 4]);
        token.push_back(hex[b & 15]);
    }
    return token;
}

// Compares without stopping at the first difference, so that the time taken
// tells nothing about how much of a guessed token was right.
bool sameSecret(std::string_view a, std::string_view b) {
    // Only a length mismatch returns early. Otherwise every byte's XOR is folded into `diff`,
    // which stays zero only when all bytes match.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Host and Origin values are lowered before they are compared with the lists built in run(). The
// cast keeps tolower() defined for bytes above 0x7f.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view sv(beast::string_view s) {
    return {s.data(), s.size()};
}

// "/bridge?token=abc" gives "/bridge"; a target without '?' is returned whole, since find() gives
// npos.
std::string pathOnly(std::string_view target) {
    return std::string(target.substr(0, target.find('?')));
}

}  // namespace

class Page;

struct Bridge::Impl : std::enable_shared_from_this<Bridge::Impl> {
    // The worker pool gets at least two threads, even where hardware_concurrency() reports 0 or 1.
    Impl(const CallTable& c, BridgeOptions o)
        : calls(c), opt(std::move(o)), pool(std::max(2u, std::thread::hardware_concurrency())) {}

    const CallTable& calls;
    BridgeOptions opt;
    // The concurrency hint of 1 matches the single thread that calls run().
    asio::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    unsigned short port = 0;
    // The token is drawn once, when the Bridge is built, and stays the same for the whole run.
    std::string token = randomToken();
    std::vector<std::string> hosts, origins;
    WorkerPool pool;

    std::mutex pagesMutex;
    // Guarded by pagesMutex because sendToAll() runs on any thread that sends a callback. That
    // mutex is always taken before a page's outMutex_, never after.
    std::vector<std::shared_ptr<Page>> pages;
    // Touched on the I/O thread only.
    std::uint64_t pagesSeen = 0;
    // Each join or leave increases this round. A linger timer whose saved round no longer matches
    // does nothing, so a page that leaves and is followed by a new one does not end the process.
    std::uint64_t lingerRound = 0;
    asio::steady_timer lingerTimer{ioc};
    asio::steady_timer endTimer{ioc};
    // Set from any thread by endAfterFlush() and read on the I/O thread, hence atomic.
    std::atomic<bool> ending{false};

    void accept();
    void pageJoined(const std::shared_ptr<Page>& page);
    void pageLeft(const Page* page);
    void checkEnding();
    void sendToAll(const std::string& message);
};

// One page's WebSocket. Reads and writes happen on the I/O thread; what goes
// out is queued from any thread and written as one frame per turn, so a burst
// of replies and callbacks costs one system call instead of one each.
class Page : public std::enable_shared_from_this<Page> {
public:
    // The page holds the shared Impl, which keeps the io_context, pool and call table alive while
    // any page handler is pending.
    Page(std::shared_ptr<Bridge::Impl> bridge, tcp::socket socket, std::uint64_t number)
        : bridge_(std::move(bridge)), ws_(std::move(socket)), number_(number) {}

    void accept(http::request<http::string_body> req) {
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        // The size cap is ours (see onRead), so that an oversized message gets
        // an error reply instead of a closed connection.
        ws_.read_message_max(0);
        // Each joined batch goes out as one frame instead of being split by Beast.
        ws_.auto_fragment(false);
        // On success the page is registered before its first read. On a failed handshake it never
        // joins the list and is freed with the handler's last reference.
        ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
            if (ec) {
                info("page " + std::to_string(self->number_) + ": handshake failed: " + ec.message());
                return;
            }
            self->bridge_->pageJoined(self);
            self->readMore();
        });
    }

    // From any thread. Callbacks may be dropped when the page cannot keep up;
    // replies never are, since the page waits for each.
    void send(std::string message, bool droppable) {
        std::unique_lock lock(outMutex_);
        // After closed() nothing more is queued.
        if (!open_) return;
        // Only callbacks are checked against the cap, but queued replies count towards
        // queuedBytes_. Example: with a 1 MiB cap and 900 KiB waiting, a 200 KiB callback is
        // dropped, while a reply of any size is still queued.
        if (droppable && queuedBytes_ + message.size() > bridge_->opt.maxQueuedCallbacks) {
            ++dropped_;
            // The drop is reported once per run of drops, and flush() later prints the count. The
            // lock is released first so that stderr is not written while other senders wait on
            // outMutex_.
            if (!dropping_) {
                dropping_ = true;
                lock.unlock();
                info("page " + std::to_string(number_) +
                     ": too much waiting for a page that does not keep up; dropping its callbacks");
            }
            return;
        }
        queuedBytes_ += message.size();
        out_.push_back(std::move(message));
        // At most one flush is posted at a time. While a write is running, onWritten() calls
        // flush() itself and picks up what was queued meanwhile.
        if (!flushPosted_ && !writing_) {
            flushPosted_ = true;
            asio::post(bridge_->ioc, [self = shared_from_this()] { self->flush(); });
        }
    }

    // A page is idle when nothing is being written and nothing waits, which is what checkEnding()
    // needs before stopping.
    bool idle() {
        std::lock_guard lock(outMutex_);
        return !writing_ && out_.empty();
    }

    std::uint64_t number() const { return number_; }

private:
    // Reads up to 1 MiB per turn; a message larger than that arrives over several onRead() calls.
    void readMore() {
        ws_.async_read_some(
            in_, std::size_t{1} << 20,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }

    void onRead(beast::error_code ec) {
        if (ec) {
            closed(ec);
            return;
        }
        const auto data = in_.cdata();
        // Once the size cap is passed, the partial text is released and the rest of the message is
        // still read and discarded until it ends. The page then gets one error reply with a null
        // id. For example, a cap of 8 MiB shifted right by 20 reads "larger than 8 MiB".
        if (!overflow_) {
            if (message_.size() + data.size() > bridge_->opt.maxMessage) {
                overflow_ = true;
                std::string().swap(message_);
            } else {
                message_.append(static_cast<const char*>(data.data()), data.size());
            }
        }
        in_.consume(in_.size());
        if (ws_.is_message_done()) {
            if (overflow_) {
                send(toWire(Json{{"id", nullptr},
                                 {"error", "bad message: larger than " +
                                               std::to_string(bridge_->opt.maxMessage >> 20) + " MiB"}}),
                     false);
            } else {
                // The call runs on the worker pool, so the I/O thread keeps reading and writing
                // while it works. The page is kept alive by the captured reference until the reply
                // is queued.
                bridge_->pool.post([self = shared_from_this(), text = std::move(message_)] {
                    self->send(answer(self->bridge_->calls, text), false);
                });
            }
            // The moved-from string is reset explicitly so that the next message starts empty.
            message_ = std::string();
            overflow_ = false;
        }
        readMore();
    }

    void flush() {
        std::vector<std::string> batch;
        std::size_t reportDropped = 0;
        {
            std::lock_guard lock(outMutex_);
            flushPosted_ = false;
            // flush() returns when a write is already running, since its onWritten() will call
            // flush again. It also returns when nothing is queued or the page has closed.
            if (writing_ || out_.empty() || !open_) return;
            batch.swap(out_);
            // The cap counts only what waits. Bytes handed to the write no longer count against
            // it.
            queuedBytes_ = 0;
            writing_ = true;
            if (dropping_) {
                reportDropped = dropped_;
                dropped_ = 0;
                dropping_ = false;
            }
        }
        if (reportDropped)
            info("page " + std::to_string(number_) + ": " + std::to_string(reportDropped) +
                 " callback(s) dropped");
        // The frame is a member because it must stay alive until async_write completes.
        // onWritten() releases its memory.
        frame_ = joinFrame(batch);
        ws_.text(true);
        ws_.async_write(asio::buffer(frame_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->onWritten(ec);
        });
    }

    void onWritten(beast::error_code ec) {
        std::string().swap(frame_);
        {
            std::lock_guard lock(outMutex_);
            writing_ = false;
        }
        if (ec) {
            beast::error_code ignored;
            // The socket is closed so that the pending read fails too. Its closed() call then
            // returns at once because open_ is already false.
            beast::get_lowest_layer(ws_).close(ignored);
            closed(ec);
            return;
        }
        // Anything queued during the write goes out next. Only then can the page be idle for an
        // ending that waits on it.
        flush();
        bridge_->checkEnding();
    }

    // Runs at most once per page, guarded by open_. Expected endings such as a close frame, end of
    // stream, reset or cancel are logged without their error text.
    void closed(beast::error_code ec) {
        {
            std::lock_guard lock(outMutex_);
            if (!open_) return;
            open_ = false;
            out_.clear();
        }
        const bool plain = ec == websocket::error::closed || ec == asio::error::eof ||
                           ec == asio::error::connection_reset || ec == asio::error::operation_aborted;
        info("page " + std::to_string(number_) + " left" + (plain ? "" : " (" + ec.message() + ")"));
        // The raw pointer serves only to find this page in the list; the caller's handler still
        // holds a reference.
        bridge_->pageLeft(this);
    }

    std::shared_ptr<Bridge::Impl> bridge_;
    websocket::stream<tcp::socket> ws_;
    const std::uint64_t number_;

    // I/O thread only.
    beast::flat_buffer in_;
    std::string message_;
    bool overflow_ = false;
    std::string frame_;

    std::mutex outMutex_;
    std::vector<std::string> out_;
    std::size_t queuedBytes_ = 0;
    bool flushPosted_ = false;
    bool writing_ = false;
    bool open_ = true;
    bool dropping_ = false;
    std::size_t dropped_ = 0;
};

namespace {

// One HTTP connection: files of the web folder, or the upgrade to a page's WebSocket.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(std::shared_ptr<Bridge::Impl> bridge, tcp::socket socket)
        : bridge_(std::move(bridge)), stream_(std::move(socket)) {}

    // A parser handles one message, so each request gets a fresh one with a 16 KiB header limit
    // and a 64 KiB body limit. The 60-second deadline covers each read.
    void read() {
        parser_.emplace();
        parser_->header_limit(16 * 1024);
        parser_->body_limit(64 * 1024);
        stream_.expires_after(std::chrono::seconds(60));
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             // On a read error or timeout only the sending side is shut down, and
                             // the session ends when no handler holds it any more.
                             if (ec) {
                                 self->shutdown();
                                 return;
                             }
                             self->handle(self->parser_->release());
                         });
    }

private:
    // Every request is checked against the Host list first, upgrades included. The upgrade then
    // has its own path, token and Origin checks. Other requests serve files for GET and HEAD only.
    void handle(http::request<http::string_body> req) {
        const auto host = req.find(http::field::host);
        if (host == req.end() || !allowed(bridge_->hosts, lower(sv(host->value())))) {
            info("refused a request with a foreign Host header");
            return refuse(req);
        }
        if (websocket::is_upgrade(req)) return upgrade(std::move(req));
        if (req.method() != http::verb::get && req.method() != http::verb::head) {
            http::response<http::string_body> res{http::status::method_not_allowed, req.version()};
            res.set(http::field::allow, "GET, HEAD");
            res.set(http::field::content_type, "text/plain; charset=utf-8");
            res.body() = "Method not allowed\n";
            return reply(std::move(res), req);
        }
        const WebFile file = findWebFile(bridge_->opt.webFolder, sv(req.target()));
        // findWebFile() decides the status: Forbidden becomes 403 and every other failure becomes
        // 404.
        if (file.status != Lookup::Found) {
            const bool forbidden = file.status == Lookup::Forbidden;
            info(std::string(forbidden ? "refused " : "no file for ") + pathOnly(sv(req.target())));
            http::response<http::string_body> res{
                forbidden ? http::status::forbidden : http::status::not_found, req.version()};
            res.set(http::field::content_type, "text/plain; charset=utf-8");
            res.body() = forbidden ? "Forbidden\n" : "Not found\n";
            return reply(std::move(res), req);
        }
        beast::error_code ec;
        http::file_body::value_type body;
        // A file that findWebFile() found but that cannot be opened is still answered with 404.
        body.open(file.path.c_str(), beast::file_mode::scan, ec);
        if (ec) {
            http::response<http::string_body> res{http::status::not_found, req.version()};
            res.body() = "Not found\n";
            return reply(std::move(res), req);
        }
        const std::uint64_t size = body.size();
        const std::string type(contentType(file.path.filename().string()));
        // HEAD gets the same type and length as GET, with an empty body.
        if (req.method() == http::verb::head) {
            http::response<http::empty_body> res{http::status::ok, req.version()};
            res.set(http::field::content_type, type);
            res.content_length(size);
            return reply(std::move(res), req);
        }
        http::response<http::file_body> res{std::piecewise_construct, std::make_tuple(std::move(body)),
                                            std::make_tuple(http::status::ok, req.version())};
        res.set(http::field::content_type, type);
        res.content_length(size);
        reply(std::move(res), req);
    }

    void upgrade(http::request<http::string_body> req) {
        // Only the exact path /bridge can be upgraded; the query is ignored here.
        if (pathOnly(sv(req.target())) != "/bridge") {
            http::response<http::string_body> res{http::status::not_found, req.version()};
            res.body() = "Not found\n";
            return reply(std::move(res), req);
        }
        const std::optional<std::string> token = queryParam(sv(req.target()), "token");
        // Both a missing token and a wrong token are refused with 403.
        if (!token || !sameSecret(*token, bridge_->token)) {
            info(token ? "refused a page connection with a wrong token"
                       : "refused a page connection without token");
            return refuse(req);
        }
        const auto origin = req.find(http::field::origin);
        // The Origin header is checked only when it is present. When it is present, it must be one
        // of the two loopback origins for this port.
        if (origin != req.end() && !allowed(bridge_->origins, lower(sv(origin->value())))) {
            info("refused a page connection from a foreign origin");
            return refuse(req);
        }
        // The HTTP deadline is cleared because the WebSocket applies its own suggested timeouts.
        // The socket passes to the Page, and this session ends once its last handler returns.
        stream_.expires_never();
        auto page = std::make_shared<Page>(bridge_, stream_.release_socket(),
                                           ++pageNumbers);  // numbers are for messages only
        page->accept(std::move(req));
    }

    static bool allowed(const std::vector<std::string>& list, const std::string& value) {
        return std::find(list.begin(), list.end(), value) != list.end();
    }

    void refuse(const http::request<http::string_body>& req) {
        http::response<http::string_body> res{http::status::forbidden, req.version()};
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        res.body() = "Forbidden\n";
        // keep_alive(false) makes need_eof() true, so the connection is shut after the 403 instead
        // of reading another request.
        res.keep_alive(false);
        res.prepare_payload();
        send(std::move(res));
    }

    template <class Body>
    void reply(http::response<Body> res, const http::request<http::string_body>& req) {
        // The start address carries the token; keep it out of any Referer.
        res.set("Referrer-Policy", "no-referrer");
        res.set("X-Content-Type-Options", "nosniff");
        res.set(http::field::cache_control, "no-cache");
        res.keep_alive(req.keep_alive());
        // Only string bodies are sized here. For file and empty bodies the caller has already set
        // the content length.
        if constexpr (std::is_same_v<Body, http::string_body>) res.prepare_payload();
        send(std::move(res));
    }

    template <class Body>
    void send(http::response<Body> res) {
        // The response lives in a shared_ptr captured by the handler, so it stays valid until
        // async_write completes.
        auto held = std::make_shared<http::response<Body>>(std::move(res));
        http::async_write(stream_, *held,
                          [self = shared_from_this(), held](beast::error_code ec, std::size_t) {
                              // When keep-alive is on, the same connection reads its next request.
                              // Otherwise, or on a write error, sending is shut down.
                              if (ec || held->need_eof()) return self->shutdown();
                              self->read();
                          });
    }

    void shutdown() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    }

    // Shared by all sessions, so page numbers are unique across connections and start at 1.
    static inline std::atomic<std::uint64_t> pageNumbers{0};

    std::shared_ptr<Bridge::Impl> bridge_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

void Bridge::Impl::accept() {
    acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
        // operation_aborted means the acceptor was cancelled or closed, so accepting stops. Any
        // other error is logged and accepting goes on.
        if (ec == asio::error::operation_aborted) return;
        if (!ec) {
            beast::error_code ignored;
            // Replies are small and the page waits for each.
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<HttpSession>(self, std::move(socket))->read();
        } else {
            info("accept failed: " + ec.message());
        }
        self->accept();
    });
}

// Runs on the I/O thread. Increasing the round and cancelling the timer keep a linger that is
// already waiting from ending the process.
void Bridge::Impl::pageJoined(const std::shared_ptr<Page>& page) {
    std::size_t open = 0;
    {
        std::lock_guard lock(pagesMutex);
        pages.push_back(page);
        open = pages.size();
    }
    ++pagesSeen;
    ++lingerRound;
    lingerTimer.cancel();
    info("page " + std::to_string(page->number()) + " connected (" + std::to_string(open) + " open)");
}

// When the last page leaves and no ending is in progress, a linger timer starts. It stops the
// io_context only if no page has joined when it fires. A page that reloads within the linger time
// keeps the process running.
void Bridge::Impl::pageLeft(const Page* page) {
    bool none = false;
    {
        std::lock_guard lock(pagesMutex);
        pages.erase(
            std::remove_if(pages.begin(), pages.end(), [page](const auto& p) { return p.get() == page; }),
            pages.end());
        none = pages.empty();
    }
    checkEnding();
    if (!none || ending) return;
    const std::uint64_t round = ++lingerRound;
    lingerTimer.expires_after(opt.linger);
    lingerTimer.async_wait([self = shared_from_this(), round](beast::error_code ec) {
        if (ec || round != self->lingerRound) return;
        std::lock_guard lock(self->pagesMutex);
        if (!self->pages.empty()) return;
        info("the last page has been gone for " + std::to_string(self->opt.linger.count()) + " ms; ending");
        self->ioc.stop();
    });
}

// Stops only during an ending and only when every page is idle. With no pages left it stops at
// once.
void Bridge::Impl::checkEnding() {
    if (!ending) return;
    std::lock_guard lock(pagesMutex);
    for (const auto& p : pages)
        if (!p->idle()) return;
    ioc.stop();
}

void Bridge::Impl::sendToAll(const std::string& message) {
    std::lock_guard lock(pagesMutex);
    // Callbacks are droppable, so a page that does not read cannot make its queue grow without
    // bound.
    for (const auto& p : pages) p->send(message, true);
}

Bridge::Bridge(const CallTable& calls, BridgeOptions options)
    : impl_(std::make_shared<Impl>(calls, std::move(options))) {}

Bridge::~Bridge() {
    // Stopping the loop and clearing the list drop the bridge's references to pages. Pending
    // handlers still hold their own.
    impl_->ioc.stop();
    std::lock_guard lock(impl_->pagesMutex);
    impl_->pages.clear();
}

void Bridge::callback(const std::string& name, Json args) {
    // Serialised once, whatever the number of pages.
    impl_->sendToAll(callbackMessage(name, std::move(args)));
}

// The flag is set at once so that checkEnding() calls from the I/O thread take effect. The posted
// work starts a 3-second deadline and checks immediately, in case every page is already idle.
void Bridge::endAfterFlush() {
    impl_->ending = true;
    asio::post(impl_->ioc, [self = impl_] {
        // A page that stopped reading must not keep the process alive.
        self->endTimer.expires_after(std::chrono::seconds(3));
        self->endTimer.async_wait([self](beast::error_code ec) {
            if (!ec) self->ioc.stop();
        });
        self->checkEnding();
    });
}

int Bridge::run() {
    Impl& b = *impl_;
    // Port 0 lets the system pick a free loopback port. The allowed Host and Origin values can
    // only be built once that port is known.
    const tcp::endpoint local(asio::ip::make_address_v4("127.0.0.1"), 0);
    b.acceptor.open(local.protocol());
    b.acceptor.bind(local);
    b.acceptor.listen(asio::socket_base::max_listen_connections);
    b.port = b.acceptor.local_endpoint().port();
    const std::string p = std::to_string(b.port);
    b.hosts = {"127.0.0.1:" + p, "localhost:" + p};
    b.origins = {"http://127.0.0.1:" + p, "http://localhost:" + p};

    // The printed address carries the token on stdout. The diagnostic line after it omits the
    // token.
    const std::string url = "http://127.0.0.1:" + p + "/" + b.opt.startPage + "?token=" + b.token;
    std::cout << url << std::endl;
    info("serving " + b.opt.webFolder + " on http://127.0.0.1:" + p + "/");

    std::unique_ptr<StartFile> startFile;
    const char* chosen = std::getenv("BROWSER");
    // With BROWSER set to "none" no browser is started, and the printed address is the only way
    // in.
    if (!(chosen && std::string_view(chosen) == "none")) {
        startFile = std::make_unique<StartFile>(url);
        // The start file keeps the token off the browser's command line; only
        // when it cannot be written does the address itself go there.
        std::string target = startFile->fileUrl().empty() ? url : startFile->fileUrl();
        // The browser starts on a detached thread, so accepting begins without waiting for it.
        std::thread([target, w = b.opt.width, h = b.opt.height] {
            const std::string who = openBrowser(target, w, h);
            info(who.empty() ? "no browser could be started; open the printed address"
                             : "opened the page with " + who);
        }).detach();
    }

    b.accept();
    // Returns once the io_context has been stopped, and run() then always reports 0. Failures to
    // open, bind or listen throw from the Asio calls above before anything is served.
    b.ioc.run();
    return 0;
}

}  // namespace wb::bridge
