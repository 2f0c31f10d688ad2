// The data-reading dialog: filling, preview, search methods, change of file and
// the checks of OK.

#include "dialogs/dataread.h"
#include "dialogs/kit/dlgtext.h"
#include "dialogs/styleitems.h"
#include "dialogs/support/driver.h"
#include "model/datafile.h"
#include "model/plot.h"
#include "platform/filedialog.h"
#include "platform/messagebox.h"
#include "support/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <climits>

#include <memory>
#include <string>
#include <vector>

namespace {

// Drives TDataReadDialog over a TPlot whose DataFileName points at files written into a temporary
// directory. The tests check how the dialog fills its controls from the series' TPlotFile, how it
// previews at most 100 numbered lines of the file, and how it refuses memory data or a file it
// cannot open. They also cover changing the file through the scripted open dialog, storing search
// methods at once, and checking OK field by field. Each test builds a plot with Series, opens a
// dialog on it, drives it by control id, and reads results back from the plot, the controls and
// the scripted message boxes. DataReadFilterIndex is global and keeps the chosen open-dialog
// filter between dialogs, so SetUp resets it.
const std::string kMsg27 = "ファイルをオープンできません。";
const std::string kMsg46 = "このデータはメモリデータです。.\n再読込できません。";

// Each test gets its own temporary directory. data_ names a 250-row file in it, which is more rows
// than the preview holds, so the 100-line cap is always reached.
class DataReadDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // A filter chosen in an earlier test would otherwise show up as the open dialog's starting
        // filter.
        DataReadFilterIndex = 0;
        std::string rows;
        // Row i reads "i,i*i" with a CRLF ending, so row 12 is "12,144" and row 100 is
        // "100,10000".
        for (int i = 1; i <= 250; ++i) rows += std::to_string(i) + "," + std::to_string(i * i) + "\r\n";
        data_ = Write("data.dat", rows);
    }

    // Writes the bytes unchanged into dir_, or into the directory given. It returns the path as
    // UTF-8. A failed open is reported, but the path is still returned.
    std::string Write(const char* name, const std::string& bytes, QString in = {}) {
        const QString path = (in.isEmpty() ? dir_.path() : in) + u'/' + QString::fromUtf8(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), qint64(bytes.size()));
        return path.toStdString();
    }

    // lstrcpynA copies at most MAX_PATH-1 characters and always terminates, so a longer path is
    // cut short in DataFileName.
    static std::unique_ptr<TPlot> Series(const std::string& path) {
        auto plot = std::make_unique<TPlot>();
        lstrcpynA(plot->DataFileName, path.c_str(), MAX_PATH);
        return plot;
    }

    // Reads every string of the preview list box 110, in list order.
    static std::vector<QString> Preview(TDataReadDialog& dlg) {
        std::vector<QString> out;
        auto* list = dlg.Control<PListBox>(110);
        for (int i = 0; i < list->GetCount(); ++i) out.push_back(list->GetString(i));
        return out;
    }

    QTemporaryDir dir_;
    std::string data_;
};

