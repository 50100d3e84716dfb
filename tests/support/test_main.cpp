// The main of every test binary but the window tests (which start a wx
// application first and then do the same).
#include <gtest/gtest.h>

#include "support/test_isolation.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    kfk::test::isolate_tests_from_each_other();
    return RUN_ALL_TESTS();
}
