/*
 * Forwards setting and reading the token to TokenState, which does the locking.
 */
#include "commands/utility/token_state.hpp"

namespace tabulexa::commands {

void set_token(TokenState& state, std::string token) { state.replace(std::move(token)); }

std::string get_token(const TokenState& state) { return state.copy(); }

}  // namespace tabulexa::commands