TEST_F(DataReadDialogTest, FillsEveryControlFromTheSeries) {
    auto plot = Series(data_);
    TPlotFile& f = plot->PlotFile;
    f.XColumn = 3;
    f.YColumn = 0;
    f.StartRow = 12;
    f.EndRow = -1;
    f.RowSkip = 2;
    f.XMaxColumn = 4;
    f.XMinColumn = 5;
    f.YMaxColumn = 6;
    f.YMinColumn = 7;
    f.IsXErrorBar = 1;
    f.IsYErrorBar = 2;  // only 1 ticks
    f.CommentMode = 2;
    f.SearchMethod = 0;
    f.ParamColumnSpec = "1, 3-5";
    kv::ScriptedMessageBoxes boxes;
    // Before Create the title is the dialog's own; Create replaces it with the name of the file it
    // previews.
    TDataReadDialog dlg(nullptr, plot.get());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("数値ﾃﾞｰﾀの読取り"));
    dlg.Create();
    // Control ids and the fields they show: 102 XColumn, 103 YColumn, 104 StartRow, 105 EndRow,
    // 106 RowSkip, 111 XMaxColumn, 115 XMinColumn, 112 YMaxColumn, 116 YMinColumn, 122
    // ParamColumnSpec.
    const std::pair<int, const char*> texts[] = {{102, "3"},  {103, "0"}, {104, "12"}, {105, "-1"},
                                                 {106, "2"},  {111, "4"}, {115, "5"},  {112, "6"},
                                                 {116, "7"},  {122, "1, 3-5"}};
    for (const auto& [id, want] : texts) EXPECT_EQ(dlg.ItemText(id), QString::fromUtf8(want)) << id;
    // 113 and 114 are the error-bar boxes. Comment mode 2 ticks only 109 of 108, 109 and 121.
    // Search method 0 ticks only 118 of 118, 119 and 120.
    const std::pair<int, int> checks[] = {{113, 1}, {114, 0}, {108, 0}, {109, 1}, {121, 0},
                                          {118, 1}, {119, 0}, {120, 0}};
    for (const auto& [id, want] : checks) EXPECT_EQ(dlg.IsItemChecked(id), want) << id;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("data.dat"));
    EXPECT_EQ(dlg.Label(102)->text(), QStringLiteral("X-ﾃﾞｰﾀ(&X):"));
    EXPECT_EQ(dlg.ItemText(123), QStringLiteral("ﾌｧｲﾙの変更(&H)"));
    EXPECT_EQ(dlg.Control<PGroupBox>(117)->title(), QStringLiteral("ﾃﾞｰﾀ検索方法"));

    // Each preview line is the row number right-aligned to three places, then " : " and the row
    // text without its line end.
    const std::vector<QString> lines = Preview(dlg);
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_EQ(lines[0], QStringLiteral("  1 : 1,1"));
    EXPECT_EQ(lines[11], QStringLiteral(" 12 : 12,144"));
    EXPECT_EQ(lines[99], QStringLiteral("100 : 100,10000"));
    EXPECT_EQ(dlg.Control<PListBox>(110)->GetSelIndex(), 11);  // line StartRow
    EXPECT_TRUE(boxes.Shown().empty());

    // Out-of-range modes leave their buttons off; a first row beyond the preview
    // selects nothing.
    f.CommentMode = 5;
    // Neither value matches a button, so none of the comment or search buttons is ticked.
    f.SearchMethod = 7;
    f.StartRow = 101;
    TDataReadDialog other(nullptr, plot.get());
    other.Create();
    for (int id : {108, 109, 121, 118, 119, 120}) EXPECT_EQ(other.IsItemChecked(id), 0) << id;
    // Row 101 would be index 100, one past the last of the 100 preview lines.
    EXPECT_EQ(other.Control<PListBox>(110)->GetSelIndex(), LB_ERR);
    f.StartRow = INT_MIN;  // a damaged value selects nothing either
    TDataReadDialog damaged(nullptr, plot.get());
    damaged.Create();
    EXPECT_EQ(damaged.Control<PListBox>(110)->GetSelIndex(), LB_ERR);
    EXPECT_EQ(damaged.ItemText(104), QStringLiteral("-2147483648"));
}

TEST_F(DataReadDialogTest, PreviewCutsLongLinesAndNeverSplitsACharacter) {
    std::string bytes = std::string(3000, 'a') + "\n";  // three reads: 1999 + 1001 + ...
    bytes += std::string(98, 'b') + "\x83\x65" + "tail\r\n";   // a double-byte character at 98
    bytes += "last";                                           // no line end
    auto plot = Series(Write("long.txt", bytes));
    kv::ScriptedMessageBoxes boxes;
    TDataReadDialog dlg(nullptr, plot.get());
    dlg.Create();
    const std::vector<QString> lines = Preview(dlg);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], QStringLiteral("  1 : ") + QString(99, u'a'));
    EXPECT_EQ(lines[1], QStringLiteral("  2 : ") + QString(99, u'a'));
    EXPECT_EQ(lines[2], QStringLiteral("  3 : ") + QString(98, u'b'));
    EXPECT_EQ(lines[3], QStringLiteral("  4 : last"));
}

TEST_F(DataReadDialogTest, MemorySeriesAreRefusedBeforeShowing) {
    // IsFileData values 0 and 2 are both treated as memory data. The RunModal callback fails the
    // test if the dialog ever appears.
    for (int kind : {0, 2}) {
        auto plot = Series(data_);
        plot->IsFileData = kind;
        plot->PlotFile.XColumn = 5;
        kv::ScriptedMessageBoxes boxes;
        TDataReadDialog dlg(nullptr, plot.get());
        const int code = kvtest::RunModal(dlg, [] { ADD_FAILURE() << "shown"; });
        EXPECT_EQ(code, IDCANCEL);
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text, kMsg46);
        EXPECT_EQ(boxes.Shown()[0].flags, MB_OK | MB_ICONSTOP);
        EXPECT_EQ(boxes.Shown()[0].caption, "korvida");
        // The refusal comes before OK could store anything, so the column keeps its value.
        EXPECT_EQ(plot->PlotFile.XColumn, 5);
    }
}

