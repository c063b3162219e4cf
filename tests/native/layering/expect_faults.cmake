# The checker fails on the fixture tree and names exactly its faulty lines.
set(expected
  "lib/start.cpp: a header internal to the shell: #include \"shell/commands/window/window_ops.hpp\""
  "shell/commands/window_commands.cpp: a GTK or WebKit header outside a gtk_ file: #include <gtk/gtk.h>"
  "shell/core/glib_queue.cpp: a GTK or WebKit header outside a gtk_ file: #include <webkit2/webkit2.h>"
  "shell/core/runtime.cpp: a gtk_ header outside a gtk_ file: #include \"gtk_window.hpp\""
  "shell/core/runtime.cpp: a glib_ header outside a gtk_ or glib_ file: #include \"glib_queue.hpp\""
  "shell/core/runtime.cpp: a GLib header outside a gtk_ or glib_ file: #include <gio/gio.h>")
execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${ROOT} -P "${CHECK}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0)
  message(FATAL_ERROR "the checker passed a tree with faults:\n${out}")
endif()
string(REGEX MATCHALL "[^\n]+: a [^\n]+" found "${out}")
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  list(JOIN found "\n" found_text)
  list(JOIN expected "\n" expected_text)
  message(FATAL_ERROR "faults reported:\n${found_text}\nexpected:\n${expected_text}")
endif()
