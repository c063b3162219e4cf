#include "sealed_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace shell::core {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) close(fd_);
}

UniqueFd sealed_copy(const char* data, std::size_t size, std::string* error) {
    UniqueFd fd(memfd_create("tabulexa-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    auto fail = [&](const char* what) {
        *error = std::string(what) + ": " + std::strerror(errno);
        return UniqueFd();
    };
    if (!fd) return fail("memfd_create");
    // write(), not a mapping: the kernel fills the file's pages without a fault per page.
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(fd.get(), data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("write");
        done += static_cast<std::size_t>(n);
    }
    ssize_t nul;
    do nul = write(fd.get(), "", 1);
    while (nul < 0 && errno == EINTR);
    if (nul != 1) return fail("write");
    if (fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        return fail("sealing");
    return fd;
}

}  // namespace shell::core