TEST_F(DataReadDialogTest, AMissingFileThenAnotherFileChosen) {
    auto plot = Series(dir_.path().toStdString() + "/missing.dat");
    kv::ScriptedMessageBoxes boxes;
    kv::ScriptedFileDialogs files;
    // The open dialog is scripted to return data_ with filter index 3.
    files.Choose({data_}, 3);
    TDataReadDialog dlg(nullptr, plot.get());
    const int code = kvtest::RunModal(dlg, [&] {
        // When the dialog appears, the open failure has already been reported once, and nothing
        // was previewed.
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text, kMsg27);
        EXPECT_TRUE(Preview(dlg).empty());
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("missing.dat"));
        kvtest::Click(dlg, 123);
        EXPECT_EQ(Preview(dlg).size(), 100u);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("data.dat"));
        // A change of file only refills the preview and the title; DataFileName is written only
        // when OK is pressed, as checked below.
        EXPECT_EQ(std::string(plot->DataFileName), dir_.path().toStdString() + "/missing.dat");
        kvtest::Click(dlg, IDOK);
    });
    EXPECT_EQ(code, IDOK);
    EXPECT_EQ(std::string(plot->DataFileName), data_);
    EXPECT_EQ(boxes.Shown().size(), 1u);
    ASSERT_EQ(files.Shown().size(), 1u);
    const kv::FileDialogRequest& r = files.Shown()[0];
    EXPECT_EQ(r.kind, kv::FileDialogKind::Open);
    EXPECT_EQ(r.owner, &dlg);
    EXPECT_EQ(r.title, "数値ﾃﾞｰﾀのｵｰﾌﾟﾝ");
    ASSERT_EQ(r.filters.size(), 4u);
    EXPECT_EQ(r.filters[0].description, "(*.dat)");
    EXPECT_EQ(r.filters[0].pattern, "*.dat");
    EXPECT_EQ(r.filters[1].pattern, "*.*");
    EXPECT_EQ(r.filters[2].pattern, "*.txt");
    EXPECT_EQ(r.filters[3].pattern, "*.csv");
    // SetUp cleared DataReadFilterIndex, so the first change of file starts at filter 0.
    EXPECT_EQ(r.filterIndex, 0);
    EXPECT_EQ(r.defExt, ".");
    EXPECT_EQ(r.flags, 0x81804u);
    // The filter chosen in the open dialog is kept globally for the next change of file.
    EXPECT_EQ(DataReadFilterIndex, 3);
}

// The title is the name of the file the preview reads: a name given here has '/'
// as its only separator, a stored Windows name shows its last part.
TEST_F(DataReadDialogTest, TitledWithTheNameOfTheFileItReads) {
    // PartCan reports whether the file system accepts any character in a name. If it does not, the
    // backslash case gets an empty path and is skipped.
    const bool anyName = kvtest::PartCan(kvtest::Need::AnyNameCharacter);
    const std::string backslash = anyName ? Write("a\\b.dat", "7,8\n") : std::string();
    const std::string japanese = Write("表.dat", "1,2\n3,4\n");
    std::string stored;  // as the document keeps it, in CP932: 0x95 0x5C
    ASSERT_TRUE(kv::ToDocExact(QString::fromStdString(japanese), &stored));
    struct Case {
        std::string path;
        QString title;
        std::size_t previewed;
    } cases[] = {
        {backslash, QStringLiteral("a\\b.dat"), 1},
        {stored, QStringLiteral("表.dat"), 2},
        {"D:\\data\\run1.dat", QStringLiteral("run1.dat"), 0},
        {dir_.path().toStdString() + "/..", QString(), 0},
    };
    for (const Case& c : cases) {
        if (c.path.empty()) continue;
        kv::ScriptedMessageBoxes boxes;
        auto plot = Series(c.path);
        TDataReadDialog dlg(nullptr, plot.get());
        dlg.Create();
        EXPECT_EQ(dlg.windowTitle(), c.title) << c.path;
        EXPECT_EQ(Preview(dlg).size(), c.previewed) << c.path;
    }

    // Another such file chosen.
    if (!anyName) return;
    kv::ScriptedMessageBoxes boxes;
    kv::ScriptedFileDialogs files;
    // A backslash name chosen through change of file is likewise shown whole, and is read.
    files.Choose({Write("c\\d.dat", "1,1\n")});
    auto plot = Series(data_);
    TDataReadDialog dlg(nullptr, plot.get());
    dlg.Create();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("data.dat"));
    kvtest::Click(dlg, 123);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("c\\d.dat"));
    EXPECT_EQ(Preview(dlg).size(), 1u);
}

