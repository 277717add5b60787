/*
 * Replaces the running process with the window program and hands it this program's folder in an
 * environment variable. Start returns only on failure, because a successful execv never comes
 * back. The window program then calls TakeProgramFolder, which reads the variable and removes it,
 * so a second call gives an empty string.
 */
#include "WindowProgram.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The folder this program was started from, from the kernel's link to it.
std::string OwnFolder() {
    std::vector<char> path(4096);
    // readlink writes no terminating zero, so the returned length alone marks the end of the path.
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return {};
    const std::string self(path.data(), static_cast<size_t>(length));
    const size_t slash = self.rfind('/');
    return slash == std::string::npos ? std::string() : self.substr(0, slash);
}

}  // namespace

int WindowProgram::Start(char** argv) {
    const std::string folder = OwnFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "quensel: cannot find the window program: /proc/self/exe: %s\n",
                     std::strerror(errno));
        return 1;
    }
    // Beside this program in the build tree, else where the install puts it.
    std::string program = folder + "/" QUENSEL_WINDOW_PROGRAM;
    // The second path is not tested here; if it cannot be run either, execv fails and the message
    // names it.
    if (::access(program.c_str(), X_OK) != 0)
        program = folder + "/" QUENSEL_WINDOW_FROM_BIN "/" QUENSEL_WINDOW_PROGRAM;
    ::setenv(kProgramFolderVariable, folder.c_str(), 1);
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "quensel: cannot start the window program %s: %s\n", program.c_str(),
                 std::strerror(errno));
    ::unsetenv(kProgramFolderVariable);
    return 1;
}

QString WindowProgram::TakeProgramFolder() {
    const char* folder = std::getenv(kProgramFolderVariable);
    // The text is copied before unsetenv, which may invalidate the pointer from getenv.
    const QString result = folder ? QString::fromLocal8Bit(folder) : QString();
    ::unsetenv(kProgramFolderVariable);
    return result;
}
