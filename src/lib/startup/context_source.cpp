/*
 * Builds the application context and converts it to the shell's form, passing a build error on
 * unchanged.
 */
#include "lib/startup/context_source.hpp"

#include "lib/context/app_context.hpp"

namespace tabulexa::startup {

tabulexa::Result<shell::Context> make_context() {
    auto built = build_app_context();
    if (!built) return built.error();
    return tabulexa::context::to_shell_context(std::move(built).value());
}

}  // namespace tabulexa::startup
