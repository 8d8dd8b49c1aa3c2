/*
 * Stress and crash tests for JsonStore and platform::writeFileAtomically. Eight threads writing
 * through the call table must lose no key, and readers running during writes, both through the
 * call and through a separate JsonStore on the same path, must only ever see whole files. A forked
 * child writes in a loop until it is killed with SIGKILL, and the store left behind must still
 * parse with contents from a single write. The atomic writer must follow symlinks, keep the
 * target's permissions, apply the umask to new files, leave no temporary file, and report failures
 * with the OS message and path.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/call_error.hpp"
#include "platform/atomic_file.hpp"
#include "settings/call_rows.hpp"
#include "settings/json_store.hpp"
#include "support/temp_root.hpp"

namespace wb::test {
namespace {

namespace fs = std::filesystem;

TEST(StoreConcurrency, EightWritersLoseNoKey) {
    Sandbox box;
    CallTable table = storeCalls(*box.state);
    // 8 threads times 25 writes gives 200 distinct keys, and each value t * 100 + i is unique.
    constexpr int kThreads = 8, kEach = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                table.invoke("jsonmanager",
                             {"s", "app", "k" + std::to_string(t) + "_" + std::to_string(i), t * 100 + i});
        });
    for (auto& th : threads) th.join();

    // A single read at the end; the "log" member was already in the file and must have survived
    // every rewrite.
    const Json app = table.invoke("jsonmanager", {"ga"})["app"];
    EXPECT_EQ(app["log"], "on");
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(app.value("k" + std::to_string(t) + "_" + std::to_string(i), Json()), t * 100 + i);
}

// Readers must only ever see whole files. One reader goes through the call (and
// so the store's mutex); the other opens the file on its own, as another process
// would, so only the replace-by-rename keeps it from seeing a file being written.
TEST(StoreConcurrency, ReadersNeverSeeAHalfWrittenFile) {
    Sandbox box;
    CallTable table = storeCalls(*box.state);
    const std::string file = box.state->settingsStore.path();
    // Values of very different sizes, so that a truncated or mixed file shows.
    const std::vector<std::string> blobs = {std::string(20000, 'a'), "b", std::string(5000, 'c')};

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, reads{0};
    // A value other than the initial "on" or one of the three blobs means a torn or mixed file; a
    // non-string value throws inside the try and is also counted as bad.
    auto check = [&](const Json& all) {
        const Json& blob = all.at("app").at("log");
        if (blob != "on" && std::find(blobs.begin(), blobs.end(), blob.get<std::string>()) == blobs.end())
            ++bad;
        ++reads;
    };
    auto reader = [&](auto read) {
        return std::thread([&, read] {
            while (!stop) {
                try {
                    check(read());
                } catch (const std::exception&) {
                    ++bad;
                }
            }
        });
    };
    // A second store on the same path shares no mutex with the call table's store.
    const settings::JsonStore outsider(file);
    std::vector<std::thread> threads;
    // Threads 0 and 1 are the readers, and 2 and 3 are the writers started below.
    threads.push_back(reader([&] { return table.invoke("jsonmanager", {"ga"}); }));
    threads.push_back(reader([&] { return outsider.read(); }));
    // Each writer sets the value 60 times, cycling through the blobs with an offset of w so the
    // two writers interleave different sizes.
    for (int w = 0; w < 2; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < 60; ++i)
                table.invoke("jsonmanager", {"s", "app", "log", blobs[static_cast<std::size_t>(i + w) % 3]});
        });
    // Joining the writers first keeps the readers running for the whole write phase; they are
    // stopped only afterwards, and reads > 0 shows they actually ran.
    threads[2].join();
    threads[3].join();
    stop = true;
    threads[0].join();
    threads[1].join();
    EXPECT_EQ(bad, 0);
    EXPECT_GT(reads, 0);
}

TEST(StoreDurability, KilledWriterLeavesAStoreThatParses) {
    TempDir dir;
    const std::string file = (dir / "store.json").string();
    writeFile(file, R"({"n":0,"blob":""})");
    // n = 0 gives 0 bytes, otherwise 1000 + (n % 7) * 40000, e.g. n = 1 gives 41000, n = 6 gives
    // 241000 and n = 7 gives 1000, so a blob cut short or taken from another write does not match
    // its n.
    auto blobSize = [](std::size_t n) { return n == 0 ? 0 : 1000 + (n % 7) * 40000; };
    for (int round = 0; round < 6; ++round) {
        // The child sends one byte once its first update has finished, so the parent never kills
        // it before one whole write is on disk.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                settings::JsonStore store(file);
                for (std::size_t i = 1;; ++i) {
                    store.update([&](Json& v) {
                        v["n"] = i;
                        v["blob"] = std::string(blobSize(i), 'x');
                    });
                    // A failed pipe write breaks the loop and so reaches _exit(1).
                    if (i == 1 && ::write(ready[1], "1", 1) != 1) break;
                }
            } catch (...) {
            }
            ::_exit(1);  // only a failed write gets here; the parent sees it as not killed
        }
        // Kill it some way into the stream of writes, not before the first.
        char byte = 0;
        // Blocks until the child has finished its first update.
        const bool started = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        ::close(ready[1]);
        // The delay before the kill grows from 5 ms by 20 ms each round, so the kill lands at a
        // different point in the stream of writes.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + round * 20));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(started);
        // A signal as the cause of death shows the child was still writing and did not leave
        // through _exit.
        ASSERT_TRUE(WIFSIGNALED(status));

        Json v;
        // A fresh store on the file after the kill must parse cleanly.
        ASSERT_NO_THROW(v = settings::JsonStore(file).read()) << "round " << round;
        // At least the first update was complete before the kill, so n is at least 1.
        EXPECT_GE(v["n"].get<std::size_t>(), 1u) << "round " << round;
        // The blob length matches n, so the file comes from one single write rather than a mix of
        // two.
        EXPECT_EQ(v["blob"].get<std::string>().size(), blobSize(v["n"].get<std::size_t>()))
            << "round " << round;
    }
}

TEST(AtomicWrite, KeepsPermissionsAndFollowsLinks) {
    TempDir dir;
    const std::string real = (dir / "real.json").string();
    const std::string link = (dir / "link.json").string();
    writeFile(real, "{}");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // A relative link target, resolved inside the same folder.
    fs::create_symlink("real.json", link);

    // Writing through the link must change the real file and leave link.json a symlink.
    platform::writeFileAtomically(link, "{\"a\": 1}");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(real), "{\"a\": 1}");
    // The 0640 mode set above is kept after the rewrite.
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A new file gets the usual mode less the umask.
    const mode_t mask = ::umask(022);
    platform::writeFileAtomically((dir / "new.json").string(), "x");
    ::umask(mask);
    EXPECT_EQ(
        fs::status(dir / "new.json").permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    // No temporary file stays behind.
    std::vector<std::string> names;
    // Only the three expected names remain, so the temporary file used for the write was removed.
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"link.json", "new.json", "real.json"}));
}

TEST(AtomicWrite, FailuresCarryTheOsMessageAndPath) {
    TempDir dir;
    const std::string missing = (dir / "no-such-folder" / "x.json").string();
    try {
        platform::writeFileAtomically(missing, "{}");
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const CallError& e) {
        // The whole message is the OS message for ENOENT together with the path given.
        EXPECT_EQ(std::string(e.what()), osMessage(ENOENT, missing));
    }
    fs::create_directory(dir / "folder");
    // A path that is a directory cannot be replaced by a file; the write fails and the directory
    // is left in place.
    EXPECT_THROW(platform::writeFileAtomically((dir / "folder").string(), "{}"), CallError);
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

}  // namespace
}  // namespace wb::test
