#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vistrel {

// Helper threads kept for many small runs of work split in parts, where
// starting threads for each run would cost more than the work: part 0 of
// each run goes on the calling thread, part k on helper k. One run at a
// time, from one calling thread.
class ThreadTeam {
public:
    explicit ThreadTeam(int helpers) {
        for (int k = 1; k <= helpers; ++k)
            threads_.emplace_back([this, k] { serve(k); });
    }
    ~ThreadTeam() {
        {
            const std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }
    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;

    // How many parts a run can have at once.
    int size() const noexcept { return static_cast<int>(threads_.size()) + 1; }

    // Runs part(0) here and part(k) on helper k, for k below parts (at most
    // size()), and returns once all are done. part must not throw.
    void run(int parts, const std::function<void(int)>& part) {
        {
            const std::lock_guard lock(mutex_);
            part_ = &part;
            parts_ = parts;
            pending_ = parts - 1;
            ++round_;
        }
        changed_.notify_all();
        part(0);
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return pending_ == 0; });
        part_ = nullptr;
    }

private:
    void serve(int k) {
        std::size_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return quit_ || round_ != seen; });
            if (quit_)
                return;
            seen = round_;
            if (k >= parts_)
                continue;
            const std::function<void(int)>& part = *part_;
            lock.unlock();
            part(k);
            lock.lock();
            if (--pending_ == 0)
                changed_.notify_all();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void(int)>* part_ = nullptr;
    int parts_ = 0;
    int pending_ = 0;
    std::size_t round_ = 0;
    bool quit_ = false;
};

} // namespace vistrel
