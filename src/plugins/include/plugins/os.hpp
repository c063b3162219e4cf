// Operating-system information: plugin:os|arch, exe_extension, family, hostname, locale,
// os_type, platform, version.
#pragma once

#include "shell/app.hpp"

namespace plugins {

shell::Plugin os_plugin();

}  // namespace plugins
