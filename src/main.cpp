// Process entry: hands launch to the start-up routine.
#include "lib/startup/startup.hpp"

int main(int, char**) { return tabulexa::startup::start(&tabulexa::startup::launch); }
