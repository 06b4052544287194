// Entry point of the window tests: a QApplication around GoogleTest. Listing the tests needs no
// display, so it runs without one.
#include <QApplication>

#include <clocale>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "app/glpanel.h"

// The system libraries under the window keep a little memory for the life of the process (the
// session bus connection, the GL driver's caches); sanitized builds would call that a leak. Their
// frames carry no frame pointers, so only the module names single them out; our own allocations
// stay checked.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:swrast_dri.so\nleak:libgallium\nleak:libGLX_mesa.so\nleak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
    // No accessibility bridge or desktop theme over the session bus in tests.
    setenv("QT_ACCESSIBILITY", "0", 0);
    setenv("NO_AT_BRIDGE", "1", 0);
    // The GL driver stays loaded to the end, so that what it keeps is still named by its module
    // when the leak check runs.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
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
