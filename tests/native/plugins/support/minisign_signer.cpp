/*
 * Creates minisign keys and signatures with libsodium, so tests can sign data themselves.
 * generate() and from_secret_key_file() fill the key id and both keys; the other methods only read
 * them and write the minisign text forms, a comment line followed by base64.
 */
#include "minisign_signer.hpp"

#include <sodium.h>

#include <cstring>
#include <stdexcept>

#include "plugins/updater.hpp"
#include "text/base64.hpp"

namespace testing_support {

namespace {
// The explicit length keeps zero bytes, which are common in keys and hashes.
std::string bytes(const unsigned char* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }
}  // namespace

KeyPair KeyPair::generate() {
    // A repeated call returns 1, which is no error, so each entry point can do this on its own.
    if (sodium_init() < 0) throw std::runtime_error("libsodium");
    KeyPair k;
    crypto_sign_keypair(k.public_key.data(), k.secret_key.data());
    randombytes_buf(k.key_id.data(), k.key_id.size());
    return k;
}

std::string KeyPair::public_key_file() const {
    // The raw key is 42 bytes: 2 for the algorithm, 8 for the id and 32 for the key.
    std::string raw = "Ed" + bytes(key_id.data(), 8) + bytes(public_key.data(), 32);
    return "untrusted comment: minisign public key " + plugins::minisign::key_id_hex(key_id) + "\n" +
           plugins::base64_encode(raw) + "\n";
}

// The whole file, comment line included, is encoded once more, so a reader has to decode twice to
// reach the key.
std::string KeyPair::public_key_setting() const { return plugins::base64_encode(public_key_file()); }

std::string KeyPair::secret_key_file() const {
    // sig_alg, kdf_alg (none: not encrypted), chk_alg, salt, opslimit, memlimit, key id, key, checksum
    std::string raw = "Ed";
    raw += std::string(2, '\0');
    raw += "B2";
    raw += std::string(32 + 8 + 8, '\0');
    raw += bytes(key_id.data(), 8);
    raw += bytes(secret_key.data(), 64);
    // The checksum covers the algorithm, id and key, but not the fields between them.
    std::string chk_in = "Ed" + bytes(key_id.data(), 8) + bytes(secret_key.data(), 64);
    unsigned char chk[32];
    crypto_generichash(chk, sizeof chk, reinterpret_cast<const unsigned char*>(chk_in.data()), chk_in.size(), nullptr,
                       0);
    // This brings the total to 158 bytes (6 + 48 + 8 + 64 + 32), the size from_secret_key_file()
    // insists on.
    raw += bytes(chk, 32);
    return "untrusted comment: minisign secret key (unencrypted)\n" + plugins::base64_encode(raw) + "\n";
}

KeyPair KeyPair::from_secret_key_file(std::string_view text) {
    auto nl = text.find('\n');
    if (nl == std::string_view::npos) throw std::runtime_error("not a minisign secret key file");
    auto rest = text.substr(nl + 1);
    // Text that does not decode becomes an empty string and is rejected by the size check.
    std::string raw = tabulexa::text::base64_decode(rest.substr(0, rest.find('\n'))).value_or("");
    if (raw.size() != 158 || raw.substr(0, 2) != "Ed" || raw.substr(2, 2) != std::string(2, '\0'))
        throw std::runtime_error("not an unencrypted minisign secret key");
    if (sodium_init() < 0) throw std::runtime_error("libsodium");
    KeyPair k;
    // The id follows 6 bytes of algorithm names and 48 of salt and limits, hence 54; the key
    // starts 8 bytes later.
    std::memcpy(k.key_id.data(), raw.data() + 54, 8);
    std::memcpy(k.secret_key.data(), raw.data() + 62, 64);
    crypto_sign_ed25519_sk_to_pk(k.public_key.data(), k.secret_key.data());
    return k;
}

std::string KeyPair::sign(std::string_view data, std::string_view trusted_comment, bool legacy) const {
    if (sodium_init() < 0) throw std::runtime_error("libsodium");
    unsigned char sig[64];
    // The legacy form signs the data itself and is marked "Ed"; the other signs a 64-byte hash of
    // it and is marked "ED". Mark and method must match, or verification fails.
    if (legacy) {
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                             secret_key.data());
    } else {
        unsigned char hash[64];
        crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           nullptr, 0);
        crypto_sign_detached(sig, nullptr, hash, sizeof hash, secret_key.data());
    }
    std::string sig_line = std::string("E") + (legacy ? "d" : "D") + bytes(key_id.data(), 8) + bytes(sig, 64);
    // The second signature covers the first one plus the trusted comment, so changing that comment
    // alone also breaks verification.
    std::string global_in = bytes(sig, 64) + std::string(trusted_comment);
    unsigned char global[64];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_in.data()), global_in.size(),
                         secret_key.data());
    return "untrusted comment: signature from tabulexa secret key\n" + plugins::base64_encode(sig_line) +
           "\ntrusted comment: " + std::string(trusted_comment) + "\n" + plugins::base64_encode(bytes(global, 64)) +
           "\n";
}

}  // namespace testing_support
