// The outcome of parsing a text: a value, or the text of what went wrong.
#pragma once

#include <optional>
#include <string>

namespace tabulexa::text {

template <class T>
struct Parsed {
    std::optional<T> value;
    std::string error;
    explicit operator bool() const { return value.has_value(); }
};

}  // namespace tabulexa::text
