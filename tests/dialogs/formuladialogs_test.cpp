// The formula dialogs: user constants with ".cst" import, user functions, quick
// evaluation and the calculated curve.

#include "dialogs/formuladialogs.h"
#include "dialogs/kit/dlgtext.h"
#include "dialogs/support/driver.h"
#include "model/boxframe.h"
#include "model/plot.h"
#include "numerics/constfile.h"
#include "platform/filedialog.h"
#include "platform/messagebox.h"
#include "platform/stringtable.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The text of a string-table id, to compare with a shown message.
std::string Msg(int id) { return kv::LoadString(id); }

// Writes the bytes unchanged in binary mode and returns the path. On failure it records a test
// failure but still returns the path, so the test goes on and fails where it uses the file.
std::string WriteFile(const QTemporaryDir& dir, const char* name, const std::string& bytes) {
    const std::string path = dir.path().toStdString() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        ADD_FAILURE() << "cannot write " << path << ": " << std::strerror(errno);
        return path;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// Copies the constants by index from LowerBound to UpperBound inclusive, so a test can compare the
// whole container in one expectation.
std::vector<TUserConstElement> Consts(const BoxFrame& set) {
    std::vector<TUserConstElement> v;
    for (int i = set.UserConsts.LowerBound(); i <= set.UserConsts.UpperBound(); ++i)
        v.push_back(set.UserConsts[i]);
    return v;
}

// Texts of all list rows, top to bottom.
QStringList ListTexts(PListBox* list) {
    QStringList l;
    for (int i = 0; i < list->GetCount(); ++i) l << list->GetString(i);
    return l;
}

// Closes the dialog a handler opens with Cancel, recording its resource id.
void CancelNextModal(std::vector<int>* opened) {
    // The ASSERT returns only from the handler, so a wrong dialog type fails the test without
    // closing that dialog.
    kvtest::OnNextModal([opened](QWidget* w) {
        auto* d = qobject_cast<PDialog*>(w);
        ASSERT_NE(d, nullptr);
        opened->push_back(d->ResourceId());
        d->CloseWindow(IDCANCEL);
    });
}

// ---- User constants ----

TEST(UserConstDialog, ListsAddsRemovesAndAppliesOnlyOnOk) {
    BoxFrame set;
    set.UserConsts.Add(TUserConstElement("Rate", 2.5));
    set.UserConsts.Add(TUserConstElement("p", 3.14159265358979323));
    TUserConst dlg(nullptr, &set);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("ﾕｰｻﾞ定義定数"));
    dlg.Create();
    auto* list = dlg.Control<PListBox>(TUserConst::ListId);
    ASSERT_NE(list, nullptr);
    // Each row reads "name = value"; pi is listed to 15 significant digits.
    EXPECT_EQ(ListTexts(list), (QStringList{"Rate = 2.5", "p = 3.14159265358979"}));

    // Add puts the edit's text at the top, unchecked, and the edit keeps it.
    dlg.SetItemText(101, QStringLiteral("rate = 9"));
    // Button 102 adds, 103 removes and 104 imports. Each added line goes on top, so the newest
    // comes first.
    kvtest::Click(dlg, 102);
    // Text that is no definition is still listed; lines are parsed only at OK.
    dlg.SetItemText(101, QStringLiteral("not a definition"));
    kvtest::Click(dlg, 102);
    EXPECT_EQ(dlg.ItemText(101), QStringLiteral("not a definition"));
    EXPECT_EQ(dlg.Lines(), (Lines{"not a definition", "rate = 9", "Rate = 2.5", "p = 3.14159265358979"}));

    // Remove: nothing selected changes nothing; then the line at the same index is
    // selected, none after the last.
    kvtest::Click(dlg, 103);
    EXPECT_EQ(dlg.Lines().size(), 4u);
    // Removing row 0 of four selects the new row 0. Removing row 2, the last of three, leaves none
    // selected.
    list->SetSelIndex(0);
    kvtest::Click(dlg, 103);
    EXPECT_EQ(list->GetSelIndex(), 0);
    list->SetSelIndex(2);
    kvtest::Click(dlg, 103);
    EXPECT_EQ(list->GetSelIndex(), LB_ERR);
    EXPECT_EQ(dlg.Lines(), (Lines{"rate = 9", "Rate = 2.5"}));
    EXPECT_EQ(Consts(set).size(), 2u);  // nothing stored before OK

    // OK: the line nearer the top wins; the value is rounded to what was listed.
    kvtest::Click(dlg, IDOK);
    EXPECT_EQ(dlg.ReturnValue(), IDOK);
    // "rate" and "Rate" count as the same name, so only the upper line's value is kept.
    EXPECT_EQ(Consts(set), (std::vector<TUserConstElement>{{"rate", 9}}));
}

