/*
 * Copies ASCII bytes and valid sequences as they stand and moves on by the length from utf8_step,
 * which is at least 1 even for a bad byte, so the loop ends.
 */
#include "text/utf8.hpp"

namespace tabulexa::text {

std::string utf8_lossy(std::string_view in) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    // A guess only: a replacement takes three bytes, so ill-formed input can outgrow it.
    out.reserve(in.size());
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    std::size_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            out.push_back(in[i]);
            ++i;
            continue;
        }
        const Utf8Step step = utf8_step(s, n, i);
        if (step.valid) {
            out.append(in.substr(i, step.length));
        } else {
            out += kReplacement;
        }
        i += step.length;
    }
    return out;
}

}  // namespace tabulexa::text
