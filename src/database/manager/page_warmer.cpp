#include "database/manager/page_warmer.hpp"

#include <sys/mman.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older C library headers lack the name
#endif

namespace db {

PageWarmer::PageWarmer() : thread_([this] { run(); }) {}

PageWarmer::~PageWarmer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void PageWarmer::warm(char* base, std::size_t from, std::size_t to) {
    {
        std::lock_guard lock(mutex_);
        if (base != base_) {
            base_ = base;
            done_ = to_ = from;
        }
        if (to <= to_ || given_up_) return;
        to_ = to;
    }
    changed_.notify_all();
}

void PageWarmer::forget() {
    std::unique_lock lock(mutex_);
    base_ = nullptr;
    done_ = to_ = 0;
    changed_.wait(lock, [this] { return !busy_; });
}

void PageWarmer::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || (base_ && done_ < to_ && !given_up_); });
        if (stopping_) return;
        char* const base = base_;
        const std::size_t from = done_;
        busy_ = true;
        lock.unlock();
        // Faults in what is not there yet; pages already written are left as they are.
        const bool warmed = madvise(base + from, kStep, MADV_POPULATE_WRITE) == 0;
        lock.lock();
        busy_ = false;
        if (!warmed) given_up_ = true;  // e.g. a kernel without MADV_POPULATE_WRITE
        if (base_ == base && done_ == from) done_ = from + kStep;
        changed_.notify_all();
    }
}

}  // namespace db
