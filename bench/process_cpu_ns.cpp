// Prints the CPU time of each process named, in nanoseconds, one a line: the process's
// CPU-time clock (clock_getcpuclockid), which counts every thread it has had, those that
// have ended included, at the scheduler's resolution. The whole-process benchmarks
// (process_cpu.sh) read it; a process that is gone fails the call.
//
// Usage: process_cpu_ns PID...

#include <sys/types.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: process_cpu_ns PID...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const auto pid = static_cast<pid_t>(std::strtol(argv[i], nullptr, 10));
        clockid_t clock{};
        timespec time{};
        const int error = clock_getcpuclockid(pid, &clock);
        if (error != 0 || clock_gettime(clock, &time) != 0) {
            std::fprintf(stderr, "process_cpu_ns: %s: %s\n", argv[i],
                         std::strerror(error != 0 ? error : errno));
            return 1;
        }
        std::printf("%lld\n", static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec);
    }
    return 0;
}
