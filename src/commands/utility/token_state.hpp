// The native copy of the web service's bearer token: opaque text, in memory only, never logged.
#pragma once

#include <mutex>
#include <string>

namespace tabulexa::commands {

class TokenState {
public:
    TokenState() = default;
    // The argument is moved in; nothing is allocated while the lock is held.
    void replace(std::string token) {
        {
            std::lock_guard lock(mutex_);
            token_.swap(token);
        }
    }
    std::string copy() const {
        std::lock_guard lock(mutex_);
        return token_;
    }

private:
    mutable std::mutex mutex_;
    std::string token_;
};

void set_token(TokenState& state, std::string token);
std::string get_token(const TokenState& state);

}  // namespace tabulexa::commands
