// A reply body written into an anonymous file (memfd) as it arrives, then sealed and handed on as
// a shell::Body whose file the transport gives the page's web process as it is: the bytes are
// copied once, into the file, on their way to the page. They go in with write(): the kernel fills
// the file's pages without a fault per page, as a writable mapping would take. A small body stays
// in memory (one file descriptor per small reply is not worth its copy).
#pragma once

#include <cstddef>
#include <string>

#include "result/result.hpp"
#include "shell/ipc.hpp"

namespace shell {

class BodyFile {
public:
    static constexpr std::size_t kFileFrom = std::size_t{1} << 20;

    BodyFile() = default;
    BodyFile(BodyFile&& other) noexcept;
    BodyFile& operator=(BodyFile&& other) noexcept;
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;
    ~BodyFile();

    // Room for `size` bytes in all (the length a server announced, for one): from kFileFrom on the
    // file is made at once, the bytes going straight into it. Both fail with the system step and
    // its error ("write: No space left on device") when the file cannot be made or written, or with
    // the memory error when a small body cannot grow.
    tabulexa::Outcome reserve(std::size_t size);
    tabulexa::Outcome append(const char* data, std::size_t size);
    std::size_t size() const { return size_; }
    // Forgets the bytes (the file goes).
    void clear();
    // The bytes as a Body of `content_type`: from kFileFrom on sealed in their file, with a NUL
    // after them (Body::sealed_fd set), else in memory. This is empty afterwards. The failed step
    // with its system error ("sealing: ...") when the file cannot be sealed.
    tabulexa::Result<Body> seal(std::string content_type);

private:
    tabulexa::Outcome to_file();

    std::string small_;  // the bytes while there is no file
    int fd_ = -1;        // written up to `size_`
    std::size_t size_ = 0;
};

}  // namespace shell
