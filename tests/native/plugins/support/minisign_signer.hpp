// Making minisign key pairs and signatures (for tests and the release signing tool).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace testing_support {

struct KeyPair {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> public_key{};
    std::array<unsigned char, 64> secret_key{};

    static KeyPair generate();
    // The public-key file: comment line and key line, each ended by a line feed.
    std::string public_key_file() const;
    // The configured form: base64 of the public-key file.
    std::string public_key_setting() const;
    // An unencrypted minisign secret-key file, and back.
    std::string secret_key_file() const;
    static KeyPair from_secret_key_file(std::string_view text);

    // The signature file of `data` (pre-hashed with BLAKE2b-512 unless `legacy`); the updater
    // installs the version the trusted comment names.
    std::string sign(std::string_view data, std::string_view trusted_comment = "timestamp:0\tfile:package\tversion:0.9.0",
                     bool legacy = false) const;
};

}  // namespace testing_support
