// gateway-update-cli: the update from a terminal or a script, through the
// same handlers as the window.
#include "console/cli_main.h"

int main(int argc, char** argv) { return gw::console::cliMain(argc, argv); }
