/*
 * Converts a hand-over to bytes and back without keeping state. The sender joins directory and
 * arguments with encode_payload and wraps them with encode_frame; the receiver calls parse_frame
 * on its growing buffer, then decode_payload on the finished frame's payload.
 */
#include "protocol.hpp"

#include "text/utf8.hpp"

namespace plugins::single_instance {

// Directory "/a" with arguments "p" and "x" becomes "/a|p|x" plus a closing zero byte.
std::string encode_payload(std::string_view cwd, const std::vector<std::string>& args) {
    std::string out(cwd);
    out += '|';
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) out += '|';
        out += args[i];
    }
    out += '\0';
    return out;
}

Handover decode_payload(std::string_view bytes) {
    auto nul = bytes.find('\0');
    if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
    std::string text = tabulexa::text::utf8_lossy(bytes);
    Handover h;
    std::size_t start = 0;
    bool first = true;
    // The first piece is the directory, even when empty; empty input therefore gives no arguments.
    while (true) {
        auto bar = text.find('|', start);
        std::string piece = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (first) {
            h.cwd = std::move(piece);
            first = false;
        } else {
            h.args.push_back(std::move(piece));
        }
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return h;
}

static void put_u32(std::string& out, std::uint32_t v) {
    // Low byte first, whatever the host's byte order: 258 is written as 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

static std::uint32_t get_u32(std::string_view s) {
    std::uint32_t v = 0;
    // Without the unsigned char step, a byte above 127 could sign-extend and set the higher bits.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])) << (8 * i);
    return v;
}

std::string encode_frame(std::uint32_t tag, std::string_view payload) {
    std::string out;
    put_u32(out, tag);
    put_u32(out, static_cast<std::uint32_t>(payload.size()));
    out.append(payload);
    return out;
}

tabulexa::Result<std::optional<Frame>> parse_frame(std::string_view buffer) {
    if (buffer.size() < 8) return std::optional<Frame>();
    std::uint32_t len = get_u32(buffer.substr(4, 4));
    // Checked before waiting for the payload, so an oversized announcement fails as soon as the 8
    // header bytes are in.
    if (len > kMaxPayload)
        return tabulexa::fail("hand-over frame of " + std::to_string(len) + " bytes, above the limit of " +
                              std::to_string(kMaxPayload));
    if (buffer.size() < 8 + static_cast<std::size_t>(len)) return std::optional<Frame>();
    Frame f;
    f.tag = get_u32(buffer.substr(0, 4));
    f.payload = std::string(buffer.substr(8, len));
    // Header included: a 5-byte payload gives 13, and bytes beyond that are ignored here.
    f.length = 8 + static_cast<std::size_t>(len);
    return std::optional<Frame>(std::move(f));
}

Endpoint endpoint_for(std::string_view runtime_dir, std::string_view identifier) {
    std::string base(runtime_dir);
    if (!base.empty() && base.back() != '/') base += '/';
    base.append(identifier);
    base += "-sim";
    return {base, base + ".lock"};
}

}  // namespace plugins::single_instance
