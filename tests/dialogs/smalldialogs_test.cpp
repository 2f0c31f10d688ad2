// The connection-settings and default-type dialogs, the series selection dialogs
// and the report and information windows.

#include "dialogs/dataselect.h"
#include "dialogs/interset.h"
#include "dialogs/kit/dlgtext.h"
#include "dialogs/mesdialog.h"
#include "dialogs/support/driver.h"
#include "model/boxframe.h"
#include "model/plot.h"
#include "platform/messagebox.h"
#include "support/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- divisions ----

TEST(InterSetDialog, DivisionsFromTwoToHundred) {
    // The one message every refused division count shows; each failing case below expects exactly
    // one box with this text, the caption "korvida" and the stop icon.
    const std::string msg = "分割数が小さすぎるか ( < 2) 、大きすきます ( > 100 )。";
    // One typed value for field 101, whether OK should close the dialog, and the
    // LineInterpolatePara expected afterwards; every refused case expects the style's starting 20
    // to survive.
    struct Case {
        const char* typed;
        bool ok;
        int stored;
    };
    // The accepted range is 2 through 100 inclusive. Leading digits are read and trailing letters
    // dropped ("50abc" stores 50), and a leading space is accepted. Empty, non-numeric, negative,
    // out-of-range and past-32-bit input are all refused.
    const Case cases[] = {
        {"2", true, 2},     {"100", true, 100}, {"50abc", true, 50}, {" 7", true, 7},
        {"1", false, 20},   {"101", false, 20}, {"0", false, 20},    {"", false, 20},
        {"abc", false, 20}, {"-3", false, 20},  {"4294967298", false, 20},
    };
    for (const Case& c : cases) {
        // A fresh style for each case, so a value stored by one case cannot leak into the next;
        // its 20 is both what field 101 shows and what a refusal must leave.
        TPlotStyle style;  // divisions 20
        TInterSetDialog dlg(nullptr, &style);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("ﾃﾞｰﾀ線の接続"));
        // The box recorder is set up before Create so any message box raised by OK is captured for
        // the checks below instead of being shown.
        kv::ScriptedMessageBoxes boxes;
        dlg.Create();
        EXPECT_EQ(dlg.ItemText(101), QStringLiteral("20"));
        dlg.SetItemText(101, QString::fromUtf8(c.typed));
        kvtest::Click(dlg, IDOK);
        // On a refusal the dialog stays open and field 101 keeps the typed text, so the user can
        // correct it in place.
        EXPECT_EQ(dlg.IsClosed(), c.ok) << c.typed;
        EXPECT_EQ(style.LineInterpolatePara, c.stored) << c.typed;
        if (c.ok) {
            EXPECT_EQ(dlg.ReturnValue(), IDOK);
            EXPECT_TRUE(boxes.Shown().empty());
        } else {
            ASSERT_EQ(boxes.Shown().size(), 1u) << c.typed;
            EXPECT_EQ(boxes.Shown()[0].text, msg);
            EXPECT_EQ(boxes.Shown()[0].caption, "korvida");
            EXPECT_EQ(boxes.Shown()[0].flags, MB_OK | MB_ICONSTOP);
            EXPECT_EQ(dlg.ItemText(101), QString::fromUtf8(c.typed));  // as typed
        }
    }
    // Cancel leaves the style alone.
    TPlotStyle style;
    TInterSetDialog dlg(nullptr, &style);
    // RunModal runs the lambda inside the modal loop and returns the end code; Cancel must end
    // with IDCANCEL and must not store the typed 3.
    const int code = kvtest::RunModal(dlg, [&] {
        dlg.SetItemText(101, QStringLiteral("3"));
        kvtest::Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(code, IDCANCEL);
    EXPECT_EQ(style.LineInterpolatePara, 20);
}

// DefaultDataTypeChoice is shared state that outlives each dialog. Entry 0 holds the check of
// radio 101 and entry 1 the check of 102. It is set to a known start here and restored at the end
// so that other tests see the same values.
TEST(SelectDefaultDataType, RemembersTheLastOkForTheRun) {
    DefaultDataTypeChoice[0] = 1;
    DefaultDataTypeChoice[1] = 0;
    {
        TSelectDefaultDataType dlg(nullptr);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("ﾃﾞﾌｫﾙﾄｽﾀｲﾙの保存"));
        const int code = kvtest::RunModal(dlg, [&] {
            EXPECT_EQ(dlg.IsItemChecked(101), 1);
            EXPECT_EQ(dlg.IsItemChecked(102), 0);
            kvtest::Click(dlg, IDOK);
        });
        // OK does not return IDOK but the chosen type: with 101 checked it returns
        // DefaultTypeDiskFile, and with 102 (next block) it returns DefaultTypeMemory.
        EXPECT_EQ(code, DefaultTypeDiskFile);
    }
    {
        TSelectDefaultDataType dlg(nullptr);
        const int code = kvtest::RunModal(dlg, [&] {
            kvtest::Click(dlg, 102);
            kvtest::Click(dlg, IDOK);
        });
        EXPECT_EQ(code, DefaultTypeMemory);
    }
    {
        TSelectDefaultDataType dlg(nullptr);  // Cancel changes nothing
        const int code = kvtest::RunModal(dlg, [&] {
            // The previous OK's choice of 102 is what the next opening shows.
            EXPECT_EQ(dlg.IsItemChecked(102), 1);
            kvtest::Click(dlg, 101);
            // Escape ends the dialog as Cancel even after 101 was clicked, and the checks below
            // show the shared array still records 102.
            kvtest::PressKey(dlg.ControlWidget(101), Qt::Key_Escape);
        });
        EXPECT_EQ(code, IDCANCEL);
    }
    // After the three dialogs the array holds the last OK's choice, and a new dialog opened with
    // OK at once returns DefaultTypeMemory.
    EXPECT_EQ(DefaultDataTypeChoice[0], 0);
    EXPECT_EQ(DefaultDataTypeChoice[1], 1);
    TSelectDefaultDataType dlg(nullptr);
    dlg.Create();
    kvtest::Click(dlg, IDOK);
    EXPECT_EQ(dlg.ReturnValue(), DefaultTypeMemory);
    // Both results must differ from IDCANCEL so that a caller can tell a choice from a cancel by
    // the return value alone.
    EXPECT_NE(DefaultTypeDiskFile, IDCANCEL);
    EXPECT_NE(DefaultTypeMemory, IDCANCEL);
    // Restores the starting values of the shared array.
    DefaultDataTypeChoice[0] = 1;
    DefaultDataTypeChoice[1] = 0;
}

