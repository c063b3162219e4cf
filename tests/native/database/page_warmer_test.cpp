#include "database/manager/page_warmer.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kStep = db::PageWarmer::kStep;

bool all_resident(const char* base, std::size_t size) {
    std::vector<unsigned char> pages(size / static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
    if (mincore(const_cast<char*>(base), size, pages.data()) != 0) return false;
    for (unsigned char p : pages)
        if (!(p & 1)) return false;
    return true;
}

// The first half is written while the whole is warmed: the writes stay, the rest is faulted in
// as zeros, and after forget() the mapping can go.
TEST(PageWarmer, FaultsInAheadWithoutTouchingWhatIsWritten) {
    const std::size_t size = 8 * kStep;
    void* raw = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(raw, MAP_FAILED);
    char* base = static_cast<char*>(raw);
#ifdef MADV_POPULATE_WRITE
    if (madvise(base, kStep, MADV_POPULATE_WRITE) != 0) {
        munmap(raw, size);
        GTEST_SKIP() << "this kernel cannot fault pages in on request";
    }
    madvise(base, kStep, MADV_DONTNEED);
#endif
    {
        db::PageWarmer warmer;
        warmer.warm(base, 0, size);
        for (std::size_t i = 0; i < size / 2; ++i) base[i] = static_cast<char>(i * 31 % 251);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!all_resident(base + size / 2, size / 2) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(all_resident(base + size / 2, size / 2));
        warmer.forget();
        warmer.warm(base, 0, kStep);  // a forgotten base starts over; nothing left to fault in
    }
    for (std::size_t i = 0; i < size / 2; ++i) {
        ASSERT_EQ(base[i], static_cast<char>(i * 31 % 251)) << "byte " << i;
    }
    for (std::size_t i = size / 2; i < size; ++i) ASSERT_EQ(base[i], 0) << "byte " << i;
    munmap(raw, size);
}

}  // namespace
