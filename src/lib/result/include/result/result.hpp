// The outcome of every call that can fail: a value, or an error with the text a caller shows
// and, where there is one, the underlying cause. Errors are values; exceptions are caught where
// a library throws them and turned into one of these.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tabulexa {

struct Error {
    std::string message;  // the text a caller shows
    std::string cause;    // the underlying diagnostic, empty when there is none
};

// The value of a call that has nothing to return but can fail.
struct Unit {};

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
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

// The outcome of a call that returns nothing but can fail. (Not "Status": Xlib defines that
// name as a macro.)
using Outcome = Result<Unit>;

// An error with no cause, for the common case of one text.
inline Error fail(std::string message) { return Error{std::move(message), {}}; }

}  // namespace tabulexa
