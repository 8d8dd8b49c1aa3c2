/*
 * Runs posted tasks on detached threads that share one Core with the pool object through
 * shared_ptr copies, so the Core outlives the pool for as long as any thread still uses it. post
 * queues a task under the mutex, wakes an idle worker if there is one, and wakes the watcher when
 * more tasks wait than idle workers can take. The watcher then naps for stallAfter and, if no task
 * was picked up meanwhile and no worker is idle, adds one. While the count exceeds coreSize,
 * waiting workers leave after idleExit without work. The destructor only flags the end, drops the
 * queue and wakes every thread.
 */
#include "bridge/worker_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace wb::bridge {

struct WorkerPool::Core {
    std::size_t coreSize;
    std::chrono::milliseconds stallAfter;
    std::chrono::milliseconds idleExit;

    std::mutex mutex;
    std::condition_variable haveWork;
    std::condition_variable watcherWake;
    std::condition_variable watcherNap;  // only the end wakes it early
    std::deque<std::function<void()>> queue;
    std::size_t workers = 0;
    std::size_t idle = 0;
    std::uint64_t taken = 0;  // tasks picked up so far: the progress the watcher looks for
    bool stopping = false;

    // The caller must hold the mutex. The count rises before the thread runs, so size() and the
    // coreSize test already see it, and the thread's own shared_ptr copy keeps the Core alive
    // after the pool is gone.
    static void spawnLocked(const std::shared_ptr<Core>& self) {
        ++self->workers;
        std::thread([self] { self->work(); }).detach();
    }

    void work() {
        std::unique_lock lock(mutex);
        for (;;) {
            // idle counts only workers inside the wait below; post and the watcher compare the
            // queue length against it.
            ++idle;
            bool woke = true;
            // Only while the count is above core is the wait timed; a timeout with no work leaves
            // woke false and the worker exits.
            if (workers > coreSize)
                woke = haveWork.wait_for(lock, idleExit, [this] { return stopping || !queue.empty(); });
            else
                haveWork.wait(lock, [this] { return stopping || !queue.empty(); });
            --idle;
            // stopping wins even over queued work.
            if (stopping || !woke) break;
            std::function<void()> task = std::move(queue.front());
            queue.pop_front();
            ++taken;
            // The lock is dropped while the task runs, so post and other workers never wait on a
            // long call.
            lock.unlock();
            task();
            task = nullptr;  // whatever the task holds is released outside the lock
            lock.lock();
        }
        // Reached with the lock held, so the count stays consistent with spawnLocked.
        --workers;
    }

    static void watch(const std::shared_ptr<Core>& self) {
        Core& c = *self;
        std::unique_lock lock(c.mutex);
        while (!c.stopping) {
            // Example: core 2, both workers in long calls, a third task posted: queue 1 > idle 0
            // wakes the watcher.
            c.watcherWake.wait(lock, [&c] { return c.stopping || c.queue.size() > c.idle; });
            if (c.stopping) break;
            const std::uint64_t before = c.taken;
            // Only the destructor notifies watcherNap, so this normally sleeps the full
            // stallAfter; taken is compared against the snapshot afterwards.
            c.watcherNap.wait_for(lock, c.stallAfter, [&c] { return c.stopping; });
            // Work waited the whole time and nobody picked any up: every worker
            // is inside a long call.
            if (!c.stopping && !c.queue.empty() && c.idle == 0 && c.taken == before) spawnLocked(self);
        }
    }
};

WorkerPool::WorkerPool(std::size_t core, std::chrono::milliseconds stallAfter,
                       std::chrono::milliseconds idleExit)
    : core_(std::make_shared<Core>()) {
    // A core of 0 still gets one worker.
    core_->coreSize = core == 0 ? 1 : core;
    core_->stallAfter = stallAfter;
    core_->idleExit = idleExit;
    // spawnLocked needs the lock; the new workers block on it until the constructor returns.
    std::lock_guard lock(core_->mutex);
    for (std::size_t i = 0; i < core_->coreSize; ++i) Core::spawnLocked(core_);
    std::thread([c = core_] { Core::watch(c); }).detach();
}

WorkerPool::~WorkerPool() {
    std::lock_guard lock(core_->mutex);
    core_->stopping = true;
    // Queued tasks that have not started are dropped and never run.
    core_->queue.clear();
    core_->haveWork.notify_all();
    core_->watcherWake.notify_all();
    core_->watcherNap.notify_all();
}

std::size_t WorkerPool::size() const {
    std::lock_guard lock(core_->mutex);
    return core_->workers;
}

void WorkerPool::post(std::function<void()> task) {
    std::lock_guard lock(core_->mutex);
    if (core_->stopping) return;
    core_->queue.push_back(std::move(task));
    // Without an idle worker nobody waits on haveWork, so no notify is needed.
    if (core_->idle > 0) core_->haveWork.notify_one();
    // More waiting than idle workers to take it: the watcher checks for a stall.
    if (core_->queue.size() > core_->idle) core_->watcherWake.notify_one();
}

}  // namespace wb::bridge
