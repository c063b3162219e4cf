#include "protocol.hpp"

namespace plugins::single_instance {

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

std::string utf8_lossy(std::string_view in) {
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(in.size());
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    std::size_t n = in.size(), i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        // Consume the longest valid prefix; a broken sequence yields one replacement.
        std::size_t j = 1;
        bool ok = true;
        for (; j <= need; ++j) {
            if (i + j >= n) {
                ok = false;
                break;
            }
            unsigned char b = s[i + j];
            unsigned char l = j == 1 ? lo : 0x80, h = j == 1 ? hi : 0xBF;
            if (b < l || b > h) {
                ok = false;
                break;
            }
        }
        if (ok) {
            out.append(in.substr(i, need + 1));
            i += need + 1;
        } else {
            out += kReplacement;
            i += j;
        }
    }
    return out;
}

Handover decode_payload(std::string_view bytes) {
    auto nul = bytes.find('\0');
    if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
    std::string text = utf8_lossy(bytes);
    Handover h;
    std::size_t start = 0;
    bool first = true;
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
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

static std::uint32_t get_u32(std::string_view s) {
    std::uint32_t v = 0;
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

std::optional<Frame> parse_frame(std::string_view buffer, std::size_t* consumed, bool* bad) {
    *bad = false;
    if (buffer.size() < 8) return std::nullopt;
    std::uint32_t len = get_u32(buffer.substr(4, 4));
    if (len > kMaxPayload) {
        *bad = true;
        return std::nullopt;
    }
    if (buffer.size() < 8 + static_cast<std::size_t>(len)) return std::nullopt;
    Frame f;
    f.tag = get_u32(buffer.substr(0, 4));
    f.payload = std::string(buffer.substr(8, len));
    *consumed = 8 + static_cast<std::size_t>(len);
    return f;
}

Endpoint endpoint_for(std::string_view runtime_dir, std::string_view identifier) {
    std::string base(runtime_dir);
    if (!base.empty() && base.back() != '/') base += '/';
    base.append(identifier);
    base += "-sim";
    return {base, base + ".lock"};
}

}  // namespace plugins::single_instance
