/*
 * Creates the ODBC environment first because DbManager takes it over; a failure there ends the
 * process, so this hook itself returns only success.
 */
#include "lib/dispatch/setup_app.hpp"

#include "commands/utility/token_state.hpp"
#include "database/manager/db_manager.hpp"
#include "lib/odbc/environment.hpp"

namespace tabulexa::dispatch {

tabulexa::Outcome setup_app(shell::App& app) {
    auto environment = odbc::odbc_environment();  // fatal (exit 101) when it cannot be made
    app.state().manage<db::DbManager>(std::move(environment));
    app.state().manage<commands::TokenState>();
    return tabulexa::Unit{};
}

}  // namespace tabulexa::dispatch
