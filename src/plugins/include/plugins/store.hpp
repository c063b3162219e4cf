// The persistent key-value store the pages use: one JSON record per file, shared by all windows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "result/result.hpp"
#include "shell/app.hpp"

namespace plugins {

using Json = nlohmann::json;

// The application's local data directory: $XDG_DATA_HOME (or ~/.local/share) / identifier; an
// error when neither is set.
tabulexa::Result<std::filesystem::path> app_local_data_dir(const std::string& identifier);

// True when `path` is not below `root`, or when one of its parts below `root` (the last
// included) is a symbolic link.
bool has_link_below(const std::filesystem::path& root, const std::filesystem::path& path);

// Removes the temporary files that saves of `path` killed midway left beside it (those of
// processes that no longer run).
void remove_stale_temporaries(const std::filesystem::path& path);

// Writes `bytes` to `path` through a temporary file in the same directory and a rename, so
// readers see either the old or the new content.
tabulexa::Outcome write_file_atomic(const std::filesystem::path& path, const std::string& bytes, unsigned mode = 0600);

// One store file. Every operation is thread-safe; the record lives in memory between a
// load and a save. A failure's message is the text the page receives.
class KvStore {
public:
    // With a `root`, every read and write first checks that no symbolic link lies between
    // the root and the file (the file included).
    KvStore(std::filesystem::path path, Json defaults, std::filesystem::path root = {});

    const std::filesystem::path& path() const { return path_; }

    // Reads the file (a missing file gives the defaults). A file that is not one JSON
    // object fails and leaves both the file and the record in memory unchanged.
    tabulexa::Outcome reload();
    tabulexa::Outcome save();

    void set(const std::string& key, Json value);
    // The value and whether the key exists.
    std::pair<Json, bool> get(const std::string& key) const;
    bool has(const std::string& key) const;
    bool erase(const std::string& key);
    void clear();
    void reset();
    std::vector<std::string> keys() const;
    Json values() const;
    Json entries() const;
    std::size_t length() const;

private:
    tabulexa::Outcome check_path() const;

    std::filesystem::path path_;
    std::filesystem::path root_;
    Json defaults_;
    mutable std::mutex mutex_;
    std::mutex save_mutex_;
    Json record_ = Json::object();
};

// Stores of the process by resource id; one store per normalised path.
class StoreRegistry {
public:
    explicit StoreRegistry(std::filesystem::path base_dir);

    // Resolves a page's path against the base directory; an error when it leaves it, lexically
    // or through a symbolic link.
    tabulexa::Result<std::filesystem::path> resolve(const std::string& path) const;
    // Loads (first time, after removing stale temporary files) or returns the store of `path`
    // with its rid.
    tabulexa::Result<std::pair<std::uint64_t, std::shared_ptr<KvStore>>> load(const std::string& path,
                                                                               const Json& defaults);
    // Rid of an already loaded store, if any.
    tabulexa::Result<std::optional<std::uint64_t>> find(const std::string& path) const;
    tabulexa::Result<std::shared_ptr<KvStore>> get(std::uint64_t rid) const;  // an error for an unknown rid

private:
    std::filesystem::path base_;
    mutable std::mutex mutex_;
    std::uint64_t next_rid_ = 1;
    std::map<std::uint64_t, std::shared_ptr<KvStore>> by_rid_;
    std::map<std::string, std::uint64_t> by_path_;
};

shell::Plugin store_plugin();

}  // namespace plugins