TEST(UserConstDialog, ChoosingALineCopiesItIntoTheEditField) {
    BoxFrame set;
    set.UserConsts.Add(TUserConstElement("a", 1));
    set.UserConsts.Add(TUserConstElement("b", 2));
    TUserConst dlg(nullptr, &set);
    kvtest::RunModal(dlg, [&] {
        auto* list = dlg.Control<PListBox>(TUserConst::ListId);
        const QRect r = list->visualItemRect(list->item(1));
        // A real mouse click inside RunModal, where the dialog is shown and the row has a
        // position.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
        EXPECT_EQ(dlg.ItemText(101), QStringLiteral("b = 2"));
        kvtest::Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(Consts(set).size(), 2u);
}

TEST(UserConstDialog, ImportsConstantFilesAndParsesOnlyAtOk) {
    QTemporaryDir dir;
    const std::string path =
        WriteFile(dir, "c.cst", "a = 1\n; comment\nb = 2 ' note\n\nc = 3:14\nsin = 1\n");
    BoxFrame set;
    set.UserConsts.Add(TUserConstElement("k", 7));
    kv::ScriptedFileDialogs files;
    kv::ScriptedMessageBoxes boxes;
    files.Choose({path});
    TUserConst dlg(nullptr, &set);
    dlg.Create();
    kvtest::Click(dlg, 104);
    ASSERT_EQ(files.Shown().size(), 1u);
    const kv::FileDialogRequest& req = files.Shown()[0];
    EXPECT_EQ(req.kind, kv::FileDialogKind::Open);
    EXPECT_EQ(req.title, "Open User Constant Data");
    ASSERT_EQ(req.filters.size(), 1u);
    EXPECT_EQ(req.filters[0].description, "User Constant Data(*.cst)");
    EXPECT_EQ(req.filters[0].pattern, "*.cst");
    // No file name is offered up front.
    EXPECT_EQ(req.fileName, "");
    EXPECT_EQ(req.flags, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER);
    // The imported lines follow the listed ones, comments cut and empty lines kept.
    EXPECT_EQ(dlg.Lines(), (Lines{"k = 7", "a = 1", "", "b = 2 ", "", "c = 3", "sin = 1"}));
    EXPECT_TRUE(boxes.Shown().empty());
    kvtest::Click(dlg, IDOK);
    // At OK, empty lines are skipped and "sin = 1" is not stored.
    EXPECT_EQ(Consts(set),
              (std::vector<TUserConstElement>{{"k", 7}, {"a", 1}, {"b", 2}, {"c", 3}}));

    // Cancel after an import leaves the constants alone.
    files.Choose({path});
    TUserConst again(nullptr, &set);
    again.Create();
    kvtest::Click(again, 104);
    kvtest::Click(again, IDCANCEL);
    EXPECT_EQ(Consts(set).size(), 4u);
}

TEST(UserConstDialog, ImportFailuresAndTheListLimit) {
    QTemporaryDir dir;
    BoxFrame set;
    kv::ScriptedFileDialogs files;
    kv::ScriptedMessageBoxes boxes;
    TUserConst dlg(nullptr, &set);
    dlg.Create();

    files.Cancel();
    kvtest::Click(dlg, 104);
    EXPECT_TRUE(boxes.Shown().empty());
    files.Fail(FNERR_INVALIDFILENAME);
    kvtest::Click(dlg, 104);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "Error No. #12290");
    EXPECT_EQ(boxes.Shown()[0].caption, "WARNING");
    EXPECT_EQ(boxes.Shown()[0].flags, MB_OK | MB_ICONSTOP);
    boxes.Clear();
    // A missing file shows string 27 with the stop icon and adds no lines.
    files.Choose({dir.path().toStdString() + "/missing.cst"});
    kvtest::Click(dlg, 104);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, Msg(27));
    EXPECT_EQ(boxes.Shown()[0].flags, MB_OK | MB_ICONSTOP);
    EXPECT_TRUE(dlg.Lines().empty());

    // A file with more lines than the list may hold fills it and says so; Add is
    // refused from then on.
    boxes.Clear();
    std::string many;
    // ConstListLimit + 5 lines named v0, v1, and so on. Only the first ConstListLimit are listed,
    // one message (1181) is shown, and Add is then refused with a second box, leaving v0 on top.
    for (std::size_t i = 0; i < ConstListLimit + 5; ++i) many += "v" + std::to_string(i) + " = 1\n";
    files.Choose({WriteFile(dir, "many.cst", many)});
    kvtest::Click(dlg, 104);
    EXPECT_EQ(dlg.Lines().size(), ConstListLimit);
    EXPECT_EQ(dlg.Control<PListBox>(TUserConst::ListId)->GetCount(), int(ConstListLimit));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, Msg(1181));
    dlg.SetItemText(101, QStringLiteral("z = 1"));
    kvtest::Click(dlg, 102);
    EXPECT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(dlg.Lines().front(), "v0 = 1");
    kvtest::Click(dlg, IDOK);
    // OK stores exactly ConstListLimit constants.
    EXPECT_EQ(set.UserConsts.GetItemsInContainer(), int(ConstListLimit));
}

