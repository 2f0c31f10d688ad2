// Every writer of a file the user names, where another save (another window's or
// another program's, a graph's or not) is writing that file: it is refused before
// anything changes, says so where it shows messages (a graph save 1421, the
// others in their own words, 1446), and leaves the folder as it was. And where
// another program's file takes the name while it writes (a second writer of the
// file that put its version there first): it is refused, says so in its own
// words (a graph 1422, an export 1408, the others 1448), and that file stays.

#include "app_fixture.h"

#include "app/printing.h"
#include "platform/fileops.h"
#include "platform/printing.h"
#include "platform/stringtable.h"
#include "render/filterlist.h"
#include "render/pageexport.h"
#include "support/helpers/faulty_disk.h"
#include "support/helpers/lock_holder.h"
#include "support/helpers/sample_document.h"
#include "support/helpers/temp_folder.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using apptest::AppTest;

constexpr int kGraphBusy = 1421;
constexpr int kSaveBusy = 1446;
constexpr int kGraphNameTaken = 1422;
constexpr int kExportNameTaken = 1408;
constexpr int kNameTaken = 1448;

// One page with a frame on it.
class FramePrintout : public kv::app::TPrintout {
public:
    FramePrintout() : TPrintout("busy") {}
    void PrintPage(int, TRect&, unsigned) override { DC->Rectangle(100, 100, 2000, 1500); }
};

// A writer of a file the user names, and what it tells where another save is
// writing that file (busy) and where another program's file took its name
// meanwhile (taken); none of it where it shows no messages.
struct Writer {
    const char* what;
    std::function<bool(const std::string&)> write;  // true when it reports success
    std::vector<int> busy, taken;
};

// Every such writer, on the page of the program's chart window and a page of one
// series of its own.
class Writers : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        Start();
        set = chart()->Document.Current;
        auto made = kvtest::MakeSampleSeries(4);
        plot = made.get();
        set->PlotList.Add(made.release());
        series = set->PlotList.GetItemsInContainer();
        doc.AxisSets[1]->PlotList.Add(kvtest::MakeSampleSeries(5).release());
        page = MakeExportPage(doc, 60, nullptr);
        QGuiApplication::clipboard()->setText("1\t10\r\n2\t40\r\n");
        // A filter that copies its input to its output, run by the shell.
        std::ofstream(tools / "conv.sh") << "cp \"$1\" \"${2#-o}\"\n";
        filter = "/bin/sh \"" + (tools / "conv.sh") + "\"";
    }

    std::vector<Writer> All();

    BoxFrame* set = nullptr;
    TPlot* plot = nullptr;
    int series = 0;
    GraphDocument doc;
    ExportPage page;
    const kvtest::TempFolder tools{"kv-savelocks-filter"};
    std::string filter;
};

std::vector<Writer> Writers::All() {
    TChartWindow* w = chart();
    return {
        {"graph save", [this](const std::string& p) { return WriteGraphFile(doc, p) == 1; }, {kGraphBusy},
         {kGraphNameTaken}},
        {"PDF file",
         [](const std::string& p) {
             kv::PrinterSettings settings = kv::PdfFilePrinter();
             settings.outputFile = p;
             kv::app::TPrinter printer(settings);
             FramePrintout printout;
             return printer.Print(nullptr, printout, false);
         },
         {kSaveBusy}, {kNameTaken}},
        {"metafile export", [this](const std::string& p) { return ExportPlaceableMetafile(page, p) == 1; },
         {kSaveBusy}, {kExportNameTaken}},
        {"vector file export", [this](const std::string& p) { return ExportVectorFile(page, p) == 1; },
         {kSaveBusy}, {kExportNameTaken}},
        {"export through a filter", [this](const std::string& p) { return RunExportFilter(page, filter, p, "") == 1; },
         {kSaveBusy}, {kExportNameTaken}},
        {"series saved as text",
         [this, w](const std::string& p) {
             plot->IsFileData = 0;
             w->PlotSelected = 1;
             w->SelectedPlot = series;
             files.Choose({p});
             w->CmPlotSaveToFile();
             return plot->IsFileData == 1;
         },
         {kSaveBusy}, {kNameTaken}},
        {"pasted data",
         [this, w](const std::string& p) {
             files.Choose({p});
             w->PasteDataFromClipboard();
             const bool added = set->PlotList.GetItemsInContainer() > series;
             while (set->PlotList.GetItemsInContainer() > series) set->PlotList.Destroy(set->PlotList.GetItemsInContainer());
             return added;
         },
         {kSaveBusy}, {kNameTaken}},
        // Written by the export dialog, which tells what it shows itself.
        {"filter list",
         [](const std::string& p) { return WriteFilterIni(p, {{"EPS", "conv", "-e", FilterExternalProgram}}); },
         {}, {}},
    };
}

std::vector<std::string> Told(const std::vector<int>& ids) {
    std::vector<std::string> texts;
    for (const int id : ids) texts.push_back(kv::LoadString(id));
    return texts;
}

TEST_F(Writers, EveryWriterThatFindsAnotherSaveWritingItsFileIsRefusedAsBusy) {
    // A write that went through would go on to a dialog (the pasted file's
    // reading): none is expected, and any is cancelled.
    apptest::ModalScript noDialog;
    for (const Writer& writer : All()) {
        SCOPED_TRACE(writer.what);
        const kvtest::TempFolder folder("kv-savelocks");
        const std::string path = folder / "file.out";
        std::ofstream(path, std::ios::binary) << "old";
        const auto before = kvtest::Snapshot(folder.str());
        boxes.Clear();
        bool written = true;
        kvtest::WhileAnotherProcessHolds(path, kvtest::Lock::LikeASave, [&] { written = writer.write(path); });
        EXPECT_FALSE(written);
        std::vector<std::string> told;
        for (const kv::MessageBoxRequest& m : boxes.Shown()) told.push_back(m.text);
        EXPECT_EQ(told, Told(writer.busy));
        EXPECT_EQ(kvtest::Snapshot(folder.str()), before);
    }
}

// Two writers of one file: the second puts its version under the name while the
// first one writes (before the first syncs anything of its own). The first is
// refused in its own words, and the second's file stays under the name, alone in
// the folder but for the backup a graph keeps.
TEST_F(Writers, EveryWriterThatMeetsAnotherProgramsFileUnderItsNameSaysSo) {
    apptest::ModalScript noDialog;
    for (const Writer& writer : All()) {
        SCOPED_TRACE(writer.what);
        const kvtest::TempFolder folder("kv-nametaken");
        const std::string path = folder / "file.out", theirs = folder / "theirs.tmp";
        std::ofstream(path, std::ios::binary) << "old";
        boxes.Clear();
        bool written = true;
        {
            kvtest::FaultyDisk disk;
            disk.AtFirst(kv::fileops::Op::Sync, [&] {
                std::ofstream(theirs, std::ios::binary) << "theirs";
                ASSERT_EQ(std::rename(theirs.c_str(), path.c_str()), 0);
            });
            disk.Arm(0, kvtest::Fault::None);
            written = writer.write(path);
        }
        EXPECT_FALSE(written);
        std::vector<std::string> told;
        for (const kv::MessageBoxRequest& m : boxes.Shown()) told.push_back(m.text);
        EXPECT_EQ(told, Told(writer.taken));
        auto left = kvtest::Snapshot(folder.str());
        left.erase(path + "~");
        EXPECT_EQ(left, (std::map<std::string, std::string>{{path, "theirs"}}));
    }
}

}  // namespace