TEST_F(DataReadDialogTest, ChangeOfFileCancelledFailedAndTheFilterKept) {
    auto plot = Series(data_);
    kv::ScriptedMessageBoxes boxes;
    kv::ScriptedFileDialogs files;
    // Answers are queued in order, one per click of 123: a choice with filter 2, a cancel, a
    // failure, two names that cannot be stored, and an over-long path.
    files.Choose({data_}, 2);
    files.Cancel();
    files.Fail(FNERR_SUBCLASSFAILURE);
    files.Choose({dir_.path().toStdString() + "/€.dat"});   // no CP932 form
    // Kept as "a\b.dat", the name would read another file.
    files.Choose({Write("a¥b.dat", "1,2\n")});
    files.Choose({"/" + std::string(300, 'd') + "/a.dat"});  // longer than a stored name
    TDataReadDialog dlg(nullptr, plot.get());
    dlg.Create();
    for (int i = 0; i < 6; ++i) kvtest::Click(dlg, 123);
    ASSERT_EQ(files.Shown().size(), 6u);
    EXPECT_EQ(files.Shown()[0].filterIndex, 0);
    EXPECT_EQ(files.Shown()[1].filterIndex, 2);  // the filter of the last change
    // Cancelled, failed and refused choices leave the kept filter index at 2.
    EXPECT_EQ(files.Shown()[5].filterIndex, 2);
    ASSERT_EQ(boxes.Shown().size(), 4u);  // the cancel shows nothing
    // The failure shows its number under "WARNING". The two unstorable names both show 12290, and
    // the over-long path shows 12291.
    EXPECT_EQ(boxes.Shown()[0].text, "Error No. #12289");
    EXPECT_EQ(boxes.Shown()[0].caption, "WARNING");
    EXPECT_EQ(boxes.Shown()[0].flags, MB_OK | MB_ICONSTOP);
    EXPECT_EQ(boxes.Shown()[1].text, "Error No. #12290");
    EXPECT_EQ(boxes.Shown()[2].text, "Error No. #12290");
    EXPECT_EQ(boxes.Shown()[3].text, "Error No. #12291");
    // Only the first choice succeeded, and it named data_ itself, so the dialog still reads data_.
    EXPECT_EQ(std::string(dlg.GetFilePath()), data_);
    EXPECT_EQ(Preview(dlg).size(), 100u);
}

TEST_F(DataReadDialogTest, SearchMethodsStoreAtOnceAndPreviewTheReadersFile) {
    // The same name in another directory, which becomes the current one.
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    // A one-line file with the same name as data_, found only by a search of the current
    // directory.
    Write("data.dat", "other\n", other.path());
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(other.path().toUtf8().constData()), 0);
    // The data drive is global, so it is saved here and restored at the end.
    const std::string savedDrive = GetDataDrive();
    SetDataDrive("D:");

    // Stored as a Windows path on drive E:; the data drive D: takes its place.
    auto plot = Series("E:" + data_);
    kv::ScriptedMessageBoxes boxes;
    TDataReadDialog dlg(nullptr, plot.get());
    const int code = kvtest::RunModal(dlg, [&] {
        EXPECT_EQ(Preview(dlg).size(), 100u);
        // The radio button stores SearchMethod 2 in the plot at once and re-reads the preview.
        // Under this method, data.dat is taken from the current directory, which gives the single
        // "other" line.
        kvtest::Click(dlg, 120);
        EXPECT_EQ(plot->PlotFile.SearchMethod, 2);
        EXPECT_EQ(Preview(dlg), std::vector<QString>{QStringLiteral("  1 : other")});
        // Method 1 previews the full 250-row file again, with its drive taken from the data drive.
        kvtest::Click(dlg, 119);
        EXPECT_EQ(plot->PlotFile.SearchMethod, 1);
        EXPECT_EQ(Preview(dlg).size(), 100u);
        kvtest::Click(dlg, 120);
        kvtest::Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(code, IDCANCEL);
    EXPECT_EQ(plot->PlotFile.SearchMethod, 2);  // Cancel does not undo it
    EXPECT_TRUE(boxes.Shown().empty());

    // Restores the drive and the working directory so later tests find data_ and relative names as
    // before.
    SetDataDrive(savedDrive.c_str());
    ASSERT_EQ(::chdir(cwd), 0);
}

TEST_F(DataReadDialogTest, PickingAPreviewLineSetsTheFirstRow) {
    auto plot = Series(data_);
    kv::ScriptedMessageBoxes boxes;
    TDataReadDialog dlg(nullptr, plot.get());
    kvtest::RunModal(dlg, [&] {
        auto* list = dlg.Control<PListBox>(110);
        // The item is scrolled into view first so that the mouse click lands on it.
        list->scrollToItem(list->item(11));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(11)).center());
        // Preview index 11 is row 12, so the first-row field reads "12".
        EXPECT_EQ(dlg.ItemText(104), QStringLiteral("12"));
        dlg.CloseWindow(IDCANCEL);
    });
    // The click changed only the field's text. Cancel stores nothing, so StartRow keeps the plot's
    // value.
    EXPECT_EQ(plot->PlotFile.StartRow, 1);
}

