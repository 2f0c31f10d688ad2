// The linear and non-linear fit dialogs: filled from the run's settings, checked on
// OK in order, stored only on OK; the ".nls" settings files.

#include "dialogs/fitdialogs.h"
#include "dialogs/formuladialogs.h"
#include "dialogs/kit/dlgtext.h"
#include "dialogs/support/driver.h"
#include "fitting/fitsettings.h"
#include "model/boxframe.h"
#include "model/plot.h"
#include "platform/filedialog.h"
#include "platform/messagebox.h"
#include "platform/safefile.h"
#include "platform/writermessages.h"
#include "platform/stringtable.h"
#include "support/helpers/faulty_disk.h"
#include "support/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Builds a plot of `rows` points where point i (counting from 0) has x = i+1 and y = 2(i+1), so 10
// rows give x 1..10 and y 2..20. It copies `name` into DataFileName with strcpy, so the name must
// fit that field. The dialog tests expect the window title to be the name's last path part, e.g.
// "run1.dat".
std::unique_ptr<TPlot> Series(int rows, const char* name = "D:\\data\\run1.dat") {
    auto p = std::make_unique<TPlot>();
    for (int i = 0; i < rows; ++i) {
        p->AddX(TDataElement(i + 1.0));
        p->AddY(TDataElement(2.0 * (i + 1)));
    }
    std::strcpy(p->DataFileName, name);
    return p;
}

// Resets the global CurrentLinearFitSettings before and after each test. The dialog reads it on
// Create and writes it on OK, so values stored by one test would otherwise reach the next. `set`
// is the axis set every dialog here is given.
class LinearFitDialogTest : public ::testing::Test {
protected:
    void SetUp() override { CurrentLinearFitSettings = {}; }
    void TearDown() override { CurrentLinearFitSettings = {}; }
    BoxFrame set;
};

TEST_F(LinearFitDialogTest, FillsFromTheSettingsAndTakesTheCaptionFromTheSeries) {
    // Every field gets a value other than its default, so a control filled from the defaults
    // instead of the settings fails its check.
    LinearFitSettings& s = CurrentLinearFitSettings;
    s.FixedPoint = 1;
    s.ModelIndex = 13;
    s.FitStart = "2";
    s.FitEnd = "5";
    s.OutputStart = "-1";
    s.OutputEnd = "7.5";
    s.Divisions = "50";
    s.FixedX = "0.5";
    s.FixedY = "3";
    s.SpacingLinear = 0;
    s.SpacingInverse = 1;
    auto plot = Series(10);
    // Arguments are the parent (none here), the axis set and the plot whose file name becomes the
    // caption.
    TLenearSQDialog dlg(nullptr, &set, plot.get());
    dlg.Create();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("run1.dat"));
    auto* models = dlg.Control<PComboBox>(112);
    // Fifteen models, so ModelIndex 13 selects the fourteenth entry, one before the last.
    ASSERT_EQ(models->GetCount(), 15);
    EXPECT_EQ(models->GetString(0), QStringLiteral("0 - polynomial"));
    EXPECT_EQ(models->GetString(14), QStringLiteral("y = A * x ^ B"));
    EXPECT_EQ(models->GetSelIndex(), 13);
    // FixedPoint = 1 shows as box 113 ticked.
    EXPECT_EQ(dlg.IsItemChecked(113), 1);
    // Edits paired by position with the settings set above: 101/102 fit range, 105/106 output
    // range, 107 divisions, 114/115 fixed x and y.
    const int ids[] = {101, 102, 105, 106, 107, 114, 115};
    const char* texts[] = {"2", "5", "-1", "7.5", "50", "0.5", "3"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(dlg.ItemText(ids[i]), QString::fromUtf8(texts[i]));
    // The spacing buttons 109, 110 and 111 stand for linear, exponent and inverse spacing; with
    // SpacingInverse = 1 only 111 is checked.
    EXPECT_EQ(dlg.IsItemChecked(109), 0);
    EXPECT_EQ(dlg.IsItemChecked(110), 0);
    EXPECT_EQ(dlg.IsItemChecked(111), 1);
}

