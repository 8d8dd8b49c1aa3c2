#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/activity_log.hpp"
#include "app/json.hpp"
#include "platform/system.hpp"
#include "settings/json_store.hpp"

namespace wb {

// The resource root and the six paths built from it, fixed for the whole run.
struct Paths {
    std::string FOLDER, LFOLDER, NFOLDER, DFOLDER, DAFOLDER, WFOLDER, IFOLDER;
    static Paths fromRoot(const std::string& root);
};

// The backend's way to the page: named callbacks (Out, portData, closewindow),
// sent without waiting, from any thread.
class PageCallbacks {
public:
    virtual ~PageCallbacks() = default;
    virtual void callback(const std::string& name, Json args) = 0;
};

// A value that is read and replaced only as a whole.
template <class T>
class Shared {
public:
    explicit Shared(T initial = {}) : value_(std::move(initial)) {}
    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(T v) {
        std::lock_guard lock(mutex_);
        value_ = std::move(v);
    }

private:
    mutable std::mutex mutex_;
    T value_;
};

// Process-wide state, created before the bridge starts and living until the end.
struct AppState {
    AppState(Paths p, std::shared_ptr<platform::SystemFacts> sys, std::string cwd);

    Paths paths;
    std::shared_ptr<platform::SystemFacts> system;

    settings::JsonStore settingsStore;  // data/settings.json
    settings::JsonStore infoStore;      // data/info.json
    settings::JsonStore keybindStore;   // data/keybinds.json
    ActivityLog log;

    // Sequence counter for numbered lines, guarded by si_lock.
    std::mutex si_lock;
    std::uint64_t sequence = 0;
    std::uint64_t next_id();

    // Ports with a running readDevice loop, each with the mark of its loop, so
    // that a stopped loop can neither keep a later one alive nor end it.
    std::mutex serialsMutex;
    std::map<std::string, std::uint64_t> serials;
    std::uint64_t nextLoopMark = 0;

    Shared<std::string> virtual_cwd;
    Shared<std::optional<std::string>> shell;

    // Set by start-up once the bridge exists; tests put a recorder here.
    PageCallbacks* page = nullptr;
    // Ends the process normally once the callbacks already sent have been
    // delivered (clossApp).
    std::function<void()> endProcess;
};

}  // namespace wb
