/*
 * Collects a body piece by piece, in a string while it is small and in a memory file once its
 * total reaches kFileFrom. seal ends the collection and hands the bytes over as a Body, leaving
 * the object empty. The size is kept separately from the storage, so moving the bytes into the
 * file does not change it.
 */
#include "shell/body_file.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <sys/mman.h>
#include <unistd.h>

#include "sealed_file.hpp"

namespace shell {

namespace {

// What a sealed Body holds: the file and a read-only mapping of its bytes and the NUL.
struct SealedBytes {
    core::UniqueFd fd;
    // mmap reports failure with MAP_FAILED and not with null, so this value marks that there is
    // nothing to unmap.
    void* map = MAP_FAILED;
    std::size_t length = 0;
    SealedBytes() = default;
    SealedBytes(const SealedBytes&) = delete;
    SealedBytes& operator=(const SealedBytes&) = delete;
    ~SealedBytes() {
        if (map != MAP_FAILED) munmap(map, length);
    }
};

// The failed system step with its error ("write: No space left on device").
tabulexa::Error system_failure(const char* step) {
    return tabulexa::fail(std::string(step) + ": " + std::strerror(errno));
}

// Uses a fixed code because std::bad_alloc does not promise to set errno.
tabulexa::Error out_of_memory() { return tabulexa::fail(std::strerror(ENOMEM)); }

}  // namespace

BodyFile::BodyFile(BodyFile&& other) noexcept : small_(std::move(other.small_)), fd_(other.fd_), size_(other.size_) {
    // A moved-from string has unspecified content, so it is emptied explicitly. Resetting fd_
    // leaves one owner to close the file.
    other.small_.clear();
    other.fd_ = -1;
    other.size_ = 0;
}

BodyFile& BodyFile::operator=(BodyFile&& other) noexcept {
    if (this != &other) {
        clear();
        std::swap(small_, other.small_);
        std::swap(fd_, other.fd_);
        std::swap(size_, other.size_);
    }
    return *this;
}

BodyFile::~BodyFile() { clear(); }

void BodyFile::clear() {
    // Swapping with a temporary frees the memory, which clear() on the string may keep.
    std::string().swap(small_);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    size_ = 0;
}

// Makes the file; the bytes held in memory so far move into it.
tabulexa::Outcome BodyFile::to_file() {
    // Without MFD_ALLOW_SEALING the F_ADD_SEALS call in seal would fail.
    fd_ = memfd_create("tabulexa-body", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd_ < 0) return system_failure("memfd_create");
    if (!core::write_all(fd_, small_)) return system_failure("write");
    std::string().swap(small_);
    return tabulexa::Unit{};
}

tabulexa::Outcome BodyFile::reserve(std::size_t size) {
    if (fd_ >= 0) return tabulexa::Unit{};
    // A body expected to be large starts in the file and skips the later copy out of memory.
    if (size >= kFileFrom) return to_file();
    try {
        small_.reserve(size);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
    return tabulexa::Unit{};
}

tabulexa::Outcome BodyFile::append(const char* data, std::size_t size) {
    if (size == 0) return tabulexa::Unit{};
    const std::size_t needed = size_ + size;
    // Once there is a file, further bytes go there however small the total is.
    if (fd_ < 0 && needed < kFileFrom) {
        try {
            small_.append(data, size);
        } catch (const std::bad_alloc&) {
            return out_of_memory();
        }
    } else {
        if (fd_ < 0)
            if (auto made = to_file(); !made) return made;
        if (!core::write_all(fd_, {data, size})) return system_failure("write");
    }
    size_ = needed;
    return tabulexa::Unit{};
}

tabulexa::Result<Body> BodyFile::seal(std::string content_type) {
    auto fail = [&](const char* what) {
        // The message is built first, because closing the file in clear can overwrite errno.
        auto error = system_failure(what);
        clear();
        return error;
    };
    if (fd_ < 0) {
        Body body = Body::of(std::move(small_), std::move(content_type));
        clear();
        return body;
    }
    if (!core::write_all(fd_, {"", 1})) return fail("write");  // the NUL after the bytes
    auto held = std::make_shared<SealedBytes>();
    held->fd = core::UniqueFd(fd_);
    // Five bytes give a length of 6 and a body size of 5. The extra NUL also keeps the length
    // above zero, which mmap requires.
    held->length = size_ + 1;
    const std::size_t size = size_;
    // `held` owns the descriptor now; leaving it here would make clear close it a second time.
    fd_ = -1;
    size_ = 0;
    if (fcntl(held->fd.get(), F_ADD_SEALS, core::kReplySeals) != 0) return fail("sealing");
    held->map = mmap(nullptr, held->length, PROT_READ, MAP_SHARED, held->fd.get(), 0);
    if (held->map == MAP_FAILED) return fail("mmap");
    Body body;
    body.data = static_cast<const char*>(held->map);
    body.size = size;
    body.sealed_fd = held->fd.get();
    body.content_type = std::move(content_type);
    // Comes last because the lines above still read `held`. The data pointer and sealed_fd are
    // borrowed from this owner.
    body.owner = std::move(held);
    return body;
}

}  // namespace shell
