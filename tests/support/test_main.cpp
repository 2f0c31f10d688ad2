#include "support/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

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
    // child is given the parent's). Qt takes only a folder private to the user,
    // and makes its own where the one named is not: on a file system without
    // permission bits the program's goes where they are kept.
    std::optional<kvtest::TempFolder> runtime;
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        std::error_code ec;
        if (kvtest::FolderCan(kvtest::Need::PermissionBits))
            runtime.emplace("kvtest-runtime");
        else
            runtime.emplace("kvtest-runtime", std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp");
        setenv("XDG_RUNTIME_DIR", runtime->str().c_str(), 1);
    }
    // Qt's dialogs keep what the user did in them (the file dialog's history, the
    // colour dialog's custom colours) under the configuration folder, and caches go
    // under the home folder: a test run has both of its own, gone when it ends, so
    // that nothing lands in the caller's. Made before the application, whose
    // settings fix their folders when first used.
    const kvtest::TempFolder home("kvtest-home");
    setenv("HOME", home.str().c_str(), 1);
    for (const auto& [variable, folder] : {std::pair{"XDG_CONFIG_HOME", ".config"}, std::pair{"XDG_DATA_HOME", ".local/share"},
                                           std::pair{"XDG_CACHE_HOME", ".cache"}, std::pair{"XDG_STATE_HOME", ".local/state"}})
        setenv(variable, (home / folder).c_str(), 1);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