// Each case types fit start, fit end and divisions and clicks OK once. A null message means OK
// closes the dialog and stores; otherwise exactly one box with that text appears and nothing is
// stored.
TEST_F(LinearFitDialogTest, ChecksRangeThenDivisionsAndStoresOnlyOnOk) {
    struct Case {
        const char* start;
        const char* end;
        const char* divisions;
        const char* message;  // null: passes
    };
    const char* kStart = "Input data : Invalid fitted start line.";
    const char* kRange = "Input data : Invalid fitted line.";
    const char* kPositive = "Division number must be positive value.";
    const char* kMany = "Division number must be less than 30000 points.";
    // With 10 rows: start 0 with end -1 gives kStart, but start 0 with end 3 gives kRange. End -1
    // passes with any start from 1, even 50. Otherwise start must be below end, so 9..10 passes
    // while 10..10 and 5..3 fail, and end 20 passes beyond the 10 rows. Divisions 30000 pass,
    // 30001 fail, and 0, -5 or "abc" give kPositive.
    const Case cases[] = {
        {"1", "-1", "100", nullptr},   {"0", "-1", "100", kStart},   {"50", "-1", "100", nullptr},
        {"9", "10", "100", nullptr},   {"10", "10", "100", kRange},  {"1", "20", "100", nullptr},
        {"5", "3", "100", kRange},     {"0", "3", "100", kRange},    {"1", "-1", "30000", nullptr},
        {"1", "-1", "30001", kMany},   {"1", "-1", "0", kPositive},  {"1", "-1", "-5", kPositive},
        {"1", "-1", "abc", kPositive}, {"0", "-1", "0", kStart},  // the range comes first
    };
    auto plot = Series(10);
    for (const Case& c : cases) {
        // Reset per case so a value stored by a passing case cannot satisfy a later failing case's
        // check that FitStart is still "1".
        CurrentLinearFitSettings = {};
        // Records each message box instead of showing it; a fresh one per case keeps Shown() to
        // this click's boxes.
        kv::ScriptedMessageBoxes boxes;
        TLenearSQDialog dlg(nullptr, &set, plot.get());
        dlg.Create();
        dlg.SetItemText(101, QString::fromUtf8(c.start));
        dlg.SetItemText(102, QString::fromUtf8(c.end));
        dlg.SetItemText(107, QString::fromUtf8(c.divisions));
        dlg.SetItemText(105, QStringLiteral("nonsense"));  // not checked here
        kvtest::Click(dlg, IDOK);
        // Names the case in any failed expectation.
        const std::string what = std::string(c.start) + " " + c.end + " " + c.divisions;
        if (!c.message) {
            EXPECT_EQ(dlg.ReturnValue(), IDOK) << what;
            EXPECT_TRUE(boxes.Shown().empty()) << what;
            EXPECT_EQ(CurrentLinearFitSettings.FitStart, c.start);
            EXPECT_EQ(CurrentLinearFitSettings.Divisions, c.divisions);
            // A passing OK stores the output start as typed, even though it is not a number.
            EXPECT_EQ(CurrentLinearFitSettings.OutputStart, "nonsense");
        } else {
            // A failed check leaves the dialog open with the entries as typed.
            EXPECT_FALSE(dlg.IsClosed()) << what;
            ASSERT_EQ(boxes.Shown().size(), 1u) << what;
            EXPECT_EQ(boxes.Shown()[0].text, c.message) << what;
            EXPECT_EQ(boxes.Shown()[0].caption, "korvida");
            EXPECT_EQ(boxes.Shown()[0].flags, MB_OK);  // no icon
            // "1" is FitStart's value after the reset, so this shows the failed OK stored nothing.
            EXPECT_EQ(CurrentLinearFitSettings.FitStart, "1") << what;
            EXPECT_EQ(dlg.ItemText(101), QString::fromUtf8(c.start));
        }
    }
}

