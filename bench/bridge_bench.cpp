// The bridge beside its two yardsticks, in one run: round trip, throughput,
// time to the first answered call and idle memory.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "client.hpp"

using namespace wb::bench;
using namespace std::chrono_literals;

namespace {

// Results for one server: round-trip percentiles in microseconds, milliseconds from launch to the
// first reply, calls per second for 1, 4 and 16 connections, and resident memory.
struct Figures {
    double p50us = 0, p99us = 0, firstMs = 0;
    double rate[3] = {0, 0, 0};
    long rssKiB = 0;
};

// Unlike the millisecond helpers in the other files, this one returns microseconds.
double since(Clock::time_point t) {
    return std::chrono::duration<double, std::micro>(Clock::now() - t).count();
}

// Calls per second with `conns` connections, each keeping `depth` calls in flight.
double throughput(const Server& s, int conns, int depth, std::chrono::milliseconds span) {
    std::atomic<bool> stop{false};
    std::atomic<long> done{0};
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<Connection>> cs;
    // All connections are open and upgraded before the clock starts, so the handshakes are not
    // part of the rate.
    for (int i = 0; i < conns; ++i) cs.push_back(std::make_unique<Connection>(s.port, s.token));
    const auto start = Clock::now();
    for (int i = 0; i < conns; ++i)
        threads.emplace_back([&, i] {
            Connection& c = *cs[i];
            std::int64_t id = 0;
            std::vector<std::string> burst;
            for (int k = 0; k < depth; ++k) burst.push_back(callMessage(++id, "get_cwd"));
            // Each thread first writes depth calls in one go and then replaces every answered call
            // with a new one. Once stop is set it only drains the calls still in flight, so every
            // call sent is answered and counted.
            c.send(burst);
            long inFlight = depth, mine = 0;
            while (inFlight > 0) {
                // countReplies counts "id" keys, so a frame that carries several replies counts
                // each of them.
                const int got = countReplies(c.readFrame());
                inFlight -= got;
                mine += got;
                if (!stop) {
                    burst.clear();
                    for (int k = 0; k < got; ++k) burst.push_back(callMessage(++id, "get_cwd"));
                    c.send(burst);
                    inFlight += got;
                }
            }
            done += mine;
        });
    std::this_thread::sleep_for(span);
    stop = true;
    for (auto& t : threads) t.join();
    // The elapsed time includes the drain after stop, so the rate is taken over the whole run and
    // not over span alone.
    return static_cast<double>(done) / (since(start) / 1e6);
}

Figures measure(const std::vector<std::string>& argv, const std::string& cwd) {
    Figures f;
    Server s = launch(argv, cwd);
    {
        Connection c(s.port, s.token);
        c.send(callMessage(1, "get_cwd"));
        c.readFrame();
        // s.started is taken just before fork, so firstMs covers process start, the address line,
        // the upgrade and the first call.
        f.firstMs = std::chrono::duration<double, std::milli>(Clock::now() - s.started).count();
        std::vector<double> rtt;
        // Of 5200 sequential calls, the first 200 are dropped as warm-up, which leaves 5000. p50
        // is rtt[2500] and p99 is rtt[4950]; ids start at 2 because the first call used 1.
        for (int i = 0; i < 5200; ++i) {
            const auto t = Clock::now();
            c.send(callMessage(i + 2, "get_cwd"));
            c.readFrame();
            if (i >= 200) rtt.push_back(since(t));
        }
        std::sort(rtt.begin(), rtt.end());
        f.p50us = rtt[rtt.size() / 2];
        f.p99us = rtt[rtt.size() * 99 / 100];
        const int conns[3] = {1, 4, 16};
        // Every rate keeps 32 calls in flight on each connection for 2 s.
        for (int i = 0; i < 3; ++i) f.rate[i] = throughput(s, conns[i], 32, 2s);
        // Idle with one page connected.
        std::this_thread::sleep_for(1s);
        // The memory is read while c is still connected, which is the one-page case the table
        // prints.
        f.rssKiB = rssKiB(s.pid);
    }
    // stop kills and reaps the server before the next measure launches its own, so only one server
    // runs at a time.
    stop(s);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s WIREBENCH FLOOR_SERVER NODE_SERVER_SCRIPT\n", argv[0]);
        return 2;
    }
    const std::string cwd = "/tmp";
    // The floor server, the bridge and the Node server are measured in that order on the same cwd,
    // each given its own path from argv.
    const Figures floor = measure({argv[2]}, cwd);
    const Figures bridge = measure({argv[1]}, cwd);
    const Figures node = measure({"node", argv[3]}, cwd);

    std::printf("%-28s %12s %12s %12s   %s\n", "get_cwd", "floor", "wirebench", "node ws", "target");
    std::printf("%-28s %12.1f %12.1f %12.1f   <= 1.5x floor (%.2fx)\n", "round trip p50 (us)", floor.p50us,
                bridge.p50us, node.p50us, bridge.p50us / floor.p50us);
    std::printf("%-28s %12.1f %12.1f %12.1f\n", "round trip p99 (us)", floor.p99us, bridge.p99us, node.p99us);
    const char* names[3] = {"calls/s, 1 conn x 32", "calls/s, 4 conns x 32", "calls/s, 16 conns x 32"};
    for (int i = 0; i < 3; ++i) {
        std::printf("%-28s %12.0f %12.0f %12.0f", names[i], floor.rate[i], bridge.rate[i], node.rate[i]);
        // Only the 16-connection row prints the ratio to node.
        if (i == 2) std::printf("   >= 1.5x node (%.2fx)", bridge.rate[i] / node.rate[i]);
        std::printf("\n");
    }
    std::printf("%-28s %12.1f %12.1f %12.1f   <= 2x floor (%.2fx)\n", "exec to first answer (ms)",
                floor.firstMs, bridge.firstMs, node.firstMs, bridge.firstMs / floor.firstMs);
    std::printf("%-28s %12.1f %12.1f %12.1f   <= 3x floor (%.2fx)\n", "idle RSS, 1 page (MiB)",
                floor.rssKiB / 1024.0, bridge.rssKiB / 1024.0, node.rssKiB / 1024.0,
                static_cast<double>(bridge.rssKiB) / static_cast<double>(floor.rssKiB));
    return 0;
}