// ---- series lists ----

std::unique_ptr<BoxFrame> AxisSetWith(std::vector<const char*> names) {
    // Builds a frame holding one TPlot per name, with at most MAX_PATH bytes copied into
    // DataFileName; release hands ownership of each plot to PlotList.
    auto set = std::make_unique<BoxFrame>();
    for (const char* name : names) {
        auto plot = std::make_unique<TPlot>();
        lstrcpynA(plot->DataFileName, name, MAX_PATH);
        set->PlotList.Add(plot.release());
    }
    return set;
}

// Reads every line of list box 101 in display order.
std::vector<QString> Lines(PDialog& dlg) {
    std::vector<QString> out;
    auto* list = dlg.Control<PListBox>(101);
    for (int i = 0; i < list->GetCount(); ++i) out.push_back(list->GetString(i));
    return out;
}

TEST(DataSelectDialog, ListsSeriesAndHandsTheChoiceToTheFits) {
    // The list shows a three-digit, 1-based number and only the last path component, whether the
    // path uses Windows or '/' separators. The fifth entry is not a file and is shown whole.
    auto set = AxisSetWith({"D:\\data\\run1.dat", "/home/u/b.csv", "E:\\x\\a.dat",
                            "\x83\x65\x83\x58\x83\x67.txt", "memory 5"});
    // PlotList is indexed from 1, so [5] is the fifth series; clearing IsFileData marks it as not
    // read from a file.
    set->PlotList[5]->IsFileData = 0;
    // TDataSlectDialogXfer is a shared transfer record that OK writes and that outlives the
    // dialog; it is cleared here to give a known start.
    TDataSlectDialogXfer.Clear();
    {
        TDataSlectDialog dlg(nullptr, set.get());
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("ﾃﾞｰﾀの選択"));
        const int code = kvtest::RunModal(dlg, [&] {
            EXPECT_EQ(Lines(dlg), (std::vector<QString>{"001 : run1.dat", "002 : b.csv",
                                                        "003 : a.dat", "004 : テスト.txt",
                                                        "005 : memory 5"}));
            auto* list = dlg.Control<PListBox>(101);
            EXPECT_EQ(list->GetSelCount(), 0);
            // Each click toggles a line.
            for (int row : {4, 1, 3, 3})
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                  list->visualItemRect(list->item(row)).center());
            // Rows 4, 1, 3, 3 are each toggled in turn, and the second click on row 3 undoes the
            // first, so rows 1 and 4 are selected when OK is pressed.
            kvtest::Click(dlg, IDOK);
        });
        EXPECT_EQ(code, IDOK);
    }
    EXPECT_EQ(TDataSlectDialogXfer.SelIndices, (std::vector<int>{1, 4}));  // series 2 and 5
    // Strings holds the text of all five lines, not just the selected ones.
    EXPECT_EQ(TDataSlectDialogXfer.Strings.size(), 5u);
    {
        // Every opening starts with nothing selected; select all, clear all, Cancel.
        TDataSlectDialog dlg(nullptr, set.get());
        dlg.Create();
        auto* list = dlg.Control<PListBox>(101);
        EXPECT_EQ(list->GetSelCount(), 0);
        // Button 102 selects every line and button 103 clears them all.
        kvtest::Click(dlg, 102);
        EXPECT_EQ(list->GetSelCount(), 5);
        kvtest::Click(dlg, 103);
        EXPECT_EQ(list->GetSelCount(), 0);
        kvtest::Click(dlg, 102);
        kvtest::Click(dlg, IDCANCEL);
        // Cancel does not write the transfer record, so the earlier OK's {1, 4} survives.
        EXPECT_EQ(TDataSlectDialogXfer.SelIndices, (std::vector<int>{1, 4}));
    }
    {
        // An empty frame gives an empty list; OK still closes with IDOK and writes an empty
        // selection, replacing the earlier {1, 4}.
        BoxFrame empty;
        TDataSlectDialog dlg(nullptr, &empty);
        dlg.Create();
        EXPECT_TRUE(Lines(dlg).empty());
        kvtest::Click(dlg, IDOK);
        EXPECT_EQ(dlg.ReturnValue(), IDOK);
        EXPECT_TRUE(TDataSlectDialogXfer.SelIndices.empty());
    }
}

