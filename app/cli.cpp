#include "app/cli.h"

#include <cstdio>

namespace tw::app {

int runCli(int, char**) {
    std::puts("toothwright 0.1.0");
    return 0;
}

}  // namespace tw::app
