// Reading the arguments of a plugin command; a failure is the text the page receives.
#pragma once

#include <cstdint>
#include <string>

#include "result/result.hpp"
#include "shell/ipc.hpp"

namespace plugins::args {

// The arguments object (an empty one when the call sent none).
inline tabulexa::Result<const shell::Json*> object(const shell::Invocation& inv) {
    // Static, so the pointer handed out for a call without arguments stays valid after the return;
    // otherwise the pointer is the one inv.json() gave.
    static const shell::Json empty = shell::Json::object();
    const shell::Json* j = inv.json();
    if (!j || j->is_null()) return &empty;
    if (!j->is_object()) return tabulexa::fail("invalid args for command " + inv.command + ": expected an object");
    return j;
}

// A member holding null counts as absent, so require reports {"path": null} as a missing argument,
// and callers need only one null check.
inline const shell::Json* find(const shell::Json& obj, const char* name) {
    auto it = obj.find(name);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

inline tabulexa::Result<const shell::Json*> require(const shell::Json& obj, const char* name) {
    auto* v = find(obj, name);
    if (!v) return tabulexa::fail(std::string("missing argument ") + name);
    return v;
}

inline tabulexa::Result<std::string> text(const shell::Json& obj, const char* name) {
    auto v = require(obj, name);
    if (!v) return v.error();
    if (!(*v)->is_string()) return tabulexa::fail(std::string("invalid argument ") + name + ": expected a string");
    return (*v)->get<std::string>();
}

inline tabulexa::Result<std::uint64_t> rid(const shell::Json& obj, const char* name = "rid") {
    auto found = require(obj, name);
    if (!found) return found.error();
    const shell::Json& v = **found;
    // The JSON value may hold its number as unsigned, signed or floating point, so all three are
    // accepted when not negative. A fraction is cut off: 3.0 and 3.7 both name resource 3, while
    // -1 falls through to the error.
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    if (v.is_number_float() && v.get<double>() >= 0) return static_cast<std::uint64_t>(v.get<double>());
    return tabulexa::fail(std::string("invalid argument ") + name + ": expected a resource id");
}

}  // namespace plugins::args
