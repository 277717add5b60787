// Linked into the test programs that need the simulated cameras: started on their own
// (as ctest starts them), they start themselves again under run-with-sim.sh, before
// anything else runs, so every test has its own mount namespace and preload library.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct ReexecUnderSim {
    ReexecUnderSim() {
        if (std::getenv("V4L2SIM_ACTIVE") || std::getenv("V4L2SIM_REEXECUTED")) return;
        setenv("V4L2SIM_REEXECUTED", "1", 1);  // once: without a namespace it runs as it is
        std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
        const std::string all((std::istreambuf_iterator<char>(cmdline)),
                              std::istreambuf_iterator<char>());
        std::vector<std::string> args{"bash", V4L2SIM_RUN_SCRIPT, V4L2SIM_LIBRARY};
        char self[4096];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0) return;
        args.emplace_back(self, size_t(length));
        size_t start = all.find('\0');  // the program's own name is replaced by its path
        while (start != std::string::npos && start + 1 < all.size()) {
            const size_t end = all.find('\0', start + 1);
            args.push_back(all.substr(start + 1, end - start - 1));
            start = end;
        }
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv("/bin/bash", argv.data());
    }
} reexecUnderSim;

}  // namespace
