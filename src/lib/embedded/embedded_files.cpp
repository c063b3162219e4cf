/*
 * Finds rows in a constant file table and decodes the Brotli stream of the row it finds into a new
 * vector on every request; nothing is cached. A lookup passes the size recorded in the row on to
 * the decoder as its first guess for the output block, while iteration hands out the stored bytes
 * undecoded. The script hashes join the table's list with the per-page map given at construction.
 */
#include "lib/embedded/embedded_files.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace tabulexa::embedded {

namespace {

std::span<const std::uint8_t> stored_bytes(const FileEntry& entry) {
    return {reinterpret_cast<const std::uint8_t*>(entry.stored), entry.stored_size};
}

struct DecoderDeleter {
    void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored,
                                                           std::size_t size_hint) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;

    std::vector<std::uint8_t> out;
    // At least 1, because doubling a size of 0 would never make room. A 300-byte stream with a
    // hint of 1000 starts at 1000, then grows to 2000 and 4000 if needed.
    out.resize(std::max<std::size_t>({stored.size(), size_hint, 1}));
    std::size_t produced = 0;
    const std::uint8_t* next_in = stored.data();
    std::size_t avail_in = stored.size();
    for (;;) {
        // Worked out anew in each round, as the resize below may move the block. The input pointer
        // and count carry over instead, advanced by the decoder.
        std::uint8_t* next_out = out.data() + produced;
        std::size_t avail_out = out.size() - produced;
        const BrotliDecoderResult result =
            BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        produced = out.size() - avail_out;
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                if (avail_in != 0) return std::nullopt;  // bytes after the end of the stream
                // Cuts off the unused tail, so the size returned is the decoded size even when the
                // hint was too large.
                out.resize(produced);
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                out.resize(out.size() * 2);
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // all input given: truncated stream
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return std::nullopt;
        }
    }
}

std::optional<std::vector<std::uint8_t>> EmbeddedFiles::get(std::string_view key) const {
    const FileEntry* entry = find_entry(*table_, key);
    if (entry == nullptr) return std::nullopt;
    return brotli_decompress(stored_bytes(*entry), entry->original_size);
}

void EmbeddedFiles::iterate(const std::function<void(std::string_view, std::span<const std::uint8_t>)>& fn) const {
    for (std::size_t i = 0; i < table_->count; ++i) fn(table_->entries[i].path, stored_bytes(table_->entries[i]));
}

std::vector<ScriptHash> EmbeddedFiles::script_hashes(std::string_view page_key) const {
    std::vector<ScriptHash> out;
    out.reserve(table_->script_hash_count);
    // The entries are views, so the strings behind the table must outlive the result.
    for (std::size_t i = 0; i < table_->script_hash_count; ++i)
        out.push_back({ScriptHash::Kind::Script, table_->script_hashes[i]});
    if (auto it = per_page_.find(page_key); it != per_page_.end())
        out.insert(out.end(), it->second.begin(), it->second.end());
    return out;
}

}  // namespace tabulexa::embedded
