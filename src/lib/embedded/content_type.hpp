// Content type of a served file: by its leading bytes first, then by the path's extension.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tabulexa::embedded {

// A known image, video, audio, archive, document or markup type shown by the leading bytes
// (HTML by the WHATWG MIME Sniffing signatures); nothing for anything else, plain text included.
std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> bytes);

// By the path's last "."-separated part; "text/html" for an unknown part or no "." at all.
std::string_view content_type_for_extension(std::string_view path);

// The served type: ".svg" paths by extension only, every other path by content, then extension.
std::string_view content_type(std::string_view path, std::span<const std::uint8_t> bytes);

}  // namespace tabulexa::embedded
