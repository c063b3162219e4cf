#include "shell/body_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

#include "sealed_file.hpp"

namespace shell {

namespace {

// What a sealed Body holds: the file and a read-only mapping of its bytes and the NUL.
struct SealedBytes {
    core::UniqueFd fd;
    void* map = MAP_FAILED;
    std::size_t length = 0;
    SealedBytes() = default;
    SealedBytes(const SealedBytes&) = delete;
    SealedBytes& operator=(const SealedBytes&) = delete;
    ~SealedBytes() {
        if (map != MAP_FAILED) munmap(map, length);
    }
};

// The failed system step with its error ("ftruncate: No space left on device").
tabulexa::Error system_failure(const char* step) {
    return tabulexa::fail(std::string(step) + ": " + std::strerror(errno));
}

tabulexa::Error out_of_memory() { return tabulexa::fail(std::strerror(ENOMEM)); }

}  // namespace

BodyFile::BodyFile(BodyFile&& other) noexcept
    : small_(std::move(other.small_)), fd_(other.fd_), map_(other.map_), capacity_(other.capacity_),
      size_(other.size_) {
    other.small_.clear();
    other.fd_ = -1;
    other.map_ = nullptr;
    other.capacity_ = other.size_ = 0;
}

BodyFile& BodyFile::operator=(BodyFile&& other) noexcept {
    if (this != &other) {
        clear();
        std::swap(small_, other.small_);
        std::swap(fd_, other.fd_);
        std::swap(map_, other.map_);
        std::swap(capacity_, other.capacity_);
        std::swap(size_, other.size_);
    }
    return *this;
}

BodyFile::~BodyFile() { clear(); }

void BodyFile::clear() {
    std::string().swap(small_);
    if (map_) munmap(map_, capacity_);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    map_ = nullptr;
    capacity_ = size_ = 0;
}

// Makes or grows the file to `capacity` bytes, its first pages mapped at once; the bytes held in
// memory so far move into it.
tabulexa::Outcome BodyFile::to_file(std::size_t capacity) {
    if (fd_ < 0) {
        fd_ = memfd_create("tabulexa-body", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd_ < 0) return system_failure("memfd_create");
    }
    if (ftruncate(fd_, static_cast<off_t>(capacity)) != 0) return system_failure("ftruncate");
    void* map = map_ ? mremap(map_, capacity_, capacity, MREMAP_MAYMOVE)
                     : mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, 0);
    if (map == MAP_FAILED) return system_failure(map_ ? "mremap" : "mmap");
    map_ = static_cast<char*>(map);
    capacity_ = capacity;
    if (!small_.empty()) std::memcpy(map_, small_.data(), small_.size());
    std::string().swap(small_);
    return tabulexa::Unit{};
}

tabulexa::Outcome BodyFile::reserve(std::size_t size) {
    if (fd_ < 0 && size < kFileFrom) {
        try {
            small_.reserve(size);
        } catch (const std::bad_alloc&) {
            return out_of_memory();
        }
        return tabulexa::Unit{};
    }
    if (size <= capacity_) return tabulexa::Unit{};
    return to_file(size);
}

tabulexa::Outcome BodyFile::append(const char* data, std::size_t size) {
    if (size == 0) return tabulexa::Unit{};
    const std::size_t needed = size_ + size;
    if (fd_ < 0 && needed < kFileFrom) {
        try {
            small_.append(data, size);
        } catch (const std::bad_alloc&) {
            return out_of_memory();
        }
    } else {
        if (needed > capacity_)
            if (auto grown = to_file(std::max(needed, capacity_ * 2)); !grown) return grown;
        std::memcpy(map_ + size_, data, size);
    }
    size_ = needed;
    return tabulexa::Unit{};
}

tabulexa::Result<Body> BodyFile::seal(std::string content_type) {
    auto fail = [&](const char* what) {
        auto error = system_failure(what);
        clear();
        return error;
    };
    if (fd_ < 0) {
        Body body = Body::of(std::move(small_), std::move(content_type));
        clear();
        return body;
    }
    const std::size_t size = size_;
    // The writable mapping goes first: a file mapped for writing cannot be sealed against writes.
    if (map_) munmap(map_, capacity_);
    map_ = nullptr;
    auto held = std::make_shared<SealedBytes>();
    held->fd = core::UniqueFd(fd_);
    fd_ = -1;
    capacity_ = size_ = 0;
    held->length = size + 1;
    // The file's bytes past `size` were never written: the one kept after them is a NUL.
    if (ftruncate(held->fd.get(), static_cast<off_t>(held->length)) != 0) return fail("ftruncate");
    if (fcntl(held->fd.get(), F_ADD_SEALS, core::kReplySeals) != 0) return fail("sealing");
    held->map = mmap(nullptr, held->length, PROT_READ, MAP_SHARED, held->fd.get(), 0);
    if (held->map == MAP_FAILED) return fail("mmap");
    Body body;
    body.data = static_cast<const char*>(held->map);
    body.size = size;
    body.sealed_fd = held->fd.get();
    body.content_type = std::move(content_type);
    body.owner = std::move(held);
    return body;
}

}  // namespace shell