// Runs the same edits twice, first ending with Cancel and then with OK. Cancel must leave the
// defaults (ModelIndex 1, FitEnd "-1"), and OK must store every changed control.
TEST_F(LinearFitDialogTest, OkStoresEveryControlAndCancelNothing) {
    auto plot = Series(10);
    {
        TLenearSQDialog dlg(nullptr, &set, plot.get());
        // RunModal runs the lambda while the dialog is modal and returns the code the dialog
        // closed with.
        const int code = kvtest::RunModal(dlg, [&] {
            dlg.SetItemText(102, QStringLiteral("8"));
            dlg.Control<PComboBox>(112)->SetSelIndex(11);
            dlg.CheckItem(113, BF_CHECKED);
            dlg.SetItemText(114, QStringLiteral("1.5"));
            dlg.SetItemText(115, QStringLiteral("2.5"));
            dlg.CheckItem(110, BF_CHECKED);
            dlg.SetItemText(106, QString(300, QChar('9')));  // longer than a field holds
            kvtest::Click(dlg, IDCANCEL);
        });
        EXPECT_EQ(code, IDCANCEL);
        EXPECT_EQ(CurrentLinearFitSettings.ModelIndex, 1);
        EXPECT_EQ(CurrentLinearFitSettings.FitEnd, "-1");
    }
    TLenearSQDialog dlg(nullptr, &set, plot.get());
    const int code = kvtest::RunModal(dlg, [&] {
        dlg.SetItemText(102, QStringLiteral("8"));
        dlg.Control<PComboBox>(112)->SetSelIndex(11);
        dlg.CheckItem(113, BF_CHECKED);
        dlg.SetItemText(114, QStringLiteral("1.5"));
        dlg.SetItemText(115, QStringLiteral("2.5"));
        dlg.CheckItem(110, BF_CHECKED);
        dlg.SetItemText(106, QString(300, QChar('9')));
        kvtest::Click(dlg, IDOK);
    });
    EXPECT_EQ(code, IDOK);
    const LinearFitSettings& s = CurrentLinearFitSettings;
    EXPECT_EQ(s.FitEnd, "8");
    EXPECT_EQ(s.ModelIndex, 11);
    EXPECT_EQ(s.FixedPoint, 1);
    EXPECT_EQ(s.FixedX, "1.5");
    EXPECT_EQ(s.FixedY, "2.5");
    // The 300-character output end is stored cut to 254 characters.
    EXPECT_EQ(s.OutputEnd, std::string(254, '9'));
    // Checking 110 clears the other spacing buttons, so only SpacingExponent is 1.
    EXPECT_EQ(s.SpacingLinear, 0);
    EXPECT_EQ(s.SpacingExponent, 1);
    EXPECT_EQ(s.SpacingInverse, 0);
}

// ---- Non-linear ----

class NonLinearFitDialogTest : public ::testing::Test {
protected:
    // Same reason as the linear fixture: the dialog reads and writes the global
    // CurrentNonLinearFitSettings.
    void SetUp() override { CurrentNonLinearFitSettings = {}; }
    void TearDown() override { CurrentNonLinearFitSettings = {}; }
    BoxFrame set;
    // A 20-row plot whose file name gives the caption "curve.dat".
    std::unique_ptr<TPlot> plot = Series(20, "C:\\fits\\curve.dat");
};

