#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace wb::bridge {

// Runs calls off the I/O thread. A fixed core of workers handles the ordinary
// stream of short calls; when every worker is stuck in a long call (a command
// that sleeps, a port read, a picker) while work is waiting, a watcher adds a
// worker, so no call is ever held up by another. Extra workers leave again
// after a while without work.
class WorkerPool {
public:
    explicit WorkerPool(std::size_t core, std::chrono::milliseconds stallAfter = std::chrono::milliseconds(3),
                        std::chrono::milliseconds idleExit = std::chrono::seconds(20));
    // Does not wait for calls still running: one may never end (a port read),
    // and the process must still be able to finish. Their workers keep what
    // they need alive on their own.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> task);

    // Workers alive right now.
    std::size_t size() const;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace wb::bridge
