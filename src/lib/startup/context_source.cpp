#include "lib/startup/context_source.hpp"

#include "lib/context/app_context.hpp"

namespace tabulexa::startup {

shell::Context make_context() {
    try {
        return tabulexa::context::to_shell_context(build_app_context());
    } catch (const tabulexa::context::ContextBuildError& e) {
        throw ContextFailure(e.report());
    }
}

}  // namespace tabulexa::startup
