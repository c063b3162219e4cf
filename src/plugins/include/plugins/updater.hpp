// The application updater: update check, signed package download, atomic install.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"

namespace plugins {

std::string base64_encode(std::string_view bytes);

namespace minisign {

struct PublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

// Accepts the key as configured (base64 of the two-line public-key file), the file's text
// itself, or its key line alone.
tabulexa::Result<PublicKey> parse_public_key(std::string_view text);
// The key id as minisign prints it (16 upper-case hex digits).
std::string key_id_hex(const std::array<unsigned char, 8>& id);
// Verifies `data` against a signature file (its text, or the base64 of it): the key id,
// the signature (plain or pre-hashed with BLAKE2b-512) and the trusted comment's global
// signature. Returns the trusted comment, or an error naming what failed.
tabulexa::Result<std::string> verify(const PublicKey& key, std::string_view signature, std::string_view data);

// The version a trusted comment names ("version:0.9.0" among its blank-separated fields); an
// error when it names none.
tabulexa::Result<std::string> signed_version(std::string_view trusted_comment);

}  // namespace minisign

using Headers = std::vector<std::pair<std::string, std::string>>;

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string pubkey;
    std::string current_version;
    std::string target = "linux";
    std::string arch;  // processor architecture as uname reports it ("x86_64")
    long check_timeout_seconds = 15;                   // of one update check (API_TIMEOUT_SECONDS)
    std::uint64_t max_reply_bytes = std::uint64_t{64} << 20;  // of the check's reply (API_MAX_BODY_MIB)
};

// Reads the "updater" object of the plugin settings; an error when it is unusable.
tabulexa::Result<UpdaterConfig> updater_config(const nlohmann::ordered_json& plugin_config,
                                               const std::string& current_version);

// Fills "{{target}}", "{{arch}}" and "{{current_version}}", as written and percent-encoded.
std::string fill_endpoint(std::string url, const UpdaterConfig& config);

// <0, 0, >0 as a is older than, equal to or newer than b (semantic versions; a leading "v" and
// a missing minor or patch number are accepted); an error "invalid version ..." on anything else.
tabulexa::Result<int> compare_versions(std::string_view a, std::string_view b);

struct UpdateInfo {
    std::string current_version;
    std::string version;
    nlohmann::json date;  // text or null
    nlohmann::json body;  // text or null
    nlohmann::json raw;
    std::string url;        // package of this platform
    std::string signature;  // its minisign signature (base64 of the signature file)
};

// Asks the endpoints in turn; nothing when no newer version is offered. An error, also when
// `cancel` turns true meanwhile.
tabulexa::Result<std::optional<UpdateInfo>> check_for_update(const UpdaterConfig& config, const Headers& headers,
                                                             const std::atomic<bool>* cancel = nullptr);

struct DownloadEvents {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    // The bytes received since the last call; at most a few calls a second.
    std::function<void(std::size_t chunk_length)> progress;
    std::function<void()> finished;
};

// A downloaded package whose signature checked out, in its file; the file goes with it.
class VerifiedPackage {
public:
    VerifiedPackage(std::filesystem::path file, std::string version);
    ~VerifiedPackage();
    VerifiedPackage(const VerifiedPackage&) = delete;
    VerifiedPackage& operator=(const VerifiedPackage&) = delete;
    const std::filesystem::path& file() const { return file_; }
    const std::string& version() const { return version_; }  // as signed

private:
    std::filesystem::path file_;
    std::string version_;
};

// Downloads the package into a new file in `staging_dir` and verifies it there against the
// configured key; the version its trusted comment names must be newer than the running one.
// An error (a short transfer, a bad signature, another key, an old version, a cancel) leaves
// no file.
tabulexa::Result<std::unique_ptr<VerifiedPackage>> download_package(const UpdateInfo& update,
                                                                    const UpdaterConfig& config,
                                                                    const Headers& headers,
                                                                    const DownloadEvents& events,
                                                                    const std::filesystem::path& staging_dir,
                                                                    const std::atomic<bool>* cancel = nullptr);

// Where an installation lives: the program file and the data prefix that holds
// share/applications and share/icons/hicolor.
struct InstallTarget {
    std::filesystem::path program;
    std::filesystem::path data_dir;
    std::string identifier;
};

// The target of the running program: <prefix>/bin/<name> gives <prefix>/share; a program
// elsewhere keeps its path and uses the XDG data directory for the desktop entry and icons.
// An error when the data directory cannot be resolved.
tabulexa::Result<InstallTarget> install_target_for(const std::filesystem::path& program, const std::string& identifier);

// Installs a verified package (a tar archive, see docs/updates.md): every file is staged
// next to its destination, then renamed into place, the program last. Fails before anything
// is replaced when the package is malformed.
tabulexa::Outcome install_package(std::string_view package, const InstallTarget& target);
tabulexa::Outcome install_package(const VerifiedPackage& package, const InstallTarget& target);

// The program file that /proc/self/exe (or another process's exe link) names, without the
// " (deleted)" the kernel adds once that file has been replaced. An error when it cannot be read.
tabulexa::Result<std::filesystem::path> running_program_path(const std::filesystem::path& exe_link = "/proc/self/exe");

shell::Plugin updater_plugin();

}  // namespace plugins
