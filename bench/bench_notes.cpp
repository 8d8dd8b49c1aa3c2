// Note entry commands through the real binary and a real WebSocket: `pull`
// and `push` on note files of growing size, to show how their time grows
// with the number of entries. The file is written once through saveNote in
// the form push itself writes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "notes/yaml_data.hpp"
#include "support/backend.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using wb::Json;

// Times each of `runs` calls of f and returns the middle element of the sorted durations in
// milliseconds. With an even count this is the upper of the two middle values, and runs must be at
// least one or the index reads an empty vector.
template <class F>
double medianMs(int runs, F&& f) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Builds count entries named "note 0" to "note count-1", each with a two-line snippet, so every
// name is unique and "note 0" exists at every size.
Json notes(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(
            Json{{"name", "note " + std::to_string(i)},
                 {"content", "print('entry " + std::to_string(i) + "')\n# a second line of the snippet"}});
    return list;
}

void require(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "bench_notes: %s\n", what.c_str());
        std::exit(1);
    }
}

}  // namespace

int main() {
    constexpr int kRuns = 21;
    constexpr double kTargetMs = 50;
    wb::test::Backend app;
    wb::test::Client page(app);

    std::printf("note entry commands through the bridge, median of %d calls\n", kRuns);
    std::printf("%10s %12s %10s %10s\n", "entries", "file bytes", "pull ms", "push ms");
    bool met = true;
    for (int count : {1000, 5000, 10000, 20000}) {
        const std::string name = "bench" + std::to_string(count);
        // The list goes through writeYaml once; the size of this text is what the "file bytes"
        // column prints.
        const std::string text = wb::notes::writeYaml(notes(count));
        // saveNote must answer exactly {"success": true}; any other reply ends the run through
        // require with exit status 1.
        require(page.call("saveNote", {name, text}) == Json{{"success", true}}, "saveNote failed");

        // Pull targets entry "note 0", and the check below expects the reply's "a" to hold all
        // count entries.
        const Json pullArgs = {"note", "pull", name, "note 0"};
        const double pull = medianMs(kRuns, [&] {
            const Json r = page.call("idecmds", pullArgs);
            require(r["success"] == 1 && r["a"].size() == static_cast<std::size_t>(count),
                    "pull: " + r.dump());
        });
        // pushed is incremented by each call, so the pushes carry the names "pushed 0", "pushed 1"
        // and so on, and no two are alike.
        int pushed = 0;
        const double push = medianMs(kRuns, [&] {
            const Json r =
                page.call("idecmds", {"note", "push", name, "pushed " + std::to_string(pushed++), "x"});
            require(r["success"] == 1, "push: " + r.dump());
        });
        std::printf("%10d %12zu %10.1f %10.1f\n", count, text.size(), pull, push);
        // Only the 10,000-entry round decides met; the other sizes are printed but not judged.
        if (count == 10000) met = pull < kTargetMs && push < kTargetMs;
        // Each size has its own note name, and its file is removed once both medians are taken.
        std::filesystem::remove(app.root() / "Notes" / name);
    }
    std::printf("10,000 entries: %s the %.0f ms target\n", met ? "within" : "OVER", kTargetMs);
    return 0;
}
