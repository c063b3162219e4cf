#include "database/manager/reply_text.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace tabulexa::db {
namespace {

// Large replies are backed by huge pages where the system offers them: a page fault per 2 MiB
// instead of per 4 KiB is most of what building a large reply costs beyond reading it.
constexpr std::size_t kHuge = std::size_t{2} << 20;

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// A fresh private mapping of `size` bytes (a multiple of kHuge) at an address aligned to kHuge.
char* map_aligned(std::size_t size) {
    void* raw = mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = round_up(start, kHuge);
    if (aligned > start) munmap(raw, aligned - start);
    const std::uintptr_t end = start + size + kHuge;
    if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    auto* block = reinterpret_cast<char*>(aligned);
    madvise(block, size, MADV_HUGEPAGE);  // advice only: without huge pages it stays 4 KiB pages
    return block;
}

}  // namespace

ReplyText::ReplyText(ReplyText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

ReplyText& ReplyText::operator=(ReplyText&& other) noexcept {
    if (this != &other) {
        free_block();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

ReplyText::~ReplyText() { free_block(); }

void ReplyText::free_block() noexcept {
    if (mapped_) {
        munmap(data_, capacity_);
    } else {
        std::free(data_);
    }
}

// Doubles the room. Pages never written stay unused, so the reply costs about its own size.
// Memory that cannot be had is std::bad_alloc, as a std::string's growth would throw it.
void ReplyText::grow(std::size_t needed) {
    std::size_t want = capacity_ < 4096 ? 4096 : capacity_ * 2;
    if (want < needed) want = needed;
    if (want <= kMappedFrom) {
        void* grown = std::realloc(data_, want);
        if (!grown) throw std::bad_alloc();
        data_ = static_cast<char*>(grown);
        capacity_ = want;
        return;
    }
    want = round_up(want, kHuge);
    if (!mapped_) {
        char* block = map_aligned(want);
        if (size_) std::memcpy(block, data_, size_);
        std::free(data_);
        data_ = block;
        capacity_ = want;
        mapped_ = true;
        return;
    }
    // Grown where it lies if the addresses after it are free; otherwise its pages are moved (not
    // copied) into a new aligned place.
    if (mremap(data_, capacity_, want, 0) != MAP_FAILED) {
        madvise(data_ + capacity_, want - capacity_, MADV_HUGEPAGE);
        capacity_ = want;
        return;
    }
    char* block = map_aligned(want);
    if (mremap(data_, capacity_, capacity_, MREMAP_MAYMOVE | MREMAP_FIXED, block) == MAP_FAILED) {
        munmap(block, want);
        throw std::bad_alloc();
    }
    data_ = block;
    capacity_ = want;
}

ReplyText::Released ReplyText::release() {
    char* block = std::exchange(data_, nullptr);
    const std::size_t size = std::exchange(size_, 0);
    std::size_t capacity = std::exchange(capacity_, 0);
    const bool mapped = std::exchange(mapped_, false);
    if (mapped && round_up(size, kHuge) < capacity) {  // room never written goes now
        munmap(block + round_up(size, kHuge), capacity - round_up(size, kHuge));
        capacity = round_up(size, kHuge);
    }
    Released out;
    out.data = block ? block : "";
    out.size = size;
    // Should making the owner fail, the block is freed by its deleter, and this text is empty.
    if (mapped) {
        out.owner = std::shared_ptr<const void>(block, [capacity](const void* p) { munmap(const_cast<void*>(p), capacity); });
    } else {
        out.owner = std::shared_ptr<const void>(block, [](const void* p) { std::free(const_cast<void*>(p)); });
    }
    return out;
}

}  // namespace tabulexa::db
