// Entry point of the window tests: a QApplication around GoogleTest. Listing the tests needs no
// display, so it runs without one.
#include <QApplication>

#include <clocale>
#include <cstring>

#include <gtest/gtest.h>

#include "app/glpanel.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) {
            ::testing::InitGoogleTest(&argc, argv);
            return RUN_ALL_TESTS();
        }
    SetDefaultGLFormat();
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
