// The export dialog over filter.ini (list, Add, Delete, Browse, OK and the choice
// kept for the run) and the export command from the chart window.

#include "dialogs/filterdialog.h"

#include "dialogs/support/driver.h"
#include "dialogs/support/fakechart.h"
#include "platform/cformat.h"
#include "platform/filedialog.h"
#include "platform/fileops.h"
#include "platform/messagebox.h"
#include "platform/metafile.h"
#include "platform/stringtable.h"
#include "support/helpers/faulty_disk.h"
#include "support/helpers/sample_document.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

namespace {

// Drives TFilterDialog over a filter.ini kept in a temporary program directory. It checks the list
// of fixed and user filters, Add, Delete, Browse, OK and the choice kept in the global Last*
// values, and then RunFileExport from a fake chart window. The fixture resets those globals so
// each test behaves as a first opening. Every message box shown goes to the fixture's scripted
// boxes. ReadAll and WriteAll use binary mode so that CRLF line ends are compared byte for byte.
// Choose selects a list line and dispatches CBN_SELCHANGE, as a user's choice would, so that the
// dialog refills its fields.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, so the file is closed and complete before the next statement reads
// it.
void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class FilterDialog : public ::testing::Test {
protected:
    // These globals outlive a dialog and carry the last export choice, so each test starts from
    // the defaults.
    void SetUp() override {
        ASSERT_TRUE(app.isValid());
        LastFilterIndex = 0;
        LastFilterType = FilterWindowsMetafile;
        LastFilterProgram.clear();
        LastFilterOption.clear();
        LastOutputFile.clear();
        ExportBrowseFileName.clear();
    }
    std::string Dir() const { return app.path().toStdString(); }
    std::string Ini() const { return Dir() + "/filter.ini"; }
    QStringList Names(const TFilterDialog& dlg) const {
        QStringList n;
        auto* combo = dlg.Control<PComboBox>(101);
        // Names of every entry in the filter combo box 101, in list order.
        for (int i = 0; i < combo->GetCount(); ++i) n << combo->GetString(i);
        return n;
    }
    // Chooses line i of the filter list like the user.
    static void Choose(TFilterDialog& dlg, int i) {
        // Setting the index alone does not run the dialog's handler; the dispatched notification
        // is what fills the fields from the chosen line.
        dlg.Control<PComboBox>(101)->SetSelIndex(i);
        dlg.Dispatch(101, CBN_SELCHANGE);
    }

    // The program directory passed to each dialog; filter.ini is read from and written to it.
    QTemporaryDir app;
    kv::ScriptedMessageBoxes boxes;
};

TEST_F(FilterDialog, FirstOpeningWithoutFilterIni) {
    TFilterDialog dlg(nullptr, Dir());
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.ResourceId(), 35);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("ｴｸｽﾎﾟｰﾄ"));
    EXPECT_EQ(Names(dlg), (QStringList{"Windows Metafile", "Korvida Vector Format"}));
    EXPECT_EQ(dlg.Control<PComboBox>(101)->GetSelIndex(), 0);
    EXPECT_EQ(dlg.Control<PComboBox>(101)->GetText(), "Windows Metafile");
    for (int id : {102, 103, 104}) EXPECT_EQ(dlg.ItemText(id), "") << id;
    // Opening the dialog alone never creates filter.ini.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Ini())));
}

