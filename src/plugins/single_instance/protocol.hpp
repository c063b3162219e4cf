// Wire format of the hand-over from a second start to the running instance.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result/result.hpp"

namespace plugins::single_instance {

// Tag of a hand-over frame; frames with any other tag are acknowledged and ignored.
inline constexpr std::uint32_t kHandoverTag = 1542;
// Upper bound of one frame's payload; a longer frame is dropped.
inline constexpr std::uint32_t kMaxPayload = 1u << 20;

struct Handover {
    std::string cwd;
    std::vector<std::string> args;
};

// Working directory, "|", then every argument joined with "|" (not escaped), then one NUL byte.
std::string encode_payload(std::string_view cwd, const std::vector<std::string>& args);

// Bytes up to the first NUL, decoded as UTF-8 with every invalid sequence as U+FFFD, split at
// every "|": the first piece is the working directory, each further piece one argument.
Handover decode_payload(std::string_view bytes);

// Frame: tag (4 bytes, little-endian), payload length (4 bytes, little-endian), payload.
std::string encode_frame(std::uint32_t tag, std::string_view payload);

struct Frame {
    std::uint32_t tag = 0;
    std::string payload;
    std::size_t length = 0;  // the bytes it took from the buffer, header included
};
// Parses one complete frame from the front of `buffer`; nothing while it is incomplete, an error
// when the header announces a payload above kMaxPayload.
tabulexa::Result<std::optional<Frame>> parse_frame(std::string_view buffer);

// Where the running instance listens and which file marks it, from the identifier.
struct Endpoint {
    std::string socket_path;  // <runtime dir>/<identifier>-sim
    std::string lock_path;    // <runtime dir>/<identifier>-sim.lock
};
Endpoint endpoint_for(std::string_view runtime_dir, std::string_view identifier);

}  // namespace plugins::single_instance
