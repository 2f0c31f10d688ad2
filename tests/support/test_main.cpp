#include "support/helpers/test_run.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <exception>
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
    // The run's own HOME, TMPDIR and runtime folder (test_run.h), made before the
    // application, which fixes its folders when first used; each test is
    // checked there after it ends. No test runs where they cannot be made
    // safely (a TMPDIR where another user may rename them), which says why.
    std::optional<kvtest::TestRun> made;
    try {
        made.emplace();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: no tests run: %s\n", argv[0], e.what());
        return 1;
    }
    kvtest::TestRun& run = *made;
    if (run.Own()) {
        const QString settings = QString::fromStdString(run.Settings().string());
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, settings);
        ::testing::UnitTest::GetInstance()->listeners().Append(new kvtest::LeftoverCheck(run.Watched()));
    }
    int status = 0;
    {
        TestApplication app(argc, argv);
        status = RUN_ALL_TESTS();
    }
    // What Qt writes as the application goes is in the run's folders too.
    if (!run.Close() && status == 0) status = 1;
    return status;
}