TEST_F(FilterDialog, AddAndDelete) {
    TFilterDialog dlg(nullptr, Dir());
    ASSERT_TRUE(dlg.Create());
    auto* combo = dlg.Control<PComboBox>(101);
    combo->SetText("EPS");
    dlg.SetItemText(102, "conv.exe");
    dlg.SetItemText(103, "-e");
    kvtest::Click(dlg, 105);
    // Add writes only user lines, as name,program,option with CRLF; the fixed entries are never
    // written. The new line is then selected.
    EXPECT_EQ(ReadAll(Ini()), "EPS,conv.exe,-e\r\n");
    EXPECT_EQ(Names(dlg), (QStringList{"Windows Metafile", "Korvida Vector Format", "EPS"}));
    EXPECT_EQ(combo->GetSelIndex(), 2);
    EXPECT_EQ(dlg.ItemText(102), "conv.exe");

    combo->SetText("PNG");
    dlg.SetItemText(102, "png.sh");
    dlg.SetItemText(103, "-r 300");
    kvtest::Click(dlg, 105);
    EXPECT_EQ(ReadAll(Ini()), "EPS,conv.exe,-e\r\nPNG,png.sh,-r 300\r\n");
    // Two fixed entries plus the two added lines.
    ASSERT_EQ(dlg.Filters().size(), 4u);
    EXPECT_EQ(dlg.Filters()[3].Option, "-r 300");

    // A fixed entry is never removed; the file is written again as it was.
    Choose(dlg, 1);
    kvtest::Click(dlg, 106);
    EXPECT_EQ(ReadAll(Ini()), "EPS,conv.exe,-e\r\nPNG,png.sh,-r 300\r\n");
    EXPECT_EQ(combo->GetSelIndex(), 0);
    EXPECT_EQ(dlg.Filters().size(), 4u);

    Choose(dlg, 2);
    EXPECT_EQ(dlg.ItemText(102), "conv.exe");
    kvtest::Click(dlg, 106);
    // Deleting EPS rewrites the file with the remaining user line only.
    EXPECT_EQ(ReadAll(Ini()), "PNG,png.sh,-r 300\r\n");
    EXPECT_EQ(Names(dlg), (QStringList{"Windows Metafile", "Korvida Vector Format", "PNG"}));
    EXPECT_EQ(combo->GetSelIndex(), 0);
    EXPECT_TRUE(boxes.Shown().empty());

    // A typed name that no line has: nothing removed.
    combo->SetText("nothing of that name");
    kvtest::Click(dlg, 106);
    // Two fixed entries plus PNG remain.
    EXPECT_EQ(dlg.Filters().size(), 3u);
}

TEST_F(FilterDialog, ACommaInAnyFieldIsRefused) {
    // filter.ini passes over a line with a third comma: the filter would vanish.
    WriteAll(Ini(), "EPS,conv,-e\r\n");
    const char* cases[][3] = {{"EPS, colour", "conv", "-a"}, {"EPS", "/opt/a,b/conv", "-a"},
                              {"EPS", "conv", "-r 300,300"}};
    for (const auto& c : cases) {
        kv::ScriptedMessageBoxes refused;
        TFilterDialog dlg(nullptr, Dir());
        ASSERT_TRUE(dlg.Create());
        dlg.Control<PComboBox>(101)->SetText(c[0]);
        dlg.SetItemText(102, c[1]);
        dlg.SetItemText(103, c[2]);
        kvtest::Click(dlg, 105);
        ASSERT_EQ(refused.Shown().size(), 1u) << c[0];
        // Each comma case is refused with message 1405, and nothing is added or written.
        EXPECT_EQ(refused.Shown()[0].text, kv::LoadString(1405));
        EXPECT_EQ(refused.Shown()[0].flags, MB_OK | MB_ICONSTOP);
        EXPECT_EQ(dlg.Filters().size(), 3u);
        EXPECT_EQ(ReadAll(Ini()), "EPS,conv,-e\r\n");
        EXPECT_EQ(dlg.ItemText(102), QString::fromUtf8(c[1]));  // kept for a correction
    }
}

// Another program's filter.ini takes the file's name while Add writes the list (a
// second copy of the program that wrote its own list first): that file stays,
// the list read again is its, and the user is told that the change was not
// written. A write that fails on the disk says nothing, and leaves the file.
TEST_F(FilterDialog, AnotherProgramsListWrittenMeanwhileIsToldAndStays) {
    const std::string theirs = Dir() + "/theirs";
    for (const bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "another program's list" : "a failing disk");
        WriteAll(Ini(), "EPS,conv,-e\r\n");
        boxes.Clear();
        TFilterDialog dlg(nullptr, Dir());
        ASSERT_TRUE(dlg.Create());
        dlg.Control<PComboBox>(101)->SetText("PNG");
        dlg.SetItemText(102, "png.sh");
        {
            kvtest::FaultyDisk disk;
            if (taken)
                disk.AtFirst(kv::fileops::Op::Sync, [&] {
                    WriteAll(theirs, "SVG,tosvg,\r\n");
                    ASSERT_EQ(std::rename(theirs.c_str(), Ini().c_str()), 0);
                });
            disk.Arm(taken ? 0 : 1, taken ? kvtest::Fault::None : kvtest::Fault::Eio);
            kvtest::Click(dlg, 105);
        }
        // Either way, the file on disk is kept and the list is re-read from it, so the combo shows
        // its third line.
        const std::string list = taken ? "SVG,tosvg,\r\n" : "EPS,conv,-e\r\n";
        EXPECT_EQ(ReadAll(Ini()), list);
        EXPECT_EQ(Names(dlg), (QStringList{"Windows Metafile", "Korvida Vector Format", taken ? "SVG" : "EPS"}));
        std::vector<std::string> told;
        for (const kv::MessageBoxRequest& m : boxes.Shown()) told.push_back(m.text);
        EXPECT_EQ(told, taken ? std::vector<std::string>{kv::Format(kv::LoadString(1449).c_str(), Ini().c_str())}
                              : std::vector<std::string>{});
        // No temporary file or "theirs" is left beside filter.ini.
        EXPECT_EQ(QDir(app.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"filter.ini"});
    }
}

