#pragma once

#include <QString>

// The window program, `quensel-window`: the main window lives in a program of its own, so
// that `quensel` runs its commands without a window (--list-cameras, --snap) without
// loading the window system's libraries. It sits beside `quensel` in the build tree, and
// in quensel's folder under libexec once installed.
class WindowProgram {
  public:
    // The environment variable through which `quensel` tells the window program its own
    // folder (the program's folder, where the first snapshot is saved when it may be).
    static constexpr const char* kProgramFolderVariable = "QUENSEL_PROGRAM_FOLDER";

    // Replaces this process by the window program with the same arguments. Returns only
    // when it cannot, with the exit code after saying why on standard error.
    static int Start(char** argv);

    // In the window program: the folder of the `quensel` that started it, taken out of
    // the environment (so that nothing it starts inherits it); empty when it was started
    // some other way.
    static QString TakeProgramFolder();
};
