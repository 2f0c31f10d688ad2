// Every writer of a file the user names, where another save (another window's or
// another program's, a graph's or not) is writing that file: it is refused before
// anything changes, says so where it shows messages (a graph save 1421, the
// others in their own words, 1446), and leaves the folder as it was.

#include "app_fixture.h"

#include "app/printing.h"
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

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using apptest::AppTest;

constexpr int kGraphBusy = 1421;
constexpr int kSaveBusy = 1446;

// One page with a frame on it.
class FramePrintout : public kv::app::TPrintout {
public:
    FramePrintout() : TPrintout("busy") {}
    void PrintPage(int, TRect&, unsigned) override { DC->Rectangle(100, 100, 2000, 1500); }
};

TEST_F(AppTest, EveryWriterThatFindsAnotherSaveWritingItsFileIsRefusedAsBusy) {
    Start();
    TChartWindow* w = chart();
    BoxFrame* set = w->Document.Current;
    auto made = kvtest::MakeSampleSeries(4);
    TPlot* plot = made.get();
    set->PlotList.Add(made.release());
    const int series = set->PlotList.GetItemsInContainer();
    GraphDocument doc;
    doc.AxisSets[1]->PlotList.Add(kvtest::MakeSampleSeries(5).release());
    const ExportPage page = MakeExportPage(doc, 60, nullptr);
    QGuiApplication::clipboard()->setText("1\t10\r\n2\t40\r\n");
    // A filter that copies its input to its output, run by the shell.
    const kvtest::TempFolder tools("kv-savelocks-filter");
    std::ofstream(tools / "conv.sh") << "cp \"$1\" \"${2#-o}\"\n";
    const std::string filter = "/bin/sh \"" + (tools / "conv.sh") + "\"";

    struct Writer {
        const char* what;
        std::function<bool(const std::string&)> write;  // true when it reports success
        std::vector<int> told;
    };
    const Writer writers[] = {
        {"graph save", [&](const std::string& p) { return WriteGraphFile(doc, p) == 1; }, {kGraphBusy}},
        {"PDF file",
         [](const std::string& p) {
             kv::PrinterSettings settings = kv::PdfFilePrinter();
             settings.outputFile = p;
             kv::app::TPrinter printer(settings);
             FramePrintout printout;
             return printer.Print(nullptr, printout, false);
         },
         {kSaveBusy}},
        {"metafile export", [&](const std::string& p) { return ExportPlaceableMetafile(page, p) == 1; }, {kSaveBusy}},
        {"vector file export", [&](const std::string& p) { return ExportVectorFile(page, p) == 1; }, {kSaveBusy}},
        {"export through a filter", [&](const std::string& p) { return RunExportFilter(page, filter, p, "") == 1; },
         {kSaveBusy}},
        {"series saved as text",
         [&](const std::string& p) {
             plot->IsFileData = 0;
             w->PlotSelected = 1;
             w->SelectedPlot = series;
             files.Choose({p});
             w->CmPlotSaveToFile();
             return plot->IsFileData == 1;
         },
         {kSaveBusy}},
        {"pasted data",
         [&](const std::string& p) {
             files.Choose({p});
             w->PasteDataFromClipboard();
             const bool added = set->PlotList.GetItemsInContainer() > series;
             while (set->PlotList.GetItemsInContainer() > series) set->PlotList.Destroy(set->PlotList.GetItemsInContainer());
             return added;
         },
         {kSaveBusy}},
        {"filter list",
         [](const std::string& p) { return WriteFilterIni(p, {{"EPS", "conv", "-e", FilterExternalProgram}}); },
         {}},
    };
    // A write that went through would go on to a dialog (the pasted file's
    // reading): none is expected, and any is cancelled.
    apptest::ModalScript noDialog;
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.what);
        const kvtest::TempFolder folder("kv-savelocks");
        const std::string path = folder / "file.out";
        std::ofstream(path, std::ios::binary) << "old";
        const auto before = kvtest::Snapshot(folder.str());
        boxes.Clear();
        bool written = true;
        kvtest::WhileAnotherProcessHolds(path, kvtest::Lock::LikeASave, [&] { written = writer.write(path); });
        EXPECT_FALSE(written);
        std::vector<std::string> told, want;
        for (const kv::MessageBoxRequest& m : boxes.Shown()) told.push_back(m.text);
        for (const int id : writer.told) want.push_back(kv::LoadString(id));
        EXPECT_EQ(told, want);
        EXPECT_EQ(kvtest::Snapshot(folder.str()), before);
    }
}

}  // namespace
