#include "sealed_file.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace shell::core {

tabulexa::Result<UniqueFd> sealed_copy(const char* data, std::size_t size) {
    UniqueFd fd(memfd_create("tabulexa-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    auto fail = [](const char* what) { return tabulexa::fail(std::string(what) + ": " + std::strerror(errno)); };
    if (!fd) return fail("memfd_create");
    // write(), not a mapping: the kernel fills the file's pages without a fault per page.
    if (!write_all(fd.get(), {data, size}) || !write_all(fd.get(), {"", 1})) return fail("write");
    if (fcntl(fd.get(), F_ADD_SEALS, kReplySeals) != 0)
        return fail("sealing");
    return fd;
}

}  // namespace shell::core