TEST_F(NonLinearFitDialogTest, FillsEveryControlFromTheSettings) {
    NonLinearFitSettings& s = CurrentNonLinearFitSettings;
    // Enabled[k] maps to box 113 + k, InitialValues[k] to edit 122 + k and Derivatives[k] to edit
    // 131 + k. So Enabled[8] is 121, InitialValues[1] is 123 and Derivatives[1] is 132; the
    // Allowance is edit 140.
    s.Enabled[0] = 1;
    s.Enabled[8] = 1;
    s.FitStart = "3";
    s.FitEnd = "9";
    s.OutputStart = "1";
    s.OutputEnd = "2";
    s.Divisions = "40";
    s.Function = "a*exp(b*x)";
    s.InitialValues[1] = "0.5";
    s.Derivatives[1] = "a*x*exp(b*x)";
    s.Allowance = "0.01";
    s.SpacingLinear = 0;
    s.SpacingExponent = 1;
    TNonLenearSQDialog dlg(nullptr, &set, plot.get());
    dlg.Create();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("curve.dat"));
    EXPECT_EQ(dlg.IsItemChecked(113), 1);
    EXPECT_EQ(dlg.IsItemChecked(114), 0);
    EXPECT_EQ(dlg.IsItemChecked(121), 1);
    EXPECT_EQ(dlg.ItemText(102), QStringLiteral("3"));
    EXPECT_EQ(dlg.ItemText(103), QStringLiteral("9"));
    EXPECT_EQ(dlg.ItemText(107), QStringLiteral("40"));
    EXPECT_EQ(dlg.ItemText(112), QStringLiteral("a*exp(b*x)"));
    EXPECT_EQ(dlg.ItemText(123), QStringLiteral("0.5"));
    EXPECT_EQ(dlg.ItemText(132), QStringLiteral("a*x*exp(b*x)"));
    EXPECT_EQ(dlg.ItemText(140), QStringLiteral("0.01"));
    // SpacingExponent = 1 shows as button 110 checked and 109 unchecked.
    EXPECT_EQ(dlg.IsItemChecked(109), 0);
    EXPECT_EQ(dlg.IsItemChecked(110), 1);
    // Fixed label texts, checked for two of the parameter labels.
    EXPECT_EQ(dlg.Label(137)->text(), QStringLiteral("dy/dg="));
    EXPECT_EQ(dlg.Label(128)->text(), QStringLiteral("Go="));
}

// Each case types a model in 112, may tick one parameter box (113 + index), and fills derivative
// edits (131 + index). OK either closes and stores the model, or shows the string with id
// `message` and stores nothing.
TEST_F(NonLinearFitDialogTest, ChecksTheModelThenTheDerivativesOfTickedParameters) {
    struct Case {
        const char* model;
        int ticked;                // parameter index ticked, -1 none
        const char* derivatives[9];
        int message;               // string id, 0: passes
    };
    // A derivative is checked only when its parameter is ticked, and an empty one passes. The
    // model is checked before any derivative. A bad derivative's message id is 56 plus the
    // parameter index: 0 gives 56, 2 gives 58, 6 gives 62.
    const Case cases[] = {
        {"a*x+b", -1, {"x$", "x$"}, 0},           // no parameter ticked: not examined
        {"a*x+b", 1, {"x$", ""}, 0},               // ticked with an empty derivative
        {"a*x+b", 0, {"x"}, 0},
        {"x$", 0, {"x$"}, 55},                     // the model first
        {"a*x+b", 0, {"x$"}, 56},
        {"a*x+b", 2, {"", "", "x$"}, 58},
        {"a*x+b", 6, {"", "", "", "", "", "", "1@"}, 62},
    };
    for (const Case& c : cases) {
        CurrentNonLinearFitSettings = {};
        kv::ScriptedMessageBoxes boxes;
        TNonLenearSQDialog dlg(nullptr, &set, plot.get());
        dlg.Create();
        dlg.SetItemText(112, QString::fromUtf8(c.model));
        if (c.ticked >= 0) dlg.CheckItem(113 + c.ticked, BF_CHECKED);
        // Entries left out of a case's derivatives list are null, so those edits keep their empty
        // defaults.
        for (int k = 0; k < 9; ++k)
            if (c.derivatives[k]) dlg.SetItemText(131 + k, QString::fromUtf8(c.derivatives[k]));
        kvtest::Click(dlg, IDOK);
        if (c.message == 0) {
            EXPECT_EQ(dlg.ReturnValue(), IDOK) << c.model << " " << c.ticked;
            EXPECT_EQ(CurrentNonLinearFitSettings.Function, c.model);
        } else {
            EXPECT_FALSE(dlg.IsClosed()) << c.model << " " << c.ticked;
            ASSERT_EQ(boxes.Shown().size(), 1u);
            EXPECT_EQ(boxes.Shown()[0].text, kv::LoadString(c.message));
            // Unlike the linear dialog, these messages carry the stop icon.
            EXPECT_EQ(boxes.Shown()[0].flags, MB_OK | MB_ICONSTOP);
            EXPECT_EQ(CurrentNonLinearFitSettings.Function, "");
        }
    }
}

