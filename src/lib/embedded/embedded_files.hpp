// The holder of the embedded front-end files: exact-match lookup, decompression per request,
// and the script hashes a content security policy would need.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/embedded/file_table.hpp"

namespace tabulexa::embedded {

struct ScriptHash {
    enum class Kind { Script, Style };
    Kind kind = Kind::Script;
    std::string_view value;  // "'sha256-<44 base64 characters>'"
};

// What the shell asks of a source of embedded files.
class AssetSource {
public:
    virtual ~AssetSource() = default;
    // Decompressed content of the row whose path equals `key`; nothing when no row has that
    // path or its stored bytes do not decompress. A new block on every call.
    virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
    // Every row as (path, stored bytes), without decompressing.
    virtual void iterate(const std::function<void(std::string_view path, std::span<const std::uint8_t> stored)>& fn) const = 0;
    // The script-hash list, then the hashes the per-page map holds for `page_key`.
    virtual std::vector<ScriptHash> script_hashes(std::string_view page_key) const = 0;
    // Called once while the application is set up.
    virtual void setup() = 0;
};

class EmbeddedFiles final : public AssetSource {
public:
    using PageHashes = std::map<std::string, std::vector<ScriptHash>, std::less<>>;

    explicit EmbeddedFiles(const FileTable& table, PageHashes per_page = {})
        : table_(&table), per_page_(std::move(per_page)) {}

    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
    void iterate(const std::function<void(std::string_view, std::span<const std::uint8_t>)>& fn) const override;
    std::vector<ScriptHash> script_hashes(std::string_view page_key) const override;
    void setup() override {}

    std::size_t size() const { return table_->count; }
    const FileTable& table() const { return *table_; }

private:
    const FileTable* table_;
    PageHashes per_page_;
};

// Decodes one Brotli stream into a block that starts at the larger of the stored size and
// `size_hint` (the size the generator recorded) and grows without limit; nothing when the
// stream is malformed, truncated or followed by garbage. A stream that runs out of output
// space mid-way decodes several times slower, hence the hint.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored,
                                                           std::size_t size_hint = 0);

}  // namespace tabulexa::embedded