// Removing the only line and pressing OK empties the container, so OK replaces the constants
// instead of merging into them.
TEST(UserConstDialog, OkWithAnEmptyListRemovesEveryConstant) {
    BoxFrame set;
    set.UserConsts.Add(TUserConstElement("a", 1));
    TUserConst dlg(nullptr, &set);
    dlg.Create();
    dlg.Control<PListBox>(TUserConst::ListId)->SetSelIndex(0);
    kvtest::Click(dlg, 103);
    kvtest::Click(dlg, IDOK);
    EXPECT_TRUE(set.UserConsts.IsEmpty());
}

// ---- User functions ----

TEST(UserFunctionDialog, ShowsFiveAndStoresExactlyFive) {
    BoxFrame set;
    // Seven functions stored. Edits 101 to 105 show the first five, and OK rewrites the container
    // with exactly five, dropping "six" and "seven".
    for (const char* f : {"x*2", "sin(x)", "", "#1+1", "5", "six", "seven"}) set.UserFunctions.Add(f);
    TUserFunctionDialog dlg(nullptr, &set);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("ﾕｰｻﾞ定義関数"));
    dlg.Create();
    EXPECT_EQ(dlg.ItemText(101), QStringLiteral("x*2"));
    EXPECT_EQ(dlg.ItemText(105), QStringLiteral("5"));
    dlg.SetItemText(103, QStringLiteral("x^3"));
    kvtest::Click(dlg, IDOK);
    ASSERT_EQ(set.UserFunctions.GetItemsInContainer(), 5);
    EXPECT_EQ(set.UserFunctions[2], "x^3");
    EXPECT_EQ(set.UserFunctions[4], "5");

    // With none stored, OK still stores five entries, all empty.
    BoxFrame empty;
    TUserFunctionDialog blank(nullptr, &empty);
    blank.Create();
    kvtest::Click(blank, IDOK);
    ASSERT_EQ(empty.UserFunctions.GetItemsInContainer(), 5);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(empty.UserFunctions[k], "");

    // Cancel after typing leaves function 0 empty.
    TUserFunctionDialog cancelled(nullptr, &empty);
    cancelled.Create();
    cancelled.SetItemText(101, QStringLiteral("x"));
    kvtest::Click(cancelled, IDCANCEL);
    EXPECT_EQ(empty.UserFunctions[0], "");
}

