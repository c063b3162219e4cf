// A value or an error chain (outermost text first, then its cause).
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tabulexa::odbc {

struct Error {
    std::string message;  // the text a caller shows
    std::string cause;    // the underlying diagnostic, empty when there is none
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const T& value() const& { return std::get<0>(v_); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

struct Unit {};

}  // namespace tabulexa::odbc