TEST_F(FilterDialog, OkKeepsTheChoiceForTheRun) {
    WriteAll(Ini(), "EPS,conv,-e\r\n");
    const std::string existing = Dir() + "/out.eps";
    WriteAll(existing, "x");
    {
        TFilterDialog dlg(nullptr, Dir());
        ASSERT_TRUE(dlg.Create());
        Choose(dlg, 2);
        EXPECT_EQ(dlg.ItemText(103), "-e");
        dlg.SetItemText(103, "-e -x");  // edited, not added
        dlg.SetItemText(104, QString::fromStdString(existing));
        // The file exists: Cancel keeps the dialog open with its texts.
        boxes.Answer(IDCANCEL);
        kvtest::Click(dlg, IDOK);
        EXPECT_FALSE(dlg.IsClosed());
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text, kv::LoadString(107));
        EXPECT_EQ(boxes.Shown()[0].caption, "CAUTION");
        EXPECT_EQ(boxes.Shown()[0].flags, MB_OKCANCEL | MB_ICONQUESTION);
        EXPECT_EQ(LastOutputFile, "");
        boxes.Answer(IDOK);
        kvtest::Click(dlg, IDOK);
        EXPECT_EQ(dlg.ReturnValue(), IDOK);
    }
    EXPECT_EQ(LastFilterIndex, 2);
    EXPECT_EQ(LastFilterType, FilterExternalProgram);
    EXPECT_EQ(LastFilterProgram, "conv");
    EXPECT_EQ(LastFilterOption, "-e -x");
    EXPECT_EQ(LastOutputFile, existing);

    // The next opening: the same line with its stored option, the output file.
    TFilterDialog again(nullptr, Dir());
    ASSERT_TRUE(again.Create());
    EXPECT_EQ(again.Control<PComboBox>(101)->GetSelIndex(), 2);
    // The line is selected again, but its option is reloaded from filter.ini, so the edit made at
    // OK is not shown; the output file is kept.
    EXPECT_EQ(again.ItemText(103), "-e");
    EXPECT_EQ(again.ItemText(104), QString::fromStdString(existing));
    kvtest::Click(again, IDCANCEL);
    EXPECT_EQ(again.ReturnValue(), IDCANCEL);
}

TEST_F(FilterDialog, PositionsAndNamesTheListNoLongerHas) {
    // Chosen at the last OK, gone from filter.ini since: the first line shows.
    LastFilterIndex = 7;
    TFilterDialog dlg(nullptr, Dir());
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.Control<PComboBox>(101)->GetSelIndex(), 0);

    // A name typed without choosing a line: the typed program is the filter.
    Choose(dlg, 1);
    dlg.Control<PComboBox>(101)->SetText("my filter");
    dlg.SetItemText(102, "tool");
    dlg.SetItemText(103, "-q");
    kvtest::Click(dlg, IDOK);
    EXPECT_EQ(dlg.ReturnValue(), IDOK);
    EXPECT_EQ(LastFilterType, FilterExternalProgram);
    // A typed name that matches no line leaves LastFilterIndex as it was, and the typed program
    // and option are used.
    EXPECT_EQ(LastFilterIndex, 7);
    EXPECT_EQ(LastFilterProgram, "tool");

    // Typed exactly as a line is named: that line.
    TFilterDialog named(nullptr, Dir());
    ASSERT_TRUE(named.Create());
    named.Control<PComboBox>(101)->SetText("Korvida Vector Format");
    kvtest::Click(named, IDOK);
    EXPECT_EQ(LastFilterType, FilterVectorFile);
    EXPECT_EQ(LastFilterIndex, 1);
}

