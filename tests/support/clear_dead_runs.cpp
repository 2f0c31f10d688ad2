// Removes the folders of test runs that were killed (CTest's time limit), run by
// CTest after the suite so that none outlives it: a killed test program cannot
// remove its own, and the next start of a test program may be far off.
#include "support/helpers/test_run.h"

#include <cstdio>

int main() {
    for (const auto& removed : kvtest::ClearDeadRuns()) std::printf("removed %s\n", removed.c_str());
    return 0;
}