// The series lists (the data selection, the legend dialog) and the fit dialogs'
// captions name a file's series by the file the reader opens: a name given here
// has '/' as its only separator, so "a\b.dat" is a file of that name.
TEST(DataSelectDialog, SeriesAreNamedByTheFileTheReaderOpens) {
    // Skipped unless the temporary folder accepts a name with any character, which the backslash
    // in the file below needs.
    KVTEST_SKIP_UNLESS_FOLDER_CAN(AnyNameCharacter);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // This file is actually created, and its own name contains a backslash. For it only '/'
    // separates, so the line keeps "a\b.dat" whole, while the nonexistent Windows path of series 2
    // is still cut at its backslashes.
    const std::string own = dir.path().toStdString() + "/a\\b.dat";
    std::FILE* f = std::fopen(own.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    auto set = AxisSetWith({own.c_str(), "D:\\data\\run1.dat", "memory\\m.dat"});
    set->PlotList[3]->IsFileData = 0;
    // SeriesLine(n, plot) builds the same "NNN : name" text the list boxes show; the non-file
    // series 3 is cut after its backslash.
    EXPECT_EQ(SeriesLine(1, *set->PlotList[1]), QStringLiteral("001 : a\\b.dat"));
    EXPECT_EQ(SeriesLine(2, *set->PlotList[2]), QStringLiteral("002 : run1.dat"));
    EXPECT_EQ(SeriesLine(3, *set->PlotList[3]), QStringLiteral("003 : m.dat"));
}

TEST(PlotShowHideDialog, SelectedLinesAreTheShownSeriesAfterOk) {
    // With series 2 hidden and series 3 at 2, only row 0 starts selected, because only a value of
    // 1 counts as shown.
    auto set = AxisSetWith({"a.dat", "b.dat", "c.dat"});
    set->PlotList[2]->Style.IsShown = 0;
    set->PlotList[3]->Style.IsShown = 2;  // only 1 counts as shown
    {
        TPlotShowHideDialog dlg(nullptr, set.get());
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("ﾃﾞｰﾀの表示／非表示"));
        EXPECT_EQ(dlg.ItemText(IDOK), QStringLiteral("OK"));
        dlg.Create();
        EXPECT_EQ(dlg.Control<PListBox>(101)->GetSelIndexes(), (std::vector<int>{0}));
        kvtest::Click(dlg, 103);  // clear all, then Cancel: nothing changes
        kvtest::Click(dlg, IDCANCEL);
        EXPECT_EQ(set->PlotList[1]->Style.IsShown, 1);
        EXPECT_EQ(set->PlotList[3]->Style.IsShown, 2);
    }
    {
        TPlotShowHideDialog dlg(nullptr, set.get());
        dlg.Create();
        // Selects row 2 and deselects row 0. OK then sets IsShown to 1 for each selected line and
        // to 0 for each other line, so series 3 goes from 2 to 1 and series 1 goes to 0.
        dlg.Control<PListBox>(101)->SetSel(2, true);
        dlg.Control<PListBox>(101)->SetSel(0, false);
        kvtest::Click(dlg, IDOK);
        EXPECT_EQ(set->PlotList[1]->Style.IsShown, 0);
        EXPECT_EQ(set->PlotList[2]->Style.IsShown, 0);
        EXPECT_EQ(set->PlotList[3]->Style.IsShown, 1);
    }
    {
        TPlotShowHideDialog dlg(nullptr, set.get());
        dlg.Create();
        // With every line cleared, OK hides all series; it does not require a selection.
        kvtest::Click(dlg, 103);
        kvtest::Click(dlg, IDOK);
        for (int i = 1; i <= 3; ++i) EXPECT_EQ(set->PlotList[i]->Style.IsShown, 0) << i;
    }
}

