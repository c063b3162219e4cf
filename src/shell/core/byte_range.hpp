// "Range: bytes=..." requests of our own origin (media elements ask for parts of a file).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace shell::core {

struct ByteRange {
    bool satisfiable = true;  // false: answer 416 with "bytes */<size>"
    std::size_t first = 0;    // inclusive
    std::size_t last = 0;     // inclusive
};

// The one range a Range header asks of a body of `size` bytes; nothing when the header is
// absent, not a single "bytes" range, or malformed (the whole body is then answered).
std::optional<ByteRange> requested_range(std::string_view header, std::size_t size);

}  // namespace shell::core
