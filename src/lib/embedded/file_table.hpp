// The constant file table that the build generates from the front end's output folder.
// Plain aggregates only: a generated table is constant-initialised and never touched at start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tabulexa::embedded {

struct FileEntry {
    std::string_view path;      // "/index.html", "/assets/index-x.js"; unique, byte-wise compared
    const char* stored;         // Brotli stream
    std::size_t stored_size;
    std::size_t original_size;  // decompressed size, as recorded by the generator
};

struct FileTable {
    const FileEntry* entries;
    std::size_t count;
    // Open-addressing index over the paths: slot = entry index + 1, 0 = empty; size mask + 1
    // is a power of two; probing is linear from fnv1a(path) & mask.
    const unsigned* slots;
    std::size_t mask;
    // "'sha256-<base64>'" for every ".js" file, ordered by the upper-cased path.
    const std::string_view* script_hashes;
    std::size_t script_hash_count;
};

// The hash the generator places paths with (FNV-1a, 32 bits, over the path's bytes).
constexpr std::uint32_t fnv1a(std::string_view bytes) {
    std::uint32_t h = 0x811c9dc5u;
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x01000193u;
    }
    return h;
}

// The row whose path equals `path` exactly, or nullptr.
constexpr const FileEntry* find_entry(const FileTable& table, std::string_view path) {
    if (table.count == 0) return nullptr;
    std::size_t at = fnv1a(path) & table.mask;
    for (std::size_t probes = 0; probes <= table.mask; ++probes) {
        const unsigned slot = table.slots[at];
        if (slot == 0) return nullptr;
        const FileEntry& entry = table.entries[slot - 1];
        if (entry.path == path) return &entry;
        at = (at + 1) & table.mask;
    }
    return nullptr;
}

}  // namespace tabulexa::embedded

// The application's own table, linked from the generated code (library tabulexa_assets).
const tabulexa::embedded::FileTable& tabulexa_generated_file_table();
