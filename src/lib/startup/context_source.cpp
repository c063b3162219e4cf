#include "lib/startup/context_source.hpp"


namespace startup {

shell::Context make_context() {
    // Until the built-in configuration exists: identity and the main window, no files.
    shell::Context context;
    context.product_name = "Tabulexa";
    context.identifier = "gr.velquor.tabulexa";
    context.package = {"Tabulexa", "0.8.0"};
    shell::WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Tabulexa - Accountant Assistant";
    main.width = 1920;
    main.height = 1080;
    main.min_width = 1920;
    main.min_height = 1080;
    main.maximized = true;
    main.decorations = false;
    main.drag_drop_enabled = false;
    context.windows.push_back(main);
    return context;
}

}  // namespace startup
