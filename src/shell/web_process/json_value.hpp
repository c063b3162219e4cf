// The page's value of a JSON reply body, made in the web process from the text in place. A large
// array is parsed a run of elements at a time, so that its text can be given back behind the
// parser and the text and its value are not both held whole.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include <jsc/jsc.h>

namespace shell::web_process {

// Elements of an array are parsed about this many bytes of text at a time.
inline constexpr std::size_t kRunBytes = std::size_t{1} << 20;

// The value of `text` (which a NUL follows: text.data()[text.size()] == '\0') as JSON.parse would
// make it, as a new reference; null when it is not one JSON text, a NUL in it included.
// `parsed(offset)` is told, after each run of an array, that the text below `offset` is no longer
// read.
JSCValue* json_value_of(JSCContext* context, std::string_view text, const std::function<void(std::size_t)>& parsed,
                        std::size_t run_bytes = kRunBytes);

}  // namespace shell::web_process
