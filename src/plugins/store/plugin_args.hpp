// Reading the arguments of a plugin command; failures throw std::runtime_error.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "shell/ipc.hpp"

namespace plugins::args {

inline const shell::Json& object(const shell::Invocation& inv) {
    static const shell::Json empty = shell::Json::object();
    const shell::Json* j = inv.json();
    if (!j || j->is_null()) return empty;
    if (!j->is_object()) throw std::runtime_error("invalid args for command " + inv.command + ": expected an object");
    return *j;
}

inline const shell::Json* find(const shell::Json& obj, const char* name) {
    auto it = obj.find(name);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

inline const shell::Json& require(const shell::Json& obj, const char* name) {
    auto* v = find(obj, name);
    if (!v) throw std::runtime_error(std::string("missing argument ") + name);
    return *v;
}

inline std::string text(const shell::Json& obj, const char* name) {
    const auto& v = require(obj, name);
    if (!v.is_string()) throw std::runtime_error(std::string("invalid argument ") + name + ": expected a string");
    return v.get<std::string>();
}

inline std::uint64_t rid(const shell::Json& obj, const char* name = "rid") {
    const auto& v = require(obj, name);
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    if (v.is_number_float() && v.get<double>() >= 0) return static_cast<std::uint64_t>(v.get<double>());
    throw std::runtime_error(std::string("invalid argument ") + name + ": expected a resource id");
}

}  // namespace plugins::args
