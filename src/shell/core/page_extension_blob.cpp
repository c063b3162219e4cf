// The web-process extension's file, built beside the program and carried inside it.
#include "page_extension.hpp"

// The path comes from the build (TABULEXA_PAGE_EXTENSION).
asm(".section .rodata\n"
    ".balign 16\n"
    "tabulexa_page_extension_start:\n"
    ".incbin \"" TABULEXA_PAGE_EXTENSION "\"\n"
    "tabulexa_page_extension_end:\n"
    ".previous\n");

extern "C" const char tabulexa_page_extension_start[];
extern "C" const char tabulexa_page_extension_end[];

namespace shell::core {

std::string_view page_extension_image() {
    return {tabulexa_page_extension_start,
            static_cast<std::size_t>(tabulexa_page_extension_end - tabulexa_page_extension_start)};
}

}  // namespace shell::core
