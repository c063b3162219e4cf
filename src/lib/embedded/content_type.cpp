/*
 * Chooses a MIME type for a file from its leading bytes, falling back to its extension. The
 * sniffers run in a fixed order, markup, RIFF, ISO media and EBML, then the signature table, and
 * the first match wins. Each one returns nothing when unsure, which passes the bytes to the next.
 * No state is kept, and the returned views refer to string literals, so they outlive the input.
 */
#include "lib/embedded/content_type.hpp"

#include <array>
#include <cstddef>

namespace tabulexa::embedded {

namespace {

using Bytes = std::span<const std::uint8_t>;

// The length test comes first, so callers may pass an offset beyond the data: "ustar" at 257 needs
// 262 bytes, and a shorter file simply doesn't match.
bool starts_with(Bytes b, std::size_t at, std::string_view sig) {
    if (b.size() < at + sig.size()) return false;
    // The cast matters where char is signed: a signature byte 0xFF would otherwise compare as -1
    // against 255 and never match.
    for (std::size_t i = 0; i < sig.size(); ++i)
        if (b[at + i] != static_cast<std::uint8_t>(sig[i])) return false;
    return true;
}

std::uint8_t upper(std::uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 32) : c; }

bool is_ws(std::uint8_t c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

// The caller must ensure that four bytes exist at the offset. Each byte is widened before its
// shift so that the top one can't overflow a signed int; 00 00 00 18 gives 24.
std::uint32_t be32(Bytes b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           std::uint32_t{b[at + 3]};
}

// HTML and XML: leading white space skipped, HTML tags compared without letter case and
// followed by a tag-terminating byte (space or ">").
std::optional<std::string_view> sniff_markup(Bytes b) {
    // Entries must be upper case, since only the input is folded; a lower-case letter here would
    // never match.
    static constexpr std::array<std::string_view, 17> kHtml = {
        "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1",    "<DIV", "<FONT", "<TABLE",
        "<A",             "<STYLE", "<TITLE", "<B",     "<BODY",   "<BR", "<P",   "<!--"};
    std::size_t at = 0;
    while (at < b.size() && is_ws(b[at])) ++at;
    for (std::string_view sig : kHtml) {
        // The extra byte is the terminator read below, so a file that ends right after "<P" is not
        // taken for HTML.
        if (b.size() < at + sig.size() + 1) continue;
        bool match = true;
        for (std::size_t i = 0; i < sig.size() && match; ++i)
            match = upper(b[at + i]) == static_cast<std::uint8_t>(sig[i]);
        const std::uint8_t end = b[at + sig.size()];
        // The terminator keeps short tags from matching longer names: "<p>" matches "<P", but
        // "<pre>" doesn't, as "r" follows.
        if (match && (end == 0x20 || end == 0x3E)) return "text/html";
    }
    // Compared with letter case and without a terminator, at the same offset after the white
    // space.
    if (starts_with(b, at, "<?xml")) return "text/xml";
    return std::nullopt;
}

// An ISO base media file: "ftyp" box whose brands tell AVIF, HEIF or MP4 apart.
std::optional<std::string_view> sniff_iso_media(Bytes b) {
    // Twelve bytes cover the box size, "ftyp" and the major brand.
    if (b.size() < 12 || !starts_with(b, 4, "ftyp")) return std::nullopt;
    const std::uint32_t box = be32(b, 0);
    // After this test the whole box lies inside the data, so the brand loop can't leave it.
    if (box < 16 || box % 4 != 0 || b.size() < box) return std::nullopt;
    // Tries the major brand at 8, then the compatible brands from 16, skipping the four bytes at
    // 12 that are no brand. A box of 24 gives offsets 8, 16 and 20.
    auto any_brand = [&](auto&& pred) {
        if (pred(8)) return true;
        for (std::size_t at = 16; at + 4 <= box; at += 4)
            if (pred(at)) return true;
        return false;
    };
    // Specific brands are tried before general ones: a file listing both "avif" and "isom" is
    // reported as AVIF, not MP4.
    if (any_brand([&](std::size_t at) { return starts_with(b, at, "avif") || starts_with(b, at, "avis"); }))
        return "image/avif";
    if (any_brand([&](std::size_t at) {
            return starts_with(b, at, "heic") || starts_with(b, at, "heix") || starts_with(b, at, "heim") ||
                   starts_with(b, at, "heis");
        }))
        return "image/heic";
    // Three bytes are enough here, so "mp41" and "mp42" both match.
    if (any_brand([&](std::size_t at) { return starts_with(b, at, "mp4"); })) return "video/mp4";
    if (any_brand([&](std::size_t at) { return starts_with(b, at, "isom") || starts_with(b, at, "iso2"); }))
        return "video/mp4";
    if (starts_with(b, 8, "qt  ")) return "video/quicktime";
    if (starts_with(b, 8, "M4A ")) return "audio/mp4";
    return std::nullopt;
}

// EBML header with a DocType of "webm" or "matroska".
std::optional<std::string_view> sniff_ebml(Bytes b) {
    if (!starts_with(b, 0, "\x1A\x45\xDF\xA3")) return std::nullopt;
    const std::size_t limit = b.size() < 64 ? b.size() : 64;
    // Looks for the DocType element's ID, 42 82, within the first 64 bytes; the bound leaves one
    // byte after it for the length.
    for (std::size_t at = 4; at + 2 < limit; ++at) {
        if (b[at] != 0x42 || b[at + 1] != 0x82) continue;
        std::size_t p = at + 2;
        const std::uint8_t first = b[p];
        // The leading zero bits of the first byte give the length field's width, and the marker
        // bit is masked off. 0x84 is width 1 and size 4; 40 08 is width 2 and size 8.
        std::size_t width = 1;
        while (width <= 8 && !(first & (0x80 >> (width - 1)))) ++width;
        // A zero first byte has no marker bit, so the width runs to 9 and the header is rejected.
        if (width > 8) return std::nullopt;
        std::uint64_t size = first & ((0xFFu >> width));
        for (std::size_t i = 1; i < width; ++i) {
            if (p + i >= b.size()) return std::nullopt;
            size = (size << 8) | b[p + i];
        }
        p += width;
        if (size == 4 && starts_with(b, p, "webm")) return "video/webm";
        if (size == 8 && starts_with(b, p, "matroska")) return "video/x-matroska";
        return std::nullopt;
    }
    return std::nullopt;
}

struct Signature {
    std::size_t offset;
    // Made from sv literals, which count embedded zero bytes; a plain C string would end "II*\x00"
    // one byte early and make the icon signatures empty.
    std::string_view bytes;
    std::string_view type;
};

using namespace std::string_view_literals;

// Fixed signatures at fixed offsets; RIFF and FORM containers carry their kind at offset 8.
constexpr std::array kSignatures = {
    // documents
    Signature{0, "%PDF-"sv, "application/pdf"sv},
    Signature{0, "%!PS-Adobe-"sv, "application/postscript"sv},
    Signature{0, "{\\rtf"sv, "application/rtf"sv},
    // images
    Signature{0, "\x89PNG\r\n\x1A\n"sv, "image/png"sv},
    Signature{0, "\xFF\xD8\xFF"sv, "image/jpeg"sv},
    Signature{0, "GIF87a"sv, "image/gif"sv},
    Signature{0, "GIF89a"sv, "image/gif"sv},
    Signature{0, "\x00\x00\x01\x00"sv, "image/x-icon"sv},
    Signature{0, "\x00\x00\x02\x00"sv, "image/x-icon"sv},
    Signature{0, "BM"sv, "image/bmp"sv},
    Signature{0, "II*\x00"sv, "image/tiff"sv},
    Signature{0, "MM\x00*"sv, "image/tiff"sv},
    Signature{0, "\xFF\x0A"sv, "image/jxl"sv},
    Signature{0, "\x00\x00\x00\x0CJXL \x0D\x0A\x87\x0A"sv, "image/jxl"sv},
    // audio and video
    Signature{0, "ID3"sv, "audio/mpeg"sv},
    Signature{0, "OggS\x00"sv, "application/ogg"sv},
    Signature{0, "MThd\x00\x00\x00\x06"sv, "audio/midi"sv},
    Signature{0, "fLaC"sv, "audio/flac"sv},
    // archives
    Signature{0, "\x1F\x8B\x08"sv, "application/x-gzip"sv},
    Signature{0, "PK\x03\x04"sv, "application/zip"sv},
    Signature{0, "Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"sv},
    Signature{0, "Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"sv},
    Signature{0, "7z\xBC\xAF\x27\x1C"sv, "application/x-7z-compressed"sv},
    Signature{0, "BZh"sv, "application/x-bzip2"sv},
    Signature{0, "\xFD" "7zXZ\x00"sv, "application/x-xz"sv},
    Signature{0, "\x28\xB5\x2F\xFD"sv, "application/zstd"sv},
    Signature{257, "ustar"sv, "application/x-tar"sv},
};

std::optional<std::string_view> sniff_riff(Bytes b) {
    if (b.size() < 12) return std::nullopt;
    if (starts_with(b, 0, "RIFF")) {
        // Bytes 4 to 7 hold the container's size and are ignored. "WEBPVP" runs past the 12 bytes
        // checked above, but starts_with tests the length again.
        if (starts_with(b, 8, "WEBPVP")) return "image/webp";
        if (starts_with(b, 8, "WAVE")) return "audio/wave";
        if (starts_with(b, 8, "AVI ")) return "video/avi";
    }
    if (starts_with(b, 0, "FORM") && starts_with(b, 8, "AIFF")) return "audio/aiff";
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> bytes) {
    if (auto t = sniff_markup(bytes)) return t;
    if (auto t = sniff_riff(bytes)) return t;
    if (auto t = sniff_iso_media(bytes)) return t;
    if (auto t = sniff_ebml(bytes)) return t;
    for (const Signature& s : kSignatures)
        if (starts_with(bytes, s.offset, s.bytes)) return s.type;
    return std::nullopt;
}

// Takes what follows the last dot and compares it with letter case, so "a.JSON", "page." and a
// name without a dot all end as text/html.
std::string_view content_type_for_extension(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return "text/html";
    const std::string_view ext = path.substr(dot + 1);
    if (ext == "js" || ext == "mjs") return "text/javascript";
    if (ext == "css" || ext == "less" || ext == "sass" || ext == "styl") return "text/css";
    if (ext == "html") return "text/html";
    if (ext == "json") return "application/json";
    if (ext == "csv") return "text/csv";
    if (ext == "ico") return "image/vnd.microsoft.icon";
    if (ext == "mp4") return "video/mp4";
    if (ext == "rtf") return "application/rtf";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "txt") return "text/plain";
    if (ext == "bin") return "application/octet-stream";
    return "text/html";
}

std::string_view content_type(std::string_view path, std::span<const std::uint8_t> bytes) {
    // SVG goes by name alone, because its text often starts with "<?xml" and would be sniffed as
    // text/xml. For other paths the bytes outrank the name: "a.txt" starting with "%PDF-" is
    // application/pdf.
    if (!path.ends_with(".svg")) {
        if (auto sniffed = sniff_content_type(bytes)) return *sniffed;
    }
    return content_type_for_extension(path);
}

}  // namespace tabulexa::embedded
