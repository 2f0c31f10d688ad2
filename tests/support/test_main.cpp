#include "support/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#ifdef KORVIDA_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

int main(int argc, char** argv) {
    // Tests never open a real display; the offscreen platform also keeps font
    // and painting results independent of the machine's desktop.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    // Without a runtime folder named, Qt makes one in the temporary folder that
    // nobody removes: the program has its own, gone when it ends (a death test's
    // child is given the parent's).
    std::optional<kvtest::TempFolder> runtime;
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        runtime.emplace("kvtest-runtime");
        setenv("XDG_RUNTIME_DIR", runtime->str().c_str(), 1);
    }
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
