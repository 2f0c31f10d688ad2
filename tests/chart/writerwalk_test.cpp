// The files the page view writes where the user says, under a failing disk: a
// series saved as text, and numbers pasted from the clipboard into a data file.
// Every step of a write, in every layout of the file (faulty_disk.h), fails or
// ends the process in turn; the file keeps its old content or takes the new one
// whole, and a failure says so with the command's own message.

#include "chart_fixture.h"

#include "dialogs/kit/pdialog.h"
#include "platform/filedialog.h"
#include "platform/stringtable.h"
#include "support/helpers/faulty_disk.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

using charttest::MakeChart;
using charttest::TestApp;

namespace {

constexpr int kWriteError = 26;
constexpr int kCannotOpen = 27;
constexpr int kReadError = 35;
constexpr int kNameTaken = 1448;  // another program's file put under the name meanwhile

// Says OK to every dialog a command opens, as soon as it shows.
class OkEveryDialog {
public:
    OkEveryDialog() {
        QObject::connect(&poll_, &QTimer::timeout, [] {
            auto* dlg = qobject_cast<PDialog*>(QApplication::activeModalWidget());
            if (!dlg || !dlg->isVisible()) return;
            if (auto* ok = dlg->Control<QAbstractButton>(IDOK)) ok->click();
        });
        poll_.start(0);
    }

private:
    QTimer poll_;
};

class ChartWriterWalk : public ::testing::Test {
protected:
    void SetUp() override {
        charttest::ResetEscape();
        w = MakeChart();
        set = w->Document.Current;
    }
    void Report(const char* what, const kvtest::WalkResult& r) {
        EXPECT_TRUE(r.broken.empty()) << r.brokenCount << " cases broke the promise:" << r.Text();
        std::printf("[ walk     ] %s: %s\n", what, r.Size().c_str());
    }
    int Count() const { return set->PlotList.GetItemsInContainer(); }

    TestApp app;
    std::unique_ptr<TChartWindow> w;
    BoxFrame* set = nullptr;
};

TEST_F(ChartWriterWalk, SeriesSavedAsTextIsOldOrNewWhole) {
    auto series = std::make_unique<TPlot>();
    for (int i = 0; i < 4; ++i) {
        series->AddX(TDataElement(i));
        series->AddY(TDataElement(0.5 * i));
    }
    TPlot* plot = series.get();
    set->PlotList.Add(series.release());
    // The memory series selected again before each save, which makes it a file
    // series when it succeeds.
    auto save = [&](const std::string& path) {
        plot->IsFileData = 0;
        plot->Info = "info";
        w->PlotSelected = 1;
        w->SelectedPlot = 1;
        kv::ScriptedFileDialogs files;
        files.Choose({path});
        w->CmPlotSaveToFile();
        return plot->IsFileData == 1;
    };
    const std::string reference = std::string(::testing::TempDir()) + "/kv-writerwalk-series.csv";
    ASSERT_TRUE(save(reference));
    const std::optional<std::string> fresh = kvtest::ContentOf(reference);
    std::filesystem::remove(reference);
    ASSERT_TRUE(fresh && fresh->find("'info") != std::string::npos);

    kvtest::WriterWalk walk;
    walk.name = "series.csv";
    walk.old = "1,2\r\n";
    walk.isNew = [&](const std::string& bytes, const auto&) { return bytes == *fresh; };
    walk.failureTexts = {kv::LoadString(kWriteError), kv::LoadString(kNameTaken)};
    Report("series as text", kvtest::WalkWriter(walk, save));
}

TEST_F(ChartWriterWalk, PastedDataFileIsOldOrNewWhole) {
    const std::string text = "1\t10\r\n2\t40\r\n";
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    OkEveryDialog ok;
    // A paste that succeeds adds a series read from the file; it is taken away
    // again so that every paste meets the same page.
    auto paste = [&](const std::string& path) {
        const int before = Count();
        kv::ScriptedFileDialogs files;
        files.Choose({path});
        w->PasteDataFromClipboard();
        const bool added = Count() > before;
        while (Count() > before) set->PlotList.Destroy(Count());
        return added;
    };
    kvtest::WriterWalk walk;
    walk.name = "pasted.dat";
    walk.old = "5 6\n7 8\n";
    walk.isNew = [&](const std::string& bytes, const auto&) { return bytes == text; };
    // A reading of the new file that fails is told by its own message; the
    // reading dialog's look at the file may fail on its own, and be told, before a
    // reading that succeeds.
    walk.failureTexts = {kv::LoadString(kWriteError), kv::LoadString(kNameTaken), kv::LoadString(kReadError)};
    walk.asideTexts = {kv::LoadString(kCannotOpen)};
    walk.layouts.push_back({"a file system without hard links", true,
                            [](const kvtest::WriterScene& s, const std::string& old) {
                                std::FILE* f = std::fopen(s.path.c_str(), "wb");
                                ASSERT_NE(f, nullptr) << s.path;
                                std::fputs(old.c_str(), f);
                                std::fclose(f);
                            },
                            [](const kvtest::WriterScene& s, kvtest::FaultyDisk& d) { d.MakesNoLinks(s.a); }});
    // Where no rename leaves a taken name (NTFS through its user-space driver), a
    // new name takes the pasted file as a second name, and the first one goes:
    // a reading that fails then still knows the file as the paste's own, and
    // removes it.
    walk.layouts.push_back({"no file yet, on a file system without a rename that leaves a taken name", true,
                            [](const kvtest::WriterScene&, const std::string&) {},
                            [](const kvtest::WriterScene& s, kvtest::FaultyDisk& d) { d.RenamesOnlyOver(s.a); }});
    // The old file is kept under a second name beside it while the new one takes
    // its name: a folder with room for one more entry has none for both.
    for (kvtest::WriterLayout& layout : walk.layouts)
        if (layout.name == "a folder with room for one more entry") layout.writes = false;
    Report("pasted data", kvtest::WalkWriter(walk, paste));
}

}  // namespace
