// The explorer's two heavy calls through the real binary and a real WebSocket:
// listing a folder of 10,000 entries and reading a 10 MB file, with the shipped
// settings (so the listing and the text go to the activity log as well). The
// listing is set against `ls -f` of the same folder to /dev/null, in the same run.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/backend.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double medianMs(int runs, F&& f) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        f();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void lsToDevNull(const std::string& dir) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string ls = "ls", f = "-f";
    char* argv[] = {ls.data(), f.data(), const_cast<char*>(dir.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ls", &actions, nullptr, argv, environ) != 0) {
        std::perror("ls");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    wb::test::TempDir work;
    const std::string dir = work.str() + "/many";
    fs::create_directory(dir);
    for (int i = 0; i < 10000; ++i) {
        if (i % 10 == 0)
            fs::create_directory(dir + "/folder-" + std::to_string(i));
        else
            wb::test::writeFile(dir + "/file-" + std::to_string(i) + ".py", "");
    }
    const std::string big = work.str() + "/big.txt";
    {
        std::string line = "The quick brown fox jumps over the lazy dog, 0123456789 times over.\n";
        std::string text;
        while (text.size() < 10 * 1024 * 1024) text += line;
        wb::test::writeFile(big, text);
    }

    wb::test::Backend app;
    wb::test::Client page(app);

    const int runs = 21;
    page.call("listFiles", {dir});  // warm the directory cache and the connection
    const double list = medianMs(runs, [&] {
        if (page.call("listFiles", {dir})["files"].size() != 10000) std::exit(1);
    });
    const double ls = medianMs(runs, [&] { lsToDevNull(dir); });
    const double read = medianMs(7, [&] {
        if (page.call("readFile", {big, "big.txt"})["content"].get_ref<const std::string&>().size() <
            10000000)
            std::exit(1);
    });

    std::printf("listFiles, 10,000 entries, round trip   %8.2f ms (median of %d)\n", list, runs);
    std::printf("ls -f of the same folder to /dev/null    %8.2f ms (median of %d)\n", ls, runs);
    std::printf("listing / ls -f                          %8.2f x  (target <= 5x: %s)\n", list / ls,
                list <= 5 * ls ? "met" : "NOT met");
    std::printf("readFile, 10 MB text, round trip         %8.2f ms (median of 7)\n", read);
    return 0;
}