TEST(MultiReadSetDialog, CountTextChoiceAndResults) {
    // MultiReadChoice is shared like DefaultDataTypeChoice: entry 0 holds the check of 102 and
    // entry 1 the check of 103. It is set here and restored at the end.
    MultiReadChoice[0] = 1;
    MultiReadChoice[1] = 0;
    {
        TMultiReadSetDialog dlg(nullptr, 3);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("複数ﾌｧｲﾙの設定"));
        const int code = kvtest::RunModal(dlg, [&] {
            // The file count given to the constructor appears in the text of item 104.
            EXPECT_EQ(dlg.ItemText(104), QStringLiteral("3 個のファイルが選択されています。"));
            EXPECT_EQ(dlg.IsItemChecked(102), 1);
            EXPECT_EQ(dlg.IsItemChecked(103), 0);
            kvtest::Click(dlg, 103);
            kvtest::Click(dlg, IDOK);
        });
        EXPECT_EQ(code, MultiReadCommon);
    }
    {
        TMultiReadSetDialog dlg(nullptr, 2);
        const int code = kvtest::RunModal(dlg, [&] {
            EXPECT_EQ(dlg.IsItemChecked(103), 1);
            kvtest::Click(dlg, IDOK);
        });
        EXPECT_EQ(code, MultiReadCommon);
    }
    {
        TMultiReadSetDialog dlg(nullptr, 2);
        dlg.Create();
        kvtest::Click(dlg, 102);
        kvtest::Click(dlg, IDCANCEL);
        EXPECT_EQ(dlg.ReturnValue(), IDCANCEL);
        // Clicking 102 and then Cancel leaves entry 1 set, so 103 is still the recorded choice.
        EXPECT_EQ(MultiReadChoice[1], 1);  // Cancel keeps the choice
    }
    {
        TMultiReadSetDialog dlg(nullptr, 2);
        dlg.Create();
        kvtest::Click(dlg, 102);
        kvtest::Click(dlg, IDOK);
        // OK with 102 checked returns MultiReadIndividual.
        EXPECT_EQ(dlg.ReturnValue(), MultiReadIndividual);
    }
    MultiReadChoice[0] = 1;
    MultiReadChoice[1] = 0;
}

