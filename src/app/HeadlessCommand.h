#pragma once

#include "CommandLine.h"

// The commands that need no window (--help, --version, a usage error, --list-cameras,
// --snap), run the same way by `quensel` and by its window program.
class HeadlessCommand {
  public:
    // Runs `line`'s command and gives the program's exit code; `line` must not ask for
    // the window.
    static int Run(const CommandLine& line, int& argc, char** argv);
};
