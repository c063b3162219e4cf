// A copy of some bytes in an anonymous file (memfd) sealed against any change, to hand to another
// process: it can read the bytes, never alter, grow or shrink them. One NUL byte follows them, so
// that a reader can take a text in place as a C string.
#pragma once

#include <cstddef>
#include <string>

#include "unique_fd.hpp"

namespace shell::core {

// The sealed copy, or an empty UniqueFd with `error` set.
UniqueFd sealed_copy(const char* data, std::size_t size, std::string* error);

}  // namespace shell::core
