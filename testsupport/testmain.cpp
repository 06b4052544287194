// Test entry point: takes the locale from the environment (so the decimal-comma runs really run
// under that locale) and then runs GoogleTest.
#include <clocale>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
