#include "json_value.hpp"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "json_runs.hpp"

namespace shell::web_process {

namespace {

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Value = std::unique_ptr<JSCValue, Unref>;

// The value of a NUL-terminated JSON text, or null when it does not parse.
Value parse(JSCContext* context, const char* text) {
    Value value(jsc_value_new_from_json(context, text));
    if (!value || jsc_context_get_exception(context)) {
        jsc_context_clear_exception(context);
        return nullptr;
    }
    return value;
}

// An array's elements, run by run: each run parsed from a copy of it in brackets, and the runs'
// arrays joined at the end (only references are copied). A NUL in a run ends its copy as the
// parser reads it, before the closing bracket, so that run does not parse: the text needs no scan
// for NULs of its own.
Value array_in_runs(JSCContext* context, std::string_view text, const std::vector<Run>& runs,
                    const std::function<void(std::size_t)>& parsed) {
    std::vector<Value> parts;
    std::string copy;
    for (const auto& run : runs) {
        copy.assign(1, '[');
        copy.append(text.substr(run.begin, run.end - run.begin));
        copy.push_back(']');
        Value part = parse(context, copy.c_str());
        if (!part) return nullptr;
        parts.push_back(std::move(part));
        parsed(run.end);
    }
    if (parts.size() == 1) return std::move(parts.front());
    std::vector<JSCValue*> rest;
    for (auto it = parts.begin() + 1; it != parts.end(); ++it) rest.push_back(it->get());
    Value all(jsc_value_object_invoke_methodv(parts.front().get(), "concat", static_cast<guint>(rest.size()), rest.data()));
    if (!all || jsc_context_get_exception(context)) {
        jsc_context_clear_exception(context);
        return nullptr;
    }
    return all;
}

}  // namespace

JSCValue* json_value_of(JSCContext* context, std::string_view text, const std::function<void(std::size_t)>& parsed,
                        std::size_t run_bytes) {
    Value value;
    if (const auto runs = array_runs(text, run_bytes)) {
        value = array_in_runs(context, text, *runs, parsed);
    } else if (!std::memchr(text.data(), 0, text.size())) {
        // Parsed whole: a NUL would end the text early, and what came before it might parse.
        value = parse(context, text.data());
    }
    return value.release();
}

}  // namespace shell::web_process
