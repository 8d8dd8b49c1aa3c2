// Throughput of the activity log and the settings store, in process, on a fresh
// copy of the shipped data folder. The log reads and parses the settings file on
// every record by design; the breakdown shows what that costs next to the append.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/call_table.hpp"
#include "app/state.hpp"
#include "platform/atomic_file.hpp"
#include "platform/system.hpp"
#include "settings/settings_store.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Runs f(0) to f(n-1) back to back and returns n divided by the elapsed seconds.
template <class F>
double perSecond(int n, F&& f) {
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) f(i);
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    return n / secs;
}

void report(const char* what, double rate) {
    // Prints the rate and its inverse in microseconds: 20,000/s prints as 50.00 us each.
    std::printf("%-52s %12.0f /s  %8.2f us each\n", what, rate, 1e6 / rate);
}

}  // namespace

int main() {
    // A folder named after the process id keeps runs apart, and the copied resources/data tree
    // gives the store and the log the shipped settings.
    const fs::path root = fs::temp_directory_path() / ("wb-bench-store-" + std::to_string(::getpid()));
    fs::create_directories(root / "data");
    fs::copy(fs::path(WB_SOURCE_DIR) / "resources" / "data", root / "data",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    wb::AppState state(wb::Paths::fromRoot(root.string()), std::make_shared<wb::platform::RealSystem>(),
                       root.string());
    const std::string settingsPath = state.settingsStore.path();
    std::printf("settings file: %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(settingsPath)));

    const int n = 20000;
    // The text is read once here so that "parse only" measures Json::parse without any file I/O.
    const std::string text = wb::platform::readWholeFile(settingsPath);
    report("settings: open+read+close",
           perSecond(n, [&](int) { (void)wb::platform::readWholeFile(settingsPath); }));
    report("settings: parse only", perSecond(n, [&](int) { auto v = wb::Json::parse(text); }));
    report("settings: get app/log (read+parse+lookup)",
           perSecond(n, [&](int) { (void)wb::settings::getSetting(state.settingsStore, "app", "log"); }));
    // The bare append writes this fixed record to a file of its own with open, write and close for
    // each record, as a baseline for the log's full record.
    const std::string record = " $123456 $py $a typical line from a board  $ $False\n";
    const std::string appendPath = (root / "append-only.txt").string();
    report("log file: open+append+close", perSecond(n, [&](int) {
               int fd = ::open(appendPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
               if (::write(fd, record.data(), record.size()) < 0) std::perror("write");
               ::close(fd);
           }));

    report("log: whole record, 1 thread", perSecond(n, [&](int i) {
               state.log.log("py", "a typical line from a board " + std::to_string(i), "");
           }));

    // With 4 threads each logs n / 4 = 5000 records. The rate counts each * threads, so a
    // remainder of n that does not divide evenly would not be counted.
    for (int threads : {4}) {
        const int each = n / threads;
        const auto start = Clock::now();
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                for (int i = 0; i < each; ++i) state.log.log("py", "a typical line from a board", "");
            });
        for (auto& th : pool) th.join();
        const double secs = std::chrono::duration<double>(Clock::now() - start).count();
        report("log: whole record, 4 threads (total)", each * threads / secs);
    }

    wb::CallTable table;
    const std::vector<wb::Param> params = {{"proc", ""}, {"grp", ""}, {"subgrp", ""}, {"setto", ""}};
    // jsonmanager is registered in a CallTable with its four parameters, so that invoke goes
    // through the table's argument handling as well.
    table.add({"jsonmanager", params, [&](const wb::Args& a) { return wb::calls::jsonmanager(state, a); }});
    // Only 300 rounds here; fontSize cycles through 10 to 19, so consecutive writes store
    // different values.
    report("jsonmanager \"s\" (read, parse, write, fsync, rename)", perSecond(300, [&](int i) {
               table.invoke("jsonmanager", {"s", "editor", "fontSize", 10 + i % 10});
           }));
    report("jsonmanager \"ga\"", perSecond(n, [&](int) { (void)table.invoke("jsonmanager", {"ga"}); }));

    // The whole temporary tree, including the append file, is removed before exit.
    fs::remove_all(root);
    return 0;
}
