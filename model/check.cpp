// The report of a failed invariant check.
#include "model/check.h"

#include <cstdio>
#include <cstdlib>

namespace tw {

void checkFailed(const char* condition, const char* message, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s (%s)\n", file, line, message, condition);
    std::fflush(stderr);
    std::abort();
}

}  // namespace tw