// Saves with button 144 from one dialog, then loads with 143 into a second dialog whose other
// entries were changed first. This shows the file holds only the model part, and that neither
// button stores the settings.
TEST_F(NonLinearFitDialogTest, SettingsFilesKeepTheModelPartOnly) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/model.nls";
    kv::ScriptedFileDialogs files;
    kv::ScriptedMessageBoxes boxes;
    {
        TNonLenearSQDialog dlg(nullptr, &set, plot.get());
        dlg.Create();
        dlg.SetItemText(112, QStringLiteral("a*x^b"));
        dlg.CheckItem(113, BF_CHECKED);
        dlg.CheckItem(114, BF_CHECKED);
        dlg.SetItemText(122, QStringLiteral("1"));
        dlg.SetItemText(123, QStringLiteral("2"));
        dlg.SetItemText(132, QStringLiteral("a*x^b*log(x)"));
        dlg.SetItemText(102, QStringLiteral("4"));
        // Choose queues the path the next file dialog returns; Shown() records each request made.
        files.Choose({path});
        kvtest::Click(dlg, 144);
        ASSERT_EQ(files.Shown().size(), 1u);
        const kv::FileDialogRequest& req = files.Shown()[0];
        EXPECT_EQ(req.kind, kv::FileDialogKind::Save);
        EXPECT_EQ(req.title, "Save Non-linear Least Square Settings");
        ASSERT_EQ(req.filters.size(), 1u);
        EXPECT_EQ(req.filters[0].description, "Non-linear Least Square Settings(*.nls)");
        EXPECT_EQ(req.filters[0].pattern, "*.nls");
        EXPECT_EQ(req.flags, DWORD(0x80806));
        EXPECT_EQ(req.defExt, "nls");
        kvtest::Click(dlg, IDCANCEL);
    }
    EXPECT_EQ(CurrentNonLinearFitSettings.Function, "");  // saving stores nothing

    TNonLenearSQDialog dlg(nullptr, &set, plot.get());
    dlg.Create();
    dlg.CheckItem(121, BF_CHECKED);  // I: cleared by the file
    // Edit 130 is the ninth initial value (122 + 8). The saved dialog left it empty, so the load
    // empties it again.
    dlg.SetItemText(130, QStringLiteral("stale"));
    dlg.SetItemText(102, QStringLiteral("7"));
    dlg.SetItemText(140, QStringLiteral("0.5"));
    // Clear drops the save's request so Shown() holds only the load's.
    files.Clear();
    files.Choose({path});
    kvtest::Click(dlg, 143);
    ASSERT_EQ(files.Shown().size(), 1u);
    EXPECT_EQ(files.Shown()[0].kind, kv::FileDialogKind::Open);
    EXPECT_EQ(files.Shown()[0].title, "Load Non-linear Least Square Settings");
    EXPECT_EQ(files.Shown()[0].flags, DWORD(0x81804));
    EXPECT_EQ(dlg.ItemText(112), QStringLiteral("a*x^b"));
    EXPECT_EQ(dlg.IsItemChecked(113), 1);
    EXPECT_EQ(dlg.IsItemChecked(114), 1);
    EXPECT_EQ(dlg.IsItemChecked(121), 0);
    EXPECT_EQ(dlg.ItemText(123), QStringLiteral("2"));
    EXPECT_EQ(dlg.ItemText(130), QString());
    EXPECT_EQ(dlg.ItemText(132), QStringLiteral("a*x^b*log(x)"));
    EXPECT_EQ(dlg.ItemText(102), QStringLiteral("7"));   // the range stays
    EXPECT_EQ(dlg.ItemText(140), QStringLiteral("0.5"));  // so does the Allowance
    EXPECT_EQ(CurrentNonLinearFitSettings.Function, "");  // until OK
    // OK stores the loaded model together with the range typed before the load.
    kvtest::Click(dlg, IDOK);
    EXPECT_EQ(CurrentNonLinearFitSettings.Function, "a*x^b");
    EXPECT_EQ(CurrentNonLinearFitSettings.FitStart, "7");
    EXPECT_TRUE(boxes.Shown().empty());
}

