// A copy of some bytes in an anonymous file (memfd) sealed against any change, to hand to another
// process: it can read the bytes, never alter, grow or shrink them. One NUL byte follows them, so
// that a reader can take a text in place as a C string.
#pragma once

#include <cstddef>
#include <string>

namespace shell::core {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// The sealed copy, or an empty UniqueFd with `error` set.
UniqueFd sealed_copy(const char* data, std::size_t size, std::string* error);

}  // namespace shell::core