// ---- text windows ----

TEST(MesDialog, ShowsTheWholeReportUnderTheCallersCaption) {
    std::string report;
    // Builds a report of at least 3000 characters with CRLF line ends, so the check below covers
    // the whole long text and not a prefix.
    for (int i = 0; report.size() < 3000; ++i) report += "A = 1.234567890123 line " + std::to_string(i) + "\r\n";
    TMesDialog dlg(nullptr, report.c_str(), "Linear Least Square Fit");
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("ﾌｨｯﾃｨﾝｸﾞ結果"));
    const int code = kvtest::RunModal(dlg, [&] {
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Linear Least Square Fit"));
        // ItemDocText gives the field's text in the document's byte form, which is compared byte
        // for byte with the report.
        EXPECT_EQ(dlg.ItemDocText(101), report);
        EXPECT_TRUE(dlg.Control<PMultiEdit>(101)->isReadOnly());
        // Enter ends it through the default button 2.
        kvtest::PressKey(dlg.ControlWidget(101), Qt::Key_Return);
    });
    // The Return key presses the default button 2, so the run ends with IDCANCEL.
    EXPECT_EQ(code, IDCANCEL);
    TMesDialog again(nullptr, "x", "Non-linear Least Square Fit");
    EXPECT_EQ(kvtest::RunModal(again, [&] { kvtest::Click(again, IDCANCEL); }), IDCANCEL);
}

TEST(InfoDialog, TheButtonStoresTheCloseBoxDoesNot) {
    // The dialog holds the string by pointer, so it can write the edited text back into the
    // caller's string.
    std::string info = "first\r\n\x83\x65\x83\x58\x83\x67";  // テスト
    {
        TInfoDialog dlg(nullptr, &info);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("情報"));
        const int code = kvtest::RunModal(dlg, [&] {
            EXPECT_EQ(dlg.ItemText(101), QStringLiteral("first\r\nテスト"));
            auto* edit = dlg.Control<PMultiEdit>(101);
            edit->moveCursor(QTextCursor::End);
            kvtest::TypeText(edit, QStringLiteral("追加"));
            dlg.close();  // the close box
        });
        EXPECT_EQ(code, IDCANCEL);
        // Ending through the close box drops the typed text and leaves the caller's bytes as they
        // were.
        EXPECT_EQ(info, "first\r\n\x83\x65\x83\x58\x83\x67");
    }
    {
        TInfoDialog dlg(nullptr, &info);
        const int code = kvtest::RunModal(dlg, [&] {
            auto* edit = dlg.Control<PMultiEdit>(101);
            edit->moveCursor(QTextCursor::End);
            kvtest::TypeText(edit, QStringLiteral("追加"));
            kvtest::Click(dlg, IDCANCEL);  // the button: command 2
        });
        EXPECT_EQ(code, IDCANCEL);
        // The button writes the edited text back in document form; FromDoc converts it back so it
        // can be compared as text.
        EXPECT_EQ(kv::FromDoc(info), QStringLiteral("first\r\nテスト追加"));
    }
    {
        // A text longer than the typing limit shows and stores whole.
        std::string longInfo(2500, 'i');
        TInfoDialog dlg(nullptr, &longInfo);
        dlg.Create();
        // Create shows all 2500 characters, and the button then writes back the same unedited 2500
        // characters without cutting them.
        EXPECT_EQ(dlg.ItemText(101).size(), 2500);
        kvtest::Click(dlg, IDCANCEL);
        EXPECT_EQ(longInfo.size(), 2500u);
    }
    {
        std::string empty;
        TInfoDialog dlg(nullptr, &empty);
        dlg.Create();
        // An empty string shows as an empty field and is still empty after the button writes it
        // back.
        EXPECT_EQ(dlg.ItemText(101), QString());
        kvtest::Click(dlg, IDCANCEL);
        EXPECT_EQ(empty, "");
    }
}

}  // namespace
