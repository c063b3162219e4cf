// A copy of some bytes in an anonymous file (memfd) sealed against any change, to hand to another
// process: it can read the bytes, never alter, grow or shrink them. One NUL byte follows them, so
// that a reader can take a text in place as a C string.
#pragma once

#include <cstddef>

#include <fcntl.h>

#include "result/result.hpp"
#include "unique_fd.hpp"

namespace shell::core {

inline constexpr int kReplySeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

// True when `fd` carries every seal of a sealed copy; a file whose seals cannot be read (not a
// memfd, or no file at all) has none.
inline bool is_sealed(int fd) {
    const int seals = fcntl(fd, F_GET_SEALS);
    return seals >= 0 && (seals & kReplySeals) == kReplySeals;
}

// The sealed copy, or the step that failed with its system error ("write: No space left on device").
tabulexa::Result<UniqueFd> sealed_copy(const char* data, std::size_t size);

}  // namespace shell::core
