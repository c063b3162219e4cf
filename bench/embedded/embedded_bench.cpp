// Embedded `get` of the largest asset against a bare Brotli decode of the same stored bytes.
// Prints the medians and the ratios (expected close to 1); asserts nothing. Argument: rounds.
#include <brotli/decode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "lib/embedded/embedded_files.hpp"

namespace {

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const tabulexa::embedded::EmbeddedFiles files(tabulexa_generated_file_table());
    const tabulexa::embedded::FileEntry* largest = nullptr;
    for (std::size_t i = 0; i < files.table().count; ++i) {
        const auto& e = files.table().entries[i];
        if (!largest || e.original_size > largest->original_size) largest = &e;
    }
    if (!largest) {
        std::fprintf(stderr, "the embedded table is empty\n");
        return 1;
    }
    const auto* in = reinterpret_cast<const std::uint8_t*>(largest->stored);
    std::vector<std::uint8_t> out(largest->original_size);
    std::size_t checksum = 0;

    // Rounds interleaved so that machine load hits every variant alike.
    std::vector<double> bare_fresh, bare_reused, get, grown;
    auto time_us = [](auto&& f) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    };
    const std::span<const std::uint8_t> stored(in, largest->stored_size);
    for (int i = 0; i < rounds; ++i) {
        bare_fresh.push_back(time_us([&] {
            std::vector<std::uint8_t> block(largest->original_size);
            std::size_t size = block.size();
            if (BrotliDecoderDecompress(largest->stored_size, in, &size, block.data()) != BROTLI_DECODER_RESULT_SUCCESS)
                std::abort();
            checksum += size;
        }));
        bare_reused.push_back(time_us([&] {
            std::size_t size = out.size();
            if (BrotliDecoderDecompress(largest->stored_size, in, &size, out.data()) != BROTLI_DECODER_RESULT_SUCCESS)
                std::abort();
            checksum += size;
        }));
        get.push_back(time_us([&] {
            auto bytes = files.get(largest->path);
            if (!bytes) std::abort();
            checksum += bytes->size();
        }));
        grown.push_back(time_us([&] {
            auto bytes = tabulexa::embedded::brotli_decompress(stored);  // no size hint: grows from stored size
            if (!bytes) std::abort();
            checksum += bytes->size();
        }));
    }
    const double fresh = median(bare_fresh), reused = median(bare_reused), ours = median(get), grow = median(grown);
    std::printf("largest asset: %.*s (%zu bytes stored, %zu bytes)\n", static_cast<int>(largest->path.size()),
                largest->path.data(), largest->stored_size, largest->original_size);
    std::printf("medians of %d rounds:\n", rounds);
    std::printf("  bare decode into a new block:       %10.1f us\n", fresh);
    std::printf("  bare decode into a reused buffer:   %10.1f us\n", reused);
    std::printf("  EmbeddedFiles::get:                 %10.1f us\n", ours);
    std::printf("  decode growing from the stored size:%10.1f us\n", grow);
    std::printf("ratio get / bare (new block):         %10.3f\n", ours / fresh);
    std::printf("ratio get / bare (reused buffer):     %10.3f\n", ours / reused);
    return checksum == 0;
}
