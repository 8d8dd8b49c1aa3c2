/*
 * Test harness for the real wirebench binary and its HTTP and WebSocket endpoints. Backend copies
 * the binary and its resources into a temp bin folder, forks and execs it with a prepared
 * environment, working directory and stdin, and collects stdout and stderr through two reader
 * threads into shared Streams. It waits for eight startup lines and reads the URL, port and token
 * from the eighth. httpRequest and handshakeStatus each send one request over their own
 * connection. Client opens a WebSocket on /bridge with that token and runs an Asio thread that
 * files each incoming frame as a call reply, a named callback or an unmatched message, and sends
 * outgoing text one frame at a time through an outbox.
 */
#include "support/backend.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstring>
#include <future>

// The process environment, copied so the child inherits it with a few changes.
extern char** environ;

namespace wb::test {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Shared by Backend and both reader threads through shared_ptr, so a reader may still touch it
// while the Backend is being destroyed.
struct Backend::Streams {
    std::mutex mutex;
    std::condition_variable changed;
    std::string out, err;
    bool outDone = false, errDone = false;
};

namespace {

// Appends everything read from fd under the mutex and wakes every waiter; at end of file or on an
// error it marks its stream done, wakes the waiters one last time and closes fd.
void readAll(int fd, std::shared_ptr<Backend::Streams> s, bool isOut) {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A read cut short by a signal is simply retried.
        if (n < 0 && errno == EINTR) continue;
        std::lock_guard lock(s->mutex);
        if (n <= 0) {
            (isOut ? s->outDone : s->errDone) = true;
            s->changed.notify_all();
            break;
        }
        (isOut ? s->out : s->err).append(buf, static_cast<std::size_t>(n));
        s->changed.notify_all();
    }
    ::close(fd);
}

}  // namespace