// A cancelled file dialog shows nothing. A failing one shows its error code as a number in a
// WARNING box with the stop icon. A write or a load that cannot open its file is handled as the
// later steps show.
TEST_F(NonLinearFitDialogTest, FileFailuresAreReported) {
    QTemporaryDir dir;
    kv::ScriptedFileDialogs files;
    kv::ScriptedMessageBoxes boxes;
    TNonLenearSQDialog dlg(nullptr, &set, plot.get());
    dlg.Create();
    dlg.SetItemText(112, QStringLiteral("x"));

    // Cancel scripts the next file dialog to be cancelled; Fail scripts it to report the given
    // error.
    files.Cancel();
    kvtest::Click(dlg, 143);
    EXPECT_TRUE(boxes.Shown().empty());
    files.Fail(FNERR_BUFFERTOOSMALL);
    kvtest::Click(dlg, 144);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "Error No. #12291");
    EXPECT_EQ(boxes.Shown()[0].caption, "WARNING");
    EXPECT_EQ(boxes.Shown()[0].flags, MB_OK | MB_ICONSTOP);

    // A file that cannot be written is not reported as saved.
    boxes.Clear();
    // The folder does not exist, so the write fails with string 26.
    files.Choose({dir.path().toStdString() + "/no/such/folder/m.nls"});
    kvtest::Click(dlg, 144);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, kv::LoadString(26));

    // A file without the keys empties the model part.
    files.Choose({dir.path().toStdString() + "/absent.nls"});
    kvtest::Click(dlg, 143);
    // Loading a file that is not there gives no message here and empties the model edit.
    EXPECT_EQ(dlg.ItemText(112), QString());
    EXPECT_FALSE(dlg.IsClosed());
}