TEST_F(FilterDialog, Browse) {
    kv::ScriptedFileDialogs files;
    TFilterDialog dlg(nullptr, Dir());
    ASSERT_TRUE(dlg.Create());
    files.Choose({"/somewhere/page.wmf"});
    kvtest::Click(dlg, 107);
    // Browse (107) opens a Save dialog and puts the chosen name into the output field 104.
    EXPECT_EQ(dlg.ItemText(104), "/somewhere/page.wmf");
    ASSERT_EQ(files.Shown().size(), 1u);
    const kv::FileDialogRequest& r = files.Shown()[0];
    EXPECT_EQ(r.kind, kv::FileDialogKind::Save);
    EXPECT_EQ(r.title, "Export");
    ASSERT_EQ(r.filters.size(), 4u);
    EXPECT_EQ(r.filters[2].description, "EPSF (*.eps)");
    EXPECT_EQ(r.filterIndex, 1);
    EXPECT_EQ(r.defExt, ".");
    EXPECT_EQ(r.flags, DWORD(0x81806));

    // The name is proposed again; a cancel says nothing, a failure its number.
    files.Cancel();
    kvtest::Click(dlg, 107);
    // The second Browse proposes the name from the first one.
    EXPECT_EQ(files.Shown()[1].fileName, "/somewhere/page.wmf");
    EXPECT_TRUE(boxes.Shown().empty());
    files.Fail(FNERR_INVALIDFILENAME);
    kvtest::Click(dlg, 107);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    // The failure is reported by its number under "WARNING", and the output field keeps its name.
    EXPECT_EQ(boxes.Shown()[0].text, "Error No. #12290");
    EXPECT_EQ(boxes.Shown()[0].caption, "WARNING");
    EXPECT_EQ(dlg.ItemText(104), "/somewhere/page.wmf");
}

TEST_F(FilterDialog, ExportCommandFromTheChartWindow) {
    kvtest::FakeChart chart;
    chart.Document.AxisSets.Flush();
    chart.Document.AxisSets.Add(kvtest::MakeSampleBoxFrame().release());
    chart.Document.Env->PrintableWidth = 11338;
    chart.Document.Env->PrintableHeight = 16270;
    // The metafile is drawn with this margin added around the graph.
    chart.Settings.WMFMargin = 100;
    const std::string wmf = Dir() + "/page.wmf";

    kvtest::OnNextModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TFilterDialog*>(w);
        ASSERT_TRUE(dlg);
        dlg->SetItemText(104, QString::fromStdString(wmf));
        kvtest::Click(*dlg, IDOK);
    });
    EXPECT_EQ(RunFileExport(&chart, Dir()), 1);
    const std::string bytes = ReadAll(wmf);
    kv::wmf::Metafile mf;
    ASSERT_TRUE(kv::wmf::ParseMetafile(bytes.data(), bytes.size(), &mf));
    TRect e;
    TDC none;
    chart.DrawGraph(2, none, nullptr, &e);
    // The metafile box is the drawn width plus 200, which is twice the WMFMargin of 100 set above.
    EXPECT_EQ(mf.box.right, e.Width() + 200);

    // Cancelled: nothing exported.
    kvtest::OnNextModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TFilterDialog*>(w);
        ASSERT_TRUE(dlg);
        Choose(*dlg, 1);
        dlg->SetItemText(104, QString::fromStdString(Dir() + "/never.kvx"));
        kvtest::Click(*dlg, IDCANCEL);
    });
    // A cancelled dialog returns 0 and writes no file, even with an output name typed.
    EXPECT_EQ(RunFileExport(&chart, Dir()), 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Dir() + "/never.kvx")));

    // The kvx file.
    kvtest::OnNextModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TFilterDialog*>(w);
        ASSERT_TRUE(dlg);
        Choose(*dlg, 1);
        dlg->SetItemText(104, QString::fromStdString(Dir() + "/page.kvx"));
        kvtest::Click(*dlg, IDOK);
    });
    EXPECT_EQ(RunFileExport(&chart, Dir()), 1);
    // rfind at position 0 tests that the file begins with the kvx header line.
    EXPECT_EQ(ReadAll(Dir() + "/page.kvx").rfind("% Korvida kvx format file", 0), 0u);
    EXPECT_TRUE(boxes.Shown().empty());
}

}  // namespace
