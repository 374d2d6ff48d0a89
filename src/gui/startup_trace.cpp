// Reads the process start time and resident size from /proc.
#include "src/gui/startup_trace.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tw::gui {

namespace {

// Milliseconds since boot at which this process started (field 22 of stat).
double processStartMs() {
    std::ifstream in("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');  // the command name may hold spaces
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 22) return std::stod(field) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return 0;
}

long residentKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

double sinceStartMs() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs =
        static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
    return nowMs - processStartMs();
}

double processorMs() {
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return static_cast<double>(cpu.tv_sec) * 1000.0 + static_cast<double>(cpu.tv_nsec) / 1e6;
}

}  // namespace

void traceStep(const char* what) {
    static const bool on = std::getenv("TOOTHWRIGHT_TRACE") != nullptr;
    if (on)
        std::fprintf(stderr, "%s: %.0f ms after start, %.0f ms of processor time\n", what,
                     sinceStartMs(), processorMs());
}

void traceFirstFrame() {
    static bool done = false;
    if (done || !std::getenv("TOOTHWRIGHT_TRACE")) return;
    done = true;
    // The processor time too: on a busy machine the wall time mostly measures the others.
    std::fprintf(stderr,
                 "first frame: %.0f ms after start, %.0f ms of processor time, %ld kB resident\n",
                 sinceStartMs(), processorMs(), residentKb());
}

}  // namespace tw::gui