// Where another program renames a file of its own over the settings file right
// as the save's new file takes the name, the file found could not go back under
// its name and stays under the save's temporary name beside it: the failure
// says where, as every writer does (1438), and that file holds the old settings.
TEST_F(NonLinearFitDialogTest, AFailedSaveThatLeftTheFileFoundAsideSaysWhere) {
    // Skipped where the folder cannot exchange names.
    KVTEST_SKIP_UNLESS_FOLDER_CAN(ExchangingNames);
    const kvtest::TempFolder dir("kv-nlskept");
    // `old` is what the settings file holds before each save; "theirs.nls" is the file renamed
    // over it.
    const std::string path = dir / "model.nls", theirs = dir / "theirs.nls", old = "[Function]\nFunction=x\n";
    kv::ScriptedFileDialogs files;
    kv::ScriptedMessageBoxes boxes;
    TNonLenearSQDialog dlg(nullptr, &set, plot.get());
    dlg.Create();
    dlg.SetItemText(112, QStringLiteral("a*x"));
    // The first look at the name after the save's new file has taken it, where
    // nothing happens meanwhile.
    int lookAfter = 0;
    {
        // The first pass injects no fault and only finds the look number that the second pass
        // needs.
        std::ofstream(path, std::ios::binary) << old;
        kvtest::FaultyDisk disk;
        // Probes looks 1 to 199. Each records the first look at which the file no longer holds
        // `old`, meaning the save's new file has taken the name.
        for (int n = 1; n < 200; ++n)
            disk.AtLook(n, [&, n] {
                if (!lookAfter && kvtest::ContentOf(path) != old) lookAfter = n;
            });
        disk.Arm(0, kvtest::Fault::None);
        files.Choose({path});
        kvtest::Click(dlg, 144);
        // The clean save must succeed silently and must reach such a look.
        ASSERT_TRUE(boxes.Shown().empty());
        ASSERT_GT(lookAfter, 0);
    }
    // Restores the old content and creates the file to be renamed over it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << old;
    std::ofstream(theirs, std::ios::binary) << "theirs";
    {
        kvtest::FaultyDisk disk;
        // At that same look, moves theirs over the settings file, so the save finds a file under
        // the name that it did not write.
        disk.AtLook(lookAfter, [&] { ASSERT_EQ(std::rename(theirs.c_str(), path.c_str()), 0); });
        disk.Arm(0, kvtest::Fault::None);
        files.Choose({path});
        kvtest::Click(dlg, 144);
    }
    // The renamed file keeps the name, and exactly one other file must remain: a temporary name
    // holding the old settings.
    EXPECT_EQ(kvtest::ContentOf(path), "theirs");
    std::vector<std::string> aside;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path() != path) aside.push_back(e.path().string());
    ASSERT_EQ(aside.size(), 1u) << ::testing::PrintToString(aside);
    EXPECT_TRUE(kvtest::IsTemporaryName(aside[0])) << aside[0];
    EXPECT_EQ(kvtest::ContentOf(aside[0]), old);
    // Two boxes: the failed write (string 26), then a note naming the kept file, with the
    // exclamation icon.
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[0].text, kv::LoadString(26));
    EXPECT_EQ(boxes.Shown()[1].text, kv::KeptNote(aside[0]));
    EXPECT_EQ(boxes.Shown()[1].flags, MB_OK | MB_ICONEXCLAMATION);
}

// OnNextModal handles only the next modal dialog, so each handler is set just before the click
// that opens it. The first dialog is cancelled; the second stores "a*x" as user function 0. OK
// then accepts a model that uses #1.
TEST_F(NonLinearFitDialogTest, ConstantAndFunctionButtonsEditTheAxisSet) {
    TNonLenearSQDialog dlg(nullptr, &set, plot.get());
    std::vector<int> opened;
    kvtest::RunModal(dlg, [&] {
        kvtest::OnNextModal([&](QWidget* w) {
            auto* d = qobject_cast<PDialog*>(w);
            ASSERT_NE(d, nullptr);
            opened.push_back(d->ResourceId());
            d->CloseWindow(IDCANCEL);
        });
        kvtest::Click(dlg, 141);
        kvtest::OnNextModal([&](QWidget* w) {
            auto* d = qobject_cast<TUserFunctionDialog*>(w);
            ASSERT_NE(d, nullptr);
            opened.push_back(d->ResourceId());
            d->SetItemText(101, QStringLiteral("a*x"));
            kvtest::Click(*d, IDOK);
        });
        kvtest::Click(dlg, 142);
        // The model may now use #1.
        dlg.SetItemText(112, QStringLiteral("#1+b"));
        kvtest::Click(dlg, IDOK);
    });
    // The order of ids shows button 141 opened its dialog before 142.
    EXPECT_EQ(opened, (std::vector<int>{22, 23}));
    EXPECT_EQ(set.UserFunctions[0], "a*x");
    EXPECT_EQ(CurrentNonLinearFitSettings.Function, "#1+b");
}

}  // namespace
