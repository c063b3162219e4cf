// minisign public keys and signatures (Ed25519, libsodium).
#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "plugins/updater.hpp"
#include "text/base64.hpp"
#include "text/trim.hpp"

namespace plugins {

namespace {

// The index into this string is the six-bit value that the character encodes.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

using tabulexa::text::trim;

// The results are views into text, so the text must outlive them. A carriage return before the
// newline is dropped, and blank lines at the end are removed so that the callers' exact line
// counts hold with extra trailing newlines.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    while (!out.empty() && trim(out.back()).empty()) out.pop_back();
    return out;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// sodium_init may be called repeatedly; it returns 1, not an error, when the library is already
// set up.
tabulexa::Outcome ensure_sodium() {
    if (sodium_init() < 0) return tabulexa::fail("cannot initialise libsodium");
    return tabulexa::Unit{};
}

// A signature file's text: as given, or decoded from base64 when it is not text yet.
std::string as_text(std::string_view given, std::string_view first_line_prefix) {
    auto t = trim(given);
    if (starts_with(t, first_line_prefix)) return std::string(t);
    auto decoded = tabulexa::text::base64_decode(t);
    // Decoded bytes are used only if they begin with the expected prefix. Otherwise the trimmed
    // input is returned unchanged, which lets parse_public_key accept a bare key line, itself
    // valid base64.
    if (decoded && starts_with(*decoded, first_line_prefix)) return std::move(*decoded);
    return std::string(t);
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    // Four characters for each started group of three bytes: 5 bytes give (5 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes remain. The missing low bits are zero and "=" fills the group to four
    // characters, so the single byte "M" becomes "TQ==".
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

namespace minisign {

std::string key_id_hex(const std::array<unsigned char, 8>& id) {
    std::uint64_t v = 0;
    // The id is stored with its lowest byte first, so the loop starts at the last byte: 01 02 03
    // 04 05 06 07 08 is shown as 0807060504030201.
    for (int i = 7; i >= 0; --i) v = (v << 8) | id[static_cast<std::size_t>(i)];
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(v));
    return buf;
}

tabulexa::Result<PublicKey> parse_public_key(std::string_view text) {
    std::string file = as_text(text, "untrusted comment:");
    auto lines = lines_of(file);
    std::string_view key_line;
    if (starts_with(file, "untrusted comment:")) {
        if (lines.size() != 2) return tabulexa::fail("invalid update public key: expected two lines");
        key_line = trim(lines[1]);
    } else {
        key_line = trim(file);  // the bare key line
    }
    auto decoded = tabulexa::text::base64_decode(key_line);
    if (!decoded) return tabulexa::fail("invalid update public key: not a minisign public key");
    const std::string& raw = *decoded;
    // The decoded key has a fixed layout: 2 bytes of algorithm, 8 of key id and 32 of Ed25519 key,
    // 42 in all. Checking the size first makes the two copies below stay in bounds.
    if (raw.size() != 42 || raw[0] != 'E' || raw[1] != 'd')
        return tabulexa::fail("invalid update public key: not a minisign Ed25519 public key");
    PublicKey key;
    std::memcpy(key.key_id.data(), raw.data() + 2, 8);
    std::memcpy(key.key.data(), raw.data() + 10, 32);
    return key;
}

// Returns the trusted comment, and only after both signatures hold: one over the data, one over
// the first signature together with that comment. Callers may therefore rely on the comment's text
// as signed by the same key.
tabulexa::Result<std::string> verify(const PublicKey& key, std::string_view signature, std::string_view data) {
    if (auto ready = ensure_sodium(); !ready) return ready.error();
    std::string file = as_text(signature, "untrusted comment:");
    auto lines = lines_of(file);
    // The four lines are the untrusted comment, the signature, the trusted comment and the global
    // signature. The untrusted comment is covered by neither check, so nothing is taken from it.
    if (lines.size() != 4 || !starts_with(lines[0], "untrusted comment:") ||
        !starts_with(lines[2], "trusted comment: "))
        return tabulexa::fail("signature verification failed: the signature is not in minisign format");
    auto sig_decoded = tabulexa::text::base64_decode(lines[1]);
    auto global_decoded = tabulexa::text::base64_decode(lines[3]);
    if (!sig_decoded || !global_decoded)
        return tabulexa::fail("signature verification failed: the signature is not in minisign format");
    const std::string& sig = *sig_decoded;
    const std::string& global = *global_decoded;
    // The signature is 2 bytes of algorithm, 8 of key id and 64 of Ed25519 signature, 74 together;
    // the offsets below depend on this.
    if (sig.size() != 74 || global.size() != crypto_sign_BYTES || sig[0] != 'E' || (sig[1] != 'd' && sig[1] != 'D'))
        return tabulexa::fail("signature verification failed: unsupported signature algorithm");
    std::array<unsigned char, 8> id{};
    std::memcpy(id.data(), sig.data() + 2, 8);
    // The id only selects a clearer message for a package signed with a different key; the proof
    // is the signature check that follows.
    if (id != key.key_id)
        return tabulexa::fail("signature verification failed: the package was signed with another key (key id " +
                                 key_id_hex(id) + ", expected " + key_id_hex(key.key_id) + ")");
    const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig.data() + 10);
    int rc;
    // With "D" the signature covers the 64-byte BLAKE2b hash of the data; with "d" it covers the
    // data itself.
    if (sig[1] == 'D') {
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           nullptr, 0);
        rc = crypto_sign_verify_detached(sig_bytes, hash, sizeof hash, key.key.data());
    } else {
        rc = crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                         key.key.data());
    }
    if (rc != 0) return tabulexa::fail("signature verification failed: the package does not match its signature");
    std::string trusted(lines[2].substr(std::strlen("trusted comment: ")));
    // The global signature covers the 64 raw signature bytes followed by the comment without its
    // "trusted comment: " prefix. This ties the comment to this package, so one from another
    // signature does not pass.
    std::string signed_comment(sig.data() + 10, 64);
    signed_comment += trusted;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global.data()),
                                    reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                    signed_comment.size(), key.key.data()) != 0)
        return tabulexa::fail("signature verification failed: the trusted comment does not match its signature");
    return trusted;
}

// Splits the comment at spaces and tabs and takes the first field with a non-empty value:
// "timestamp:1 version:1.4.0" gives "1.4.0". A bare "version:" is passed over, and a comment
// without a usable field is an error rather than an empty version.
tabulexa::Result<std::string> signed_version(std::string_view trusted_comment) {
    constexpr std::string_view kField = "version:";
    std::size_t pos = 0;
    while (pos < trusted_comment.size()) {
        const auto start = trusted_comment.find_first_not_of(" \t", pos);
        if (start == std::string_view::npos) break;
        auto end = trusted_comment.find_first_of(" \t", start);
        if (end == std::string_view::npos) end = trusted_comment.size();
        const auto field = trusted_comment.substr(start, end - start);
        if (field.substr(0, kField.size()) == kField && field.size() > kField.size())
            return std::string(field.substr(kField.size()));
        pos = end;
    }
    return tabulexa::fail("update refused: the package's signed comment names no version (\"version:X\")");
}

}  // namespace minisign
}  // namespace plugins
