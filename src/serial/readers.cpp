#include "serial/readers.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "app/call_error.hpp"
#include "serial/line_text.hpp"
#include "serial/port.hpp"

namespace wb::serial {

namespace {

constexpr Millis kReadTimeout{1000};

std::atomic<std::size_t> g_workers{0};

// The wake-up descriptor of every running readDevice loop, by its state and
// mark, so that stopread can end a loop at once instead of at the loop's next
// timeout. Taken only after (never while waiting for) a state's serialsMutex.
std::mutex g_loopsMutex;
std::map<std::pair<const AppState*, std::uint64_t>, int> g_loops;

// One readDevice loop's claim on its port name. The name is released only if
// the mark is still this loop's: after a stopread a new loop may own it.
class LoopClaim {
public:
    static std::unique_ptr<LoopClaim> take(AppState& state, const std::string& port) {
        const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) throwOsError(errno, "eventfd");
        std::lock_guard lock(state.serialsMutex);
        if (state.serials.count(port) != 0) {
            ::close(wake);
            return nullptr;
        }
        const std::uint64_t mark = ++state.nextLoopMark;
        state.serials.emplace(port, mark);
        {
            std::lock_guard loops(g_loopsMutex);
            g_loops.emplace(std::make_pair(&state, mark), wake);
        }
        return std::unique_ptr<LoopClaim>(new LoopClaim(state, port, mark, wake));
    }

    ~LoopClaim() {
        {
            std::lock_guard lock(state_.serialsMutex);
            auto it = state_.serials.find(port_);
            if (it != state_.serials.end() && it->second == mark_) state_.serials.erase(it);
        }
        std::lock_guard loops(g_loopsMutex);
        g_loops.erase(std::make_pair(&state_, mark_));
        ::close(wake_);
    }

    LoopClaim(const LoopClaim&) = delete;
    LoopClaim& operator=(const LoopClaim&) = delete;

    bool current() const {
        std::lock_guard lock(state_.serialsMutex);
        auto it = state_.serials.find(port_);
        return it != state_.serials.end() && it->second == mark_;
    }

    int wakeFd() const { return wake_; }

private:
    LoopClaim(AppState& state, std::string port, std::uint64_t mark, int wake)
        : state_(state), port_(std::move(port)), mark_(mark), wake_(wake) {}

    AppState& state_;
    std::string port_;
    std::uint64_t mark_;
    int wake_;
};

void reportWorkerFailure(AppState& state, const std::string& message, const char* info) {
    // Should the report itself fail, there is nobody left to tell.
    try {
        state.page->callback("Out", Json::array({message, true}));
        state.log.log("py", info, message, true);
    } catch (...) {
    }
}

void readPortWorker(AppState& state, const std::string& port, std::uint32_t baud) {
    try {
        Port serial(port, baud, kReadTimeout);
        for (;;) {
            if (serial.waitForInput() != Port::Wait::Ready) continue;
            const std::optional<std::string> raw = serial.readLine();
            const std::string text = utf8Lenient(*raw);
            const std::string numbered = std::to_string(state.next_id()) + "$ " + std::string(trimmed(text));
            state.log.log("py", "Line:", numbered);
            state.page->callback("Out", Json::array({numbered}));
        }
    } catch (const std::exception& e) {
        reportWorkerFailure(state, e.what(), "got error:");
    } catch (...) {
        reportWorkerFailure(state, "unknown failure reading " + port, "got error:");
    }
}

}  // namespace

std::size_t runningWorkers() {
    return g_workers.load();
}

void detail::startWorker(std::function<void()> body) {
    ++g_workers;
    try {
        std::thread([body = std::move(body)] {
            body();
            --g_workers;
        }).detach();
    } catch (...) {
        --g_workers;
        throw;
    }
}

std::uint32_t baudArgument(const Args& args, std::size_t i) {
    const Json& v = args[i];
    std::int64_t baud = 0;
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), baud);
        if (ec != std::errc() || end != s.data() + s.size() || s.empty())
            throw CallError("baud must be a whole number, not \"" + s + "\"");
    } else {
        baud = args.integer(i);
    }
    if (baud <= 0 || baud > 0xFFFFFFFFLL)
        throw CallError("baud must be a positive whole number, not " + std::to_string(baud));
    return static_cast<std::uint32_t>(baud);
}

}  // namespace wb::serial

namespace wb::calls {

using namespace wb::serial;

Json getPorts(AppState&, const Args&) {
    Json ports = Json::array();
    for (const std::string& name : listPorts()) {
        try {
            Port probe(name, kDefaultBaud, std::nullopt);
            probe.close();
            ports.push_back(name);
        } catch (const CallError&) {
            // Busy, unplugged meanwhile or not ours to open: not offered.
        }
    }
    return Json{{"success", true}, {"ports", std::move(ports)}};
}

Json readPort(AppState& state, const Args& args) {
    std::string port = args.text(0);
    const std::uint32_t baud = baudArgument(args, 1);
    detail::startWorker([&state, port = std::move(port), baud] { readPortWorker(state, port, baud); });
    return nullptr;
}

Json readDevice(AppState& state, const Args& args) {
    const std::string& port = args.text(0);
    const std::uint32_t baud = baudArgument(args, 1);
    const std::unique_ptr<LoopClaim> claim = LoopClaim::take(state, port);
    if (!claim) return nullptr;
    // Declared after the claim, so that on every way out the port is closed
    // before the name is free for a new loop.
    Port serial(port, baud, kReadTimeout);
    while (claim->current()) {
        if (serial.waitForInput(claim->wakeFd()) != Port::Wait::Ready) continue;
        const std::optional<std::string> raw = serial.readLine(claim->wakeFd());
        if (!raw) continue;  // woken by stopread: the loop test ends it
        if (auto bad = utf8ErrorAt(*raw))
            throw CallError("invalid UTF-8 at byte " + std::to_string(*bad + 1) + " of a line from " + port);
        state.page->callback("portData", Json::array({port + ": " + std::string(trimmed(*raw))}));
    }
    serial.close();
    return nullptr;
}

Json stopread(AppState& state, const Args& args) {
    const std::string& port = args.text(0);
    std::lock_guard lock(state.serialsMutex);
    auto it = state.serials.find(port);
    if (it == state.serials.end()) return nullptr;
    const std::uint64_t mark = it->second;
    state.serials.erase(it);
    std::lock_guard loops(g_loopsMutex);
    auto loop = g_loops.find(std::make_pair(&state, mark));
    if (loop != g_loops.end()) {
        const std::uint64_t one = 1;
        // The counter only has to become readable; a full counter is readable too.
        [[maybe_unused]] ssize_t n = ::write(loop->second, &one, sizeof one);
    }
    return nullptr;
}

Json test(AppState& state, const Args&) {
    for (int pass = 1; pass <= 299; ++pass) {
        const std::uint64_t first = state.next_id();
        const std::uint64_t second = state.next_id();
        state.page->callback("Out", Json::array({std::to_string(first) + "$ Test output"}));
        state.page->callback("Out", Json::array({std::to_string(second) + "$ Test fail", true}));
    }
    return nullptr;
}

}  // namespace wb::calls