TEST(UserFunctionDialog, TheCButtonOpensTheConstantsOfTheSameAxisSet) {
    BoxFrame set;
    TUserFunctionDialog dlg(nullptr, &set);
    std::vector<int> opened;
    kvtest::RunModal(dlg, [&] {
        kvtest::OnNextModal([&](QWidget* w) {
            auto* d = qobject_cast<TUserConst*>(w);
            ASSERT_NE(d, nullptr);
            opened.push_back(d->ResourceId());
            d->SetItemText(101, QStringLiteral("g = 9.8"));
            kvtest::Click(*d, 102);
            kvtest::Click(*d, IDOK);
        });
        // Button 106 opens the constants dialog for the same set.
        kvtest::Click(dlg, 106);
        kvtest::Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(opened, (std::vector<int>{22}));
    // Stored at once, though the user-function dialog was cancelled.
    EXPECT_EQ(Consts(set), (std::vector<TUserConstElement>{{"g", 9.8}}));
}

// ---- Quick evaluation ----

TEST(EvaluateDialog, ShowsTheValueOrWhyThereIsNone) {
    // Clears the global that carries formula and result from one dialog to the next.
    TEvaluateDialogXfer = {};
    BoxFrame set;
    set.UserConsts.Add(TUserConstElement("k", 4));
    TEvaluateDialog dlg(nullptr, &set);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("簡易評価"));
    dlg.Create();
    EXPECT_EQ(dlg.ItemText(101), QString());
    EXPECT_EQ(dlg.ItemText(102), QString());  // the template's "Value = " is replaced
    struct Case {
        const char* formula;
        QString shown;
    };
    // "k*%c+k" gives 4 with k = 4, so %c evaluates to 0 here. Both a formula that does not compile
    // and one with no value show string 42.
    const Case cases[] = {
        {"2*pi", "Value = 6.28318530717959"},
        {"x+y", "Value = 2"},
        {"k*%c+k", "Value = 4"},
        {"1/0", "Value = +INF"},
        {"-1/0", "Value = +INF"},
        {"x$", kv::U8(Msg(42))},  // does not compile
        {"x+", kv::U8(Msg(42))},  // compiles but gives no value
    };
    for (const Case& c : cases) {
        dlg.SetItemText(101, QString::fromUtf8(c.formula));
        kvtest::Click(dlg, IDOK);  // "計算": stays open
        EXPECT_FALSE(dlg.IsClosed());
        EXPECT_EQ(dlg.ItemText(102), c.shown) << c.formula;
    }
    // Evaluating leaves the constants unchanged.
    EXPECT_EQ(Consts(set).size(), 1u);
}

// Every way of closing stores the formula and the shown result in TEvaluateDialogXfer, and the
// next dialog is filled from it.
TEST(EvaluateDialog, RemembersTheFormulaAndResultAtEveryClose) {
    TEvaluateDialogXfer = {};
    BoxFrame set;
    {
        TEvaluateDialog dlg(nullptr, &set);
        const int code = kvtest::RunModal(dlg, [&] {
            dlg.SetItemText(101, QStringLiteral("1+2"));
            kvtest::Click(dlg, IDOK);
            kvtest::Click(dlg, IDCANCEL);  // "閉じる"
        });
        EXPECT_EQ(code, IDCANCEL);
    }
    {
        TEvaluateDialog dlg(nullptr, &set);
        kvtest::RunModal(dlg, [&] {
            EXPECT_EQ(dlg.ItemText(101), QStringLiteral("1+2"));
            EXPECT_EQ(dlg.ItemText(102), QStringLiteral("Value = 3"));
            // A formula typed but not calculated is remembered as well, also on Escape.
            dlg.SetItemText(101, QStringLiteral("7"));
            // Escape closes like Cancel. It stores the typed "7" although the shown result is
            // still that of "1+2".
            kvtest::PressKey(dlg.ControlWidget(101), Qt::Key_Escape);
        });
    }
    EXPECT_EQ(TEvaluateDialogXfer.Formula, "7");
    EXPECT_EQ(TEvaluateDialogXfer.Result, "Value = 3");
}

TEST(EvaluateDialog, FormulaButtonsOpenTheirDialogs) {
    BoxFrame set;
    TEvaluateDialog dlg(nullptr, &set);
    std::vector<int> opened;
    kvtest::RunModal(dlg, [&] {
        CancelNextModal(&opened);
        // Button 103 opens the constants dialog (22) and 104 the functions dialog (23).
        kvtest::Click(dlg, 103);
        CancelNextModal(&opened);
        kvtest::Click(dlg, 104);
        kvtest::Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(opened, (std::vector<int>{22, 23}));
}

// ---- Calculated curve ----

class DataGenDialogTest : public ::testing::Test {
protected:
    // TDataGenDialogXfer remembers the entries between dialogs. The reset makes each test start
    // from formula x, range 0 to 10, 100 divisions and linear spacing.
    void SetUp() override { TDataGenDialogXfer = {}; }
    void TearDown() override { TDataGenDialogXfer = {}; }
};

TEST_F(DataGenDialogTest, OpensWithTheStartValuesAndAddsTheCurve) {
    BoxFrame set;
    TPlotStyle memory;
    memory.LineColor = RGB(9, 8, 7);
    // The third argument is the style whose line colour the new curve takes.
    TDataGenDialog dlg(nullptr, &set, &memory);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("計算曲線の挿入"));
    dlg.Create();
    EXPECT_EQ(dlg.ItemText(101), QStringLiteral("x"));
    EXPECT_EQ(dlg.ItemText(103), QStringLiteral("0"));
    EXPECT_EQ(dlg.ItemText(104), QStringLiteral("10"));
    EXPECT_EQ(dlg.ItemText(105), QStringLiteral("100"));
    EXPECT_EQ(dlg.IsItemChecked(107), 1);
    EXPECT_EQ(dlg.IsItemChecked(108), 0);
    EXPECT_EQ(dlg.IsItemChecked(109), 0);
    kvtest::Click(dlg, IDOK);
    EXPECT_EQ(dlg.ReturnValue(), IDOK);
    // PlotList is indexed from 1, while the data containers below are indexed from 0.
    ASSERT_EQ(set.PlotList.GetItemsInContainer(), 1);
    const TPlot& p = *set.PlotList[1];
    EXPECT_STREQ(p.DataFileName, "** y = x **");
    EXPECT_EQ(p.Style.LineColor, RGB(9, 8, 7));
    // 100 divisions give 101 points, and the last y equals x at the end, 10.
    ASSERT_EQ(p.YData.GetItemsInContainer(), 101);
    EXPECT_EQ(p.YData[100].Value, 10);
}

TEST_F(DataGenDialogTest, ChecksInOrderAndStaysOpenWithTheEntriesKept) {
    // In every case the dialog stays open, no curve is added, the divisions edit keeps its text
    // and the remembered entries keep their defaults.
    struct Case {
        const char* formula;
        const char* start;
        const char* end;
        const char* divisions;
        int radio;
        int message;  // 0: no message
    };
    // Checks run in order: formula (42), empty formula (43), divisions not positive (44), over
    // 30000 (45), then a start too large for a double (1152). The last two cases pass every check
    // yet add nothing and show no message.
    const Case cases[] = {
        {"x$", "0", "1", "0", 107, 42},       // the formula check comes first
        {"y*2", "0", "1", "10", 107, 42},     // y is the column being made
        {"x+", "0", "1", "10", 107, 42},      // compiles, but gives no value
        {"", "0", "1", "0", 107, 43},         // empty before the divisions
        {"x", "0", "1", "0", 107, 44},
        {"x", "0", "1", "abc", 107, 44},
        {"x", "0", "1", "-99999999999", 107, 44},
        {"x", "0", "1", "30001", 107, 45},
        {"x", "0", "1", "4294967298", 107, 45},  // never wraps round to 2
        {"x", "1e999", "1", "10", 107, 1152},
        {"x", "0", "10", "10", 108, 0},       // exponent spacing through 0: nothing
        {"x", "-1", "1", "10", 109, 0},       // inverse across 0: nothing
    };
    for (const Case& c : cases) {
        BoxFrame set;
        kv::ScriptedMessageBoxes boxes;
        TDataGenDialog dlg(nullptr, &set, nullptr);
        dlg.Create();
        dlg.SetItemText(101, QString::fromUtf8(c.formula));
        dlg.SetItemText(103, QString::fromUtf8(c.start));
        dlg.SetItemText(104, QString::fromUtf8(c.end));
        dlg.SetItemText(105, QString::fromUtf8(c.divisions));
        dlg.CheckItem(c.radio, BF_CHECKED);
        kvtest::Click(dlg, IDOK);
        EXPECT_FALSE(dlg.IsClosed()) << c.formula << " " << c.divisions;
        EXPECT_EQ(set.PlotList.GetItemsInContainer(), 0);
        if (c.message) {
            ASSERT_EQ(boxes.Shown().size(), 1u) << c.formula << " " << c.divisions;
            EXPECT_EQ(boxes.Shown()[0].text, Msg(c.message));
            EXPECT_EQ(boxes.Shown()[0].caption, "korvida");
            EXPECT_EQ(boxes.Shown()[0].flags, MB_OK | MB_ICONSTOP);
        } else {
            EXPECT_TRUE(boxes.Shown().empty());
        }
        EXPECT_EQ(dlg.ItemText(105), QString::fromUtf8(c.divisions));  // as typed
        // Only a successful OK updates the remembered entries.
        EXPECT_EQ(TDataGenDialogXfer.Formula, "x");  // a failed OK remembers nothing
        EXPECT_EQ(TDataGenDialogXfer.Linear, 1);
    }
}

TEST_F(DataGenDialogTest, RemembersOnlyASuccessfulGeneration) {
    BoxFrame set;
    {
        TDataGenDialog dlg(nullptr, &set, nullptr);
        dlg.Create();
        dlg.SetItemText(101, QStringLiteral("1/x"));
        dlg.SetItemText(103, QStringLiteral("1"));
        dlg.SetItemText(104, QStringLiteral("0.25"));
        // 3.9 divisions count as 3, so 4 points. With inverse spacing from 1 to 0.25, 1/x steps 1,
        // 2, 3, 4, so x is 1, 0.5, 1/3, 0.25 and y = 1/x is 1, 2, 3, 4.
        dlg.SetItemText(105, QStringLiteral("3.9"));  // counts as 3
        dlg.CheckItem(109, BF_CHECKED);
        kvtest::Click(dlg, IDOK);
        ASSERT_EQ(dlg.ReturnValue(), IDOK);
    }
    const TPlot& p = *set.PlotList[1];
    ASSERT_EQ(p.XData.GetItemsInContainer(), 4);
    EXPECT_EQ(p.XData[3].Value, 0.25);
    EXPECT_DOUBLE_EQ(p.YData[2].Value, 3);
    {
        TDataGenDialog dlg(nullptr, &set, nullptr);
        dlg.Create();
        // The next dialog opens with the remembered entries, and the divisions text stays as
        // typed.
        EXPECT_EQ(dlg.ItemText(101), QStringLiteral("1/x"));
        EXPECT_EQ(dlg.ItemText(105), QStringLiteral("3.9"));
        EXPECT_EQ(dlg.IsItemChecked(107), 0);
        EXPECT_EQ(dlg.IsItemChecked(109), 1);
        dlg.SetItemText(101, QStringLiteral("x*x"));
        // Cancel after editing keeps the remembered formula "1/x".
        kvtest::Click(dlg, IDCANCEL);
    }
    EXPECT_EQ(TDataGenDialogXfer.Formula, "1/x");
    EXPECT_EQ(set.PlotList.GetItemsInContainer(), 1);
}

TEST_F(DataGenDialogTest, AFullAxisSetIsRefusedWithAMessage) {
    BoxFrame set;
    while (!set.PlotList.IsFull()) set.PlotList.Add(new TPlot);
    kv::ScriptedMessageBoxes boxes;
    TDataGenDialog dlg(nullptr, &set, nullptr);
    dlg.Create();
    kvtest::Click(dlg, IDOK);
    EXPECT_FALSE(dlg.IsClosed());
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, Msg(1180));
}

// The first OK fails because w is unknown. Button 110 stores w = 100 and button 111 stores #1 =
// x*2, both at once. The second OK then succeeds with them.
TEST_F(DataGenDialogTest, ConstantsAndFunctionsFromItsButtonsApplyToTheNextCheck) {
    BoxFrame set;
    TDataGenDialog dlg(nullptr, &set, nullptr);
    std::vector<int> opened;
    kv::ScriptedMessageBoxes boxes;
    const int code = kvtest::RunModal(dlg, [&] {
        dlg.SetItemText(101, QStringLiteral("#1+w"));
        dlg.SetItemText(105, QStringLiteral("1"));
        kvtest::Click(dlg, IDOK);  // w is not known yet
        EXPECT_EQ(boxes.Shown().size(), 1u);
        kvtest::OnNextModal([&](QWidget* w) {
            auto* d = qobject_cast<TUserConst*>(w);
            ASSERT_NE(d, nullptr);
            opened.push_back(d->ResourceId());
            d->SetItemText(101, QStringLiteral("w = 100"));
            kvtest::Click(*d, 102);
            kvtest::Click(*d, IDOK);
        });
        kvtest::Click(dlg, 110);
        kvtest::OnNextModal([&](QWidget* w) {
            auto* d = qobject_cast<TUserFunctionDialog*>(w);
            ASSERT_NE(d, nullptr);
            opened.push_back(d->ResourceId());
            d->SetItemText(101, QStringLiteral("x*2"));
            kvtest::Click(*d, IDOK);
        });
        kvtest::Click(dlg, 111);
        kvtest::Click(dlg, IDOK);
    });
    EXPECT_EQ(code, IDOK);
    EXPECT_EQ(opened, (std::vector<int>{22, 23}));
    ASSERT_EQ(set.PlotList.GetItemsInContainer(), 1);
    // One division over the default 0 to 10 gives points at x = 0 and x = 10. At x = 10, #1 + w is
    // 20 + 100 = 120.
    EXPECT_EQ(set.PlotList[1]->YData[1].Value, 120);  // x = 10
}

}  // namespace