// Each case types one text into a field of a dialog with valid values and
// presses OK.
TEST_F(DataReadDialogTest, OkChecksEachFieldInOrderAndStoresAsItGoes) {
    // typed lists control ids with the text to type; message is the resource id of the expected
    // stop message, and messages[message - 47] gives its text.
    struct Case {
        std::vector<std::pair<int, const char*>> typed;
        int message;  // 0: accepted
        const char* why;
    };
    // X and Y columns accept 0 to 99, and letters read as 0. Error columns reject 0, so letters
    // fail there too. The row step must be above 0. Start and end rows are not checked. The
    // parameter list must be ranges in ascending order; blanks and an empty list are accepted.
    const Case cases[] = {
        {{{102, "0"}}, 0, "X column 0 is the row number"},
        {{{102, "abc"}, {103, "xyz"}}, 0, "letters read as 0"},
        {{{102, "100"}}, 48, "X column above 99"},
        {{{102, "-1"}}, 48, "X column below 0"},
        {{{102, "99999999999"}}, 48, "X column overflow"},
        {{{103, "100"}}, 49, "Y column above 99"},
        {{{106, "0"}}, 50, "row step 0"},
        {{{106, "-2"}}, 50, "negative row step"},
        {{{104, "0"}, {105, "-5"}}, 0, "rows unchecked"},
        {{{111, "0"}}, 51, "X error max 0 with the box unticked"},
        {{{115, "100"}}, 51, "X error min"},
        {{{112, "abc"}}, 52, "letters in an error column"},
        {{{116, "0"}}, 52, "Y error min"},
        {{{122, "1-"}}, 47, "bad parameter list"},
        {{{122, "3-2"}}, 47, "descending range"},
        {{{122, " 1 , 5-7 "}}, 0, "blanks in the parameter list"},
        {{{122, ""}}, 0, "empty parameter list"},
    };
    // Texts of messages 47 to 52, in id order.
    const std::string messages[] = {"パラメータが不正です。", "X-データが不正です。", "Y-データが不正です。",
                                    "行スキップが不正です。", "X - 最大／最小が不正です。",
                                    "Y - 最大／最小が不正です。"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto plot = Series(data_);
        kv::ScriptedMessageBoxes boxes;
        TDataReadDialog dlg(nullptr, plot.get());
        dlg.Create();
        // The dialog was filled with valid values from the plot, so only the typed fields differ.
        for (const auto& [id, text] : c.typed) dlg.SetItemText(id, QString::fromUtf8(text));
        kvtest::Click(dlg, IDOK);
        if (c.message == 0) {
            EXPECT_EQ(dlg.ReturnValue(), IDOK);
            EXPECT_TRUE(boxes.Shown().empty());
        } else {
            // A failed check keeps the dialog open and shows exactly one stop message.
            EXPECT_FALSE(dlg.IsClosed());
            ASSERT_EQ(boxes.Shown().size(), 1u);
            EXPECT_EQ(boxes.Shown()[0].text, messages[c.message - 47]);
            EXPECT_EQ(boxes.Shown()[0].flags, MB_OK | MB_ICONSTOP);
        }
    }
}

