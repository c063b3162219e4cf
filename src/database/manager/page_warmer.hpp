// Faults in the pages of a mapping ahead of the code that fills it, on a thread of its own, so
// that the kernel's zeroing of fresh pages runs beside the work that writes them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace db {

class PageWarmer {
public:
    PageWarmer();
    ~PageWarmer();  // waits out the step in progress
    PageWarmer(const PageWarmer&) = delete;
    PageWarmer& operator=(const PageWarmer&) = delete;

    // From now on warms [base + from, base + to); for the base of the last call, from where that
    // one had got. `from` and `to` are multiples of kStep, and the range stays mapped until
    // forget() or destruction.
    void warm(char* base, std::size_t from, std::size_t to);
    // Drops the range and waits out the step in progress: the mapping may then move or go.
    void forget();

    static constexpr std::size_t kStep = std::size_t{2} << 20;  // one huge page

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    char* base_ = nullptr;
    std::size_t done_ = 0;  // bytes of base_ warmed (or found written) so far
    std::size_t to_ = 0;
    bool busy_ = false;  // a step runs outside the lock
    bool stopping_ = false;
    bool given_up_ = false;  // a step failed: nothing more is warmed
    std::thread thread_;  // last: starts once the rest is set
};

}  // namespace db
