// Invariant checks: on in every build, and loud about where they failed.
#include <gtest/gtest.h>

#include "mechanics/geometry_cache.h"
#include "model/check.h"

namespace {

// The count must be even: 8 passes and gives 4, while 7 leaves a remainder of 1 and ends the
// process before the division.
int checkedHalf(int n) {
    TW_CHECK(n % 2 == 0, "only even counts halve");
    return n / 2;
}

}  // namespace

TEST(InvariantCheckDeathTest, FailureNamesFileLineConditionAndMessage) {
    EXPECT_EQ(checkedHalf(8), 4);
    // The death test runs the call in a child process. The line number is matched by pattern, so
    // code may move.
    EXPECT_DEATH(checkedHalf(7),
                 "check_test\\.cpp:[0-9]+: invariant broken: only even counts halve "
                 "\\(n % 2 == 0\\)");
}

TEST(InvariantCheckDeathTest, GeometryCacheKeyNeverChangesRecordType) {
    tw::mechanics::GeometryCache cache;
    EXPECT_EQ(*cache.fetch<int>("gear|1", [] { return 7; }), 7);
    // The stored 7 wins over the second maker's 8, since the key is already known.
    EXPECT_EQ(*cache.fetch<int>("gear|1", [] { return 8; }), 7);
    EXPECT_DEATH(cache.fetch<double>("gear|1", [] { return 1.5; }), "another record type");
}