Backend::Backend(BackendOptions options) : streams_(std::make_shared<Streams>()) {
    // The binary and the resources folder go side by side under bin/, which is the layout root()
    // and binary() return.
    fs::create_directories(binDir_ / "bin");
    fs::copy_file(WB_BINARY, binary());
    fs::copy(WB_RESOURCES, root(), fs::copy_options::recursive);

    // A map gives one entry per name; BROWSER=none is set before options.env is applied, so the
    // options can still override it.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        const auto eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    env["BROWSER"] = "none";
    for (const auto& [k, v] : options.env) env[k] = v;
    std::vector<std::string> envText;
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<char*> envp;
    // The pointers point into envText, which is not changed again before execve.
    for (std::string& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::string exe = binary().string();
    const std::string dir = cwd().string();

    int inPipe[2], outPipe[2], errPipe[2];
    // O_CLOEXEC keeps the pipe ends out of the new program; dup2 onto 0, 1 and 2 makes copies
    // without that flag, so only those three survive exec.
    if (::pipe2(inPipe, O_CLOEXEC) || ::pipe2(outPipe, O_CLOEXEC) || ::pipe2(errPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::dup2(inPipe[0], 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        // Exit code 126 means chdir failed and 127 means execve failed, which waitExit would
        // report.
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        ::execve(exe.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // All input is written before stdin is closed, so the child sees it followed by end of file;
    // without input its stdin is at end of file at once.
    if (options.input) {
        const std::string& text = *options.input;
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(inPipe[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    ::close(inPipe[1]);
    outReader_ = std::thread(readAll, outPipe[0], streams_, true);
    errReader_ = std::thread(readAll, errPipe[0], streams_, false);

    // Waits up to 30 s for eight complete lines or for stdout to end.
    std::unique_lock lock(streams_->mutex);
    const bool got = streams_->changed.wait_for(lock, 30s, [this] {
        return std::count(streams_->out.begin(), streams_->out.end(), '\n') >= 8 || streams_->outDone;
    });
    std::string out = streams_->out;
    lock.unlock();
    std::size_t start = 0;
    // Keeps at most the first eight lines; a partial last line is not kept.
    for (int i = 0; i < 8; ++i) {
        const auto nl = out.find('\n', start);
        if (nl == std::string::npos) break;
        lines_.push_back(out.substr(start, nl - start));
        start = nl + 1;
    }
    // On failure the child is killed and reaped, and both readers reach end of file and are joined
    // before the throw, so no thread outlives the exception.
    if (!got || lines_.size() < 8) {
        const std::string err = stderrText();
        ::kill(pid_, SIGKILL);
        waitExit(5s);
        outReader_.join();
        errReader_.join();
        throw std::runtime_error("wirebench did not start; stdout:\n" + out + "\nstderr:\n" + err);
    }
    // The eighth line holds the URL; atoi stops at the first non-digit, so a URL with the port
    // followed by a path and "?token=" gives just the port, and the token is everything after
    // "?token=".
    url_ = lines_[7];
    const std::string prefix = "http://127.0.0.1:";
    if (url_.rfind(prefix, 0) == 0) port_ = std::atoi(url_.c_str() + prefix.size());
    const auto t = url_.find("?token=");
    if (t != std::string::npos) token_ = url_.substr(t + 7);
}

Backend::~Backend() {
    // A child that has not been seen to exit is killed first, so that the readers reach end of
    // file and the joins return.
    if (!exitCode_) {
        ::kill(pid_, SIGKILL);
        waitExit(10s);
    }
    if (outReader_.joinable()) outReader_.join();
    if (errReader_.joinable()) errReader_.join();
}

fs::path Backend::root() const {
    return binDir_ / "bin" / "resources";
}
fs::path Backend::cwd() const {
    return runDir_.path();
}
fs::path Backend::binary() const {
    return binDir_ / "bin" / "wirebench";
}

std::string Backend::stderrText() const {
    std::lock_guard lock(streams_->mutex);
    return streams_->err;
}

std::string Backend::stdoutRest() const {
    std::lock_guard lock(streams_->mutex);
    std::size_t start = 0;
    // Steps past the first eight newlines; with fewer than eight the result is empty.
    for (int i = 0; i < 8 && start != std::string::npos; ++i) {
        start = streams_->out.find('\n', start);
        if (start != std::string::npos) ++start;
    }
    return start == std::string::npos ? "" : streams_->out.substr(start);
}

// Polls every 10 ms without blocking until the child has been reaped or the timeout passes; a
// death by signal is reported as 128 + the signal, e.g. SIGKILL gives 137, and the code is cached
// for later calls.
std::optional<int> Backend::waitExit(std::chrono::milliseconds timeout) {
    if (exitCode_) return exitCode_;
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitCode_;
        }
        // A waitpid failure other than EINTR ends the wait with no code.
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

// One request per connection over HTTP/1.1, with keep-alive off; the caller's headers are set
// after Host, so they can replace it.
HttpResult httpRequest(int port, const std::string& target, const std::map<std::string, std::string>& headers,
                       const std::string& method) {
    asio::io_context ioc;
    tcp::socket socket(ioc);
    socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    http::request<http::empty_body> req{http::string_to_verb(method), target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    req.keep_alive(false);
    for (const auto& [k, v] : headers) req.set(k, v);
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Bodies of up to 64 MiB are accepted, and a HEAD response is read without a body.
    parser.body_limit(64 << 20);
    if (method == "HEAD") parser.skip(true);
    http::read(socket, buffer, parser);
    const auto& res = parser.get();
    // The content type is the empty text when the response has none.
    return {static_cast<int>(res.result_int()), res.body(), std::string(res[http::field::content_type])};
}

// Sends the upgrade headers as an ordinary request and returns only the status code; Origin is
// added only when one is given.
int handshakeStatus(int port, const std::string& target, const std::string& host, const std::string& origin) {
    std::map<std::string, std::string> headers{{"Host", host},
                                               {"Connection", "Upgrade"},
                                               {"Upgrade", "websocket"},
                                               {"Sec-WebSocket-Version", "13"},
                                               {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
    if (!origin.empty()) headers["Origin"] = origin;
    return httpRequest(port, target, headers).status;
}

// Handlers hold shared_from_this, so the Impl stays alive while any asynchronous operation is
// pending.
struct Client::Impl : std::enable_shared_from_this<Client::Impl> {
    asio::io_context ioc;
    // Keeps the I/O thread up after the server closed, so close() still runs.
    asio::executor_work_guard<asio::io_context::executor_type> keep{ioc.get_executor()};
    websocket::stream<tcp::socket> ws{ioc};
    beast::flat_buffer in;
    std::thread io;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::int64_t nextId = 0;
    std::map<std::int64_t, std::optional<Json>> pending;  // id -> the reply once it came
    // Messages that are neither callbacks nor replies awaited by a pending id, in the order they
    // arrived.
    std::deque<Json> unmatched;
    std::map<std::string, std::vector<Json>> callbacks;
    bool isOpen = true;
    // Counts frames that arrived as JSON arrays, each of which carries several messages.
    std::size_t arrayFrames = 0;

    std::deque<std::string> outbox;  // I/O thread only
    bool writing = false;

    // Each finished read files the frame and starts the next one; an error marks the connection
    // closed and wakes every waiter.
    void readLoop() {
        ws.async_read(in, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                std::lock_guard lock(self->mutex);
                self->isOpen = false;
                self->changed.notify_all();
                return;
            }
            self->take(beast::buffers_to_string(self->in.data()));
            self->in.consume(self->in.size());
            self->readLoop();
        });
    }

    void take(const std::string& frame) {
        // Parses without exceptions, so a frame that is not JSON becomes a discarded value and is
        // filed as unmatched.
        Json parsed = Json::parse(frame, nullptr, false);
        std::lock_guard lock(mutex);
        if (parsed.is_array()) {
            ++arrayFrames;
            for (Json& m : parsed) file(std::move(m));
        } else {
            file(std::move(parsed));
        }
        changed.notify_all();
    }

    // A message with a text "callback" is stored under that name with its args, or an empty array
    // when it has none; an integer id fills its pending slot only while that slot is still empty,
    // so a repeated or unknown id ends up unmatched.
    void file(Json m) {
        if (m.is_object() && m.contains("callback") && m["callback"].is_string()) {
            callbacks[m["callback"].get<std::string>()].push_back(m.value("args", Json::array()));
            return;
        }
        if (m.is_object() && m.contains("id") && m["id"].is_number_integer()) {
            auto it = pending.find(m["id"].get<std::int64_t>());
            if (it != pending.end() && !it->second) {
                it->second = std::move(m);
                return;
            }
        }
        unmatched.push_back(std::move(m));
    }

    // Posted onto the I/O thread so that outbox and writing are only ever touched there, and a new
    // write starts only when none is running.
    void write(std::string text) {
        asio::post(ioc, [self = shared_from_this(), text = std::move(text)]() mutable {
            self->outbox.push_back(std::move(text));
            if (!self->writing) self->writeNext();
        });
    }

    void writeNext() {
        if (outbox.empty()) {
            writing = false;
            return;
        }
        writing = true;
        ws.text(true);
        ws.async_write(asio::buffer(outbox.front()),
                       [self = shared_from_this()](beast::error_code ec, std::size_t) {
                           self->outbox.pop_front();
                           // After a failed write the queued messages are dropped and nothing
                           // further is sent.
                           if (ec) {
                               self->outbox.clear();
                               self->writing = false;
                               return;
                           }
                           self->writeNext();
                       });
    }
};

Client::Client(const Backend& backend) : Client(backend.port(), backend.token()) {}

// The connect and handshake run synchronously, with Origin set to the server's own address;
// read_message_max(0) lifts Beast's message size limit, and the first read is queued before the
// I/O thread starts running.
Client::Client(int port, const std::string& token) : impl_(std::make_shared<Impl>()) {
    impl_->ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    impl_->ws.next_layer().set_option(tcp::no_delay(true));
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    impl_->ws.set_option(websocket::stream_base::decorator(
        [origin](websocket::request_type& req) { req.set(http::field::origin, origin); }));
    impl_->ws.read_message_max(0);
    impl_->ws.handshake("127.0.0.1:" + std::to_string(port), "/bridge?token=" + token);
    impl_->readLoop();
    impl_->io = std::thread([impl = impl_] { impl->ioc.run(); });
}

// Closes the socket first, then stops the context, which the work guard would otherwise keep
// running, and joins the thread.
Client::~Client() {
    close();
    impl_->ioc.stop();
    if (impl_->io.joinable()) impl_->io.join();
}

// The shutdown runs on the I/O thread, next to any pending reads and writes, and the caller waits
// up to 5 s for it.
void Client::close() {
    std::promise<void> done;
    auto finished = done.get_future();
    asio::post(impl_->ioc, [impl = impl_, &done] {
        beast::error_code ec;
        impl->ws.next_layer().shutdown(tcp::socket::shutdown_both, ec);
        impl->ws.next_layer().close(ec);
        done.set_value();
    });
    finished.wait_for(5s);
}

std::int64_t Client::send(const std::string& name, Json args) {
    std::int64_t id;
    {
        std::lock_guard lock(impl_->mutex);
        id = ++impl_->nextId;
        // The slot is registered before the message is sent, so a reply that comes back quickly
        // still finds it.
        impl_->pending[id] = std::nullopt;
    }
    Json msg = {{"id", id}, {"call", name}, {"args", std::move(args)}};
    impl_->write(msg.dump());
    return id;
}

Json Client::wait(std::int64_t id, std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    // Wakes when the reply is in or the connection has closed.
    const bool got = impl_->changed.wait_for(lock, timeout, [&] {
        auto it = impl_->pending.find(id);
        return (it != impl_->pending.end() && it->second) || !impl_->isOpen;
    });
    auto it = impl_->pending.find(id);
    // A timeout, or a close before the reply came, throws; either way the slot still holds no
    // reply.
    if (!got || !it->second) {
        throw std::runtime_error(std::string("no reply to call ") + std::to_string(id) +
                                 (impl_->isOpen ? " in time" : ": the connection closed"));
    }
    Json reply = std::move(*it->second);
    impl_->pending.erase(it);
    // An "error" member becomes CallFailed with its text, or with the JSON dump when it is not
    // text; otherwise the result is "value", or null when that is missing.
    if (reply.contains("error"))
        throw CallFailed(reply["error"].is_string() ? reply["error"].get<std::string>()
                                                    : reply["error"].dump());
    return reply.value("value", Json());
}

Json Client::call(const std::string& name, Json args, std::chrono::milliseconds timeout) {
    return wait(send(name, std::move(args)), timeout);
}

void Client::sendRaw(const std::string& text) {
    impl_->write(text);
}

std::optional<Json> Client::nextMessage(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    // Gives the oldest unmatched message, or nothing once the timeout passes.
    if (!impl_->changed.wait_for(lock, timeout, [&] { return !impl_->unmatched.empty(); }))
        return std::nullopt;
    Json m = std::move(impl_->unmatched.front());
    impl_->unmatched.pop_front();
    return m;
}

std::vector<Json> Client::callbacks(const std::string& name) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->callbacks.find(name);
    return it == impl_->callbacks.end() ? std::vector<Json>{} : it->second;
}

std::vector<Json> Client::waitCallbacks(const std::string& name, std::size_t count,
                                        std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    // After the timeout it returns whatever has arrived, which may be fewer than count.
    impl_->changed.wait_for(lock, timeout, [&] {
        auto it = impl_->callbacks.find(name);
        return it != impl_->callbacks.end() && it->second.size() >= count;
    });
    auto it = impl_->callbacks.find(name);
    return it == impl_->callbacks.end() ? std::vector<Json>{} : it->second;
}

bool Client::open() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->isOpen;
}

std::size_t Client::arrayFrames() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->arrayFrames;
}

}  // namespace wb::test