TEST_F(DataReadDialogTest, AFailedCheckKeepsWhatWasStoredBeforeIt) {
    auto plot = Series(data_);
    plot->PlotFile.XColumn = 1;
    plot->PlotFile.ParamColumnSpec = "2";
    kv::ScriptedMessageBoxes boxes;
    TDataReadDialog dlg(nullptr, plot.get());
    dlg.Create();
    // A bad parameter list after a valid X column: nothing is stored.
    dlg.SetItemText(102, QStringLiteral("7"));
    dlg.SetItemText(122, QStringLiteral("1--2"));
    // The parameter list is checked before the X column, so its failure stops OK before X is
    // stored.
    kvtest::Click(dlg, IDOK);
    EXPECT_EQ(plot->PlotFile.XColumn, 1);
    EXPECT_EQ(plot->PlotFile.ParamColumnSpec, "2");
    // A Y column of 100: the list and the X column are stored, Y is not.
    dlg.SetItemText(122, QStringLiteral("4-6"));
    dlg.SetItemText(103, QStringLiteral("100"));
    kvtest::Click(dlg, IDOK);
    EXPECT_EQ(plot->PlotFile.ParamColumnSpec, "4-6");
    EXPECT_EQ(plot->PlotFile.XColumn, 7);
    // The rejected Y column is not stored, so YColumn keeps the value the plot had.
    EXPECT_EQ(plot->PlotFile.YColumn, 2);
    EXPECT_EQ(boxes.Shown().size(), 2u);
    // Fixed, OK stores the rest: rows, switches, comment and search modes.
    dlg.SetItemText(103, QStringLiteral("9"));
    dlg.SetItemText(104, QStringLiteral("3"));
    dlg.SetItemText(105, QStringLiteral("2"));
    // 114 toggles the Y error-bar box on. Clicking 121 selects comment mode 3.
    kvtest::Click(dlg, 114);
    kvtest::Click(dlg, 121);
    kvtest::Click(dlg, IDOK);
    EXPECT_EQ(dlg.ReturnValue(), IDOK);
    const TPlotFile& f = plot->PlotFile;
    EXPECT_EQ(f.YColumn, 9);
    EXPECT_EQ(f.StartRow, 3);
    // An end row below the start row is accepted, since rows are not checked.
    EXPECT_EQ(f.EndRow, 2);
    EXPECT_EQ(f.IsYErrorBar, 1);
    EXPECT_EQ(f.IsXErrorBar, 0);
    EXPECT_EQ(f.CommentMode, 3);
    // 118 was already ticked, and it stores search method 0.
    EXPECT_EQ(f.SearchMethod, 0);

    // With no comment or search button on, the modes keep their values.
    auto odd = Series(data_);
    odd->PlotFile.CommentMode = 9;
    odd->PlotFile.SearchMethod = 0;
    TDataReadDialog keep(nullptr, odd.get());
    keep.Create();
    kvtest::Click(keep, IDOK);
    EXPECT_EQ(odd->PlotFile.CommentMode, 9);
}

TEST_F(DataReadDialogTest, ReloadItemsDisableTheControlsOfUnchosenSettings) {
    // One byte per reload item, where nonzero means the setting is chosen; only the first row is
    // chosen here.
    BYTE items[ReloadItemCount] = {};
    items[ReloadItem::StartRow] = 1;
    auto plot = Series(data_);
    kv::ScriptedMessageBoxes boxes;
    TDataReadDialog dlg(nullptr, plot.get(), items);
    kvtest::RunModal(dlg, [&] {
        for (int id : {102, 113, 111, 115, 103, 114, 112, 116, 122, 105, 106, 108, 109, 121, 118,
                       119, 120})
            EXPECT_FALSE(dlg.IsControlEnabled(id)) << id;
        // The first-row field, the preview, the change-file button, OK (1) and Cancel (2) stay
        // enabled.
        for (int id : {104, 110, 123, 1, 2}) EXPECT_TRUE(dlg.IsControlEnabled(id)) << id;
        auto* list = dlg.Control<PListBox>(110);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(4)).center());
        // Preview line index 4 still sets the first-row field, to row 5.
        EXPECT_EQ(dlg.ItemText(104), QStringLiteral("5"));
        kvtest::Click(dlg, IDOK);
    });
    EXPECT_EQ(dlg.ReturnValue(), IDOK);
    EXPECT_EQ(plot->PlotFile.StartRow, 5);
    EXPECT_EQ(plot->PlotFile.XColumn, 1);  // disabled fields are stored as filled
}

}  // namespace
