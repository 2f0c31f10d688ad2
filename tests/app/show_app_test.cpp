// The program itself on a real display: `korvida some.kv3` shows that graph and
// `korvida` alone an empty page of one axis set; `scripts/run.sh some.kv3` started
// in the graph's folder shows that graph too. Runs when DISPLAY is set and the
// program, xdotool and ImageMagick's import are there; under Xvfb:
//   scripts/show-app.sh [build directory]
// KORVIDA_SHOT_DIR keeps the screenshots (some.png, empty.png, run.png) for a look.

#include "chart/chartwindow.h"
#include "display_support.h"
#include "model/graphfile.h"
#include "support/helpers/sample_document.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace {

using apptest::FindTool;
using apptest::RunTool;

constexpr COLORREF kPaper = RGB(255, 255, 200);

int CountColor(const QImage& img, QRgb rgb) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF)) ++n;
    return n;
}

class ShowApp : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
        program_ = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../korvida"));
        if (!QFileInfo(program_).isExecutable()) GTEST_SKIP() << "the program is not built";
        xdotool_ = FindTool("xdotool");
        import_ = FindTool("import");
        if (xdotool_.isEmpty() || import_.isEmpty()) GTEST_SKIP() << "needs xdotool and ImageMagick's import";
        ASSERT_TRUE(home_.isValid());
        const std::string held = hold_.Start(xdotool_);
        ASSERT_TRUE(held.empty()) << held;
        const char* keep = std::getenv("KORVIDA_SHOT_DIR");
        shotDir_ = keep && *keep ? QString::fromLocal8Bit(keep) : home_.path();
        QDir().mkpath(shotDir_);
    }

    // Starts the program with args, waits for its main window titled title, and
    // takes a screenshot of that window into shot.
    QImage Show(const QStringList& args, const QString& title, const QString& shot) {
        return ShowStarted(program_, args, {}, title, shot, 15000);
    }

    // The same for whatever starts the program: program with args in folder (the
    // test program's working folder when empty), the window awaited for waitMs.
    QImage ShowStarted(const QString& program, const QStringList& args, const QString& folder, const QString& title,
                       const QString& shot, int waitMs) {
        apptest::ShownProgram shown;
        const QString window =
            apptest::StartShowing(shown, xdotool_, program, args, home_.path(), folder, title, waitMs);
        QImage img;
        if (window.isEmpty()) {
            shown.Stop();
            ADD_FAILURE() << "no window titled " << title.toStdString() << "; the program printed:\n"
                          << shown.Output();
            return img;
        }
        QThread::msleep(1500);  // the first paint
        const QString file = QDir(shotDir_).filePath(shot);
        RunTool(import_, {QStringLiteral("-window"), window, file});
        EXPECT_TRUE(img.load(file)) << file.toStdString();
        std::printf("screenshot: %s\n", file.toLocal8Bit().constData());
        return img;
    }

    QString program_, xdotool_, import_, shotDir_;
    QTemporaryDir home_;
    apptest::DisplayHold hold_;
};

TEST_F(ShowApp, GraphNamedOnTheCommandLineAndTheEmptyPage) {
    // A graph with every kind of object on a page of its own colour.
    GraphDocument doc;
    doc.Env->PaperColor = kPaper;
    // The page as the program saves it without a printer: A4.
    doc.Env->PrintableWidth = A4PrintableWidth;
    doc.Env->PrintableHeight = A4PrintableHeight;
    doc.Env->PaperWidth = A4PaperWidth;
    doc.Env->PaperHeight = A4PaperHeight;
    doc.Env->PrintOffsetX = A4PrintOffset;
    doc.Env->PrintOffsetY = A4PrintOffset;
    doc.AxisSets.Flush();
    auto set = kvtest::MakeSampleBoxFrame();
    ASSERT_TRUE(doc.AxisSets.Add(set));
    doc.Current = doc.AxisSets[1];
    doc.CurrentNo = 1;
    const QString some = QDir(home_.path()).filePath(QStringLiteral("some.kv3"));
    ASSERT_EQ(WriteGraphFile(doc, some.toStdString()), 1);

    const QImage graph = Show({some}, QStringLiteral("Korvida - ") + some, QStringLiteral("some.png"));
    ASSERT_FALSE(graph.isNull());
    const QRgb paper = qRgb(GetRValue(kPaper), GetGValue(kPaper), GetBValue(kPaper));
    // The sheet in the graph's own colour fills much of the window.
    EXPECT_GT(CountColor(graph, paper), graph.width() * graph.height() / 10);

    const QImage empty = Show({}, QStringLiteral("Korvida - Untitled.kv3"), QStringLiteral("empty.png"));
    ASSERT_FALSE(empty.isNull());
    EXPECT_EQ(CountColor(empty, paper), 0);
    // A white sheet, and the one axis set: its frame in black, its mark in red.
    EXPECT_GT(CountColor(empty, qRgb(255, 255, 255)), empty.width() * empty.height() / 10);
    EXPECT_GT(CountColor(empty, qRgb(0, 0, 0)), 500);
    EXPECT_GT(CountColor(empty, qRgb(255, 0, 0)), 50);
}

// The run command started from another folder: a relative name on it is the
// caller's, and the caption shows it as given. The script builds into the
// project's build/, so only that build's tests start it (from any other build
// it would build the shared one).
TEST_F(ShowApp, RunCommandTakesNamesInTheCallersFolder) {
    const QString build = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).canonicalPath();
    const QString project = QDir(build + QStringLiteral("/..")).canonicalPath();
    const QString script = project + QStringLiteral("/scripts/run.sh");
    if (!QFileInfo(script).isFile()) GTEST_SKIP() << "no scripts/run.sh in " << project.toStdString();
    if (build != QDir(project + QStringLiteral("/build")).canonicalPath())
        GTEST_SKIP() << "run.sh builds into " << project.toStdString() << "/build, not into this build "
                     << build.toStdString();
    const QString bash = FindTool("bash");
    if (bash.isEmpty()) GTEST_SKIP() << "needs bash";
    GraphDocument doc;
    ASSERT_EQ(WriteGraphFile(doc, QDir(home_.path()).filePath(QStringLiteral("some.kv3")).toStdString()), 1);

    // Dependencies checked and the build found up to date take a few seconds.
    const QImage shown = ShowStarted(bash, {script, QStringLiteral("some.kv3")}, home_.path(),
                                     QStringLiteral("Korvida - some.kv3"), QStringLiteral("run.png"), 45000);
    EXPECT_FALSE(shown.isNull());
}

}  // namespace
