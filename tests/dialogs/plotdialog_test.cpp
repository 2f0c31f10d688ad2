// The plot-style dialog: filled from the series' style on opening, live changes
// of the line style, marker and colours, the checks of OK in order, the transfer
// at OK, the Default button through the default-type choice, the chosen-items
// array of a multiple selection.

#include "dialogs/controls/colorbutton.h"
#include "dialogs/controls/combopercent.h"
#include "dialogs/controls/plotbutton.h"
#include "dialogs/controls/selectcolor.h"
#include "dialogs/interset.h"
#include "dialogs/plotdialog.h"
#include "dialogs/styleitems.h"
#include "dialogs/support/driver.h"
#include "dialogs/support/fakechart.h"
#include "dialogs/userdialogs.h"
#include "model/plot.h"
#include "platform/messagebox.h"
#include "support/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <cfloat>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Tests of the plot-style dialog, each built over the fixture's TPlot and a fake chart window,
// then driven by clicking control ids and read back through the same ids. Some tests call Create
// and act on the open dialog directly. Others use RunModal, whose callback plays the user while
// the dialog is modal and whose result is the closing code. A click that opens a nested modal
// (divisions, colour palette, default-type choice) needs a handler queued first with OnNextModal,
// or it would block. ScriptedMessageBoxes collects the message boxes shown while it lives, so the
// checks of OK can be compared with the exact texts below.
const COLORREF kRed = RGB(255, 0, 0);
const COLORREF kBlue = RGB(0, 0, 255);
const COLORREF kGreen = RGB(0, 160, 0);
// Expected BaseValue when the base text overflows a double, for example "1e999" gives +infinity
// and "-1e999" gives -infinity.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Exact message texts, compared byte for byte with the text of the single box shown when the X
// formula, Y formula or mask-row check refuses OK.
const std::string kBadX = "X-data ：　不正な関数式です。";
const std::string kBadY = "Y-data ：　不正な関数式です。";
const std::string kBadMask = "マスク行書式が不正です。";

// A series of five rows read from D:\data\run1.dat, on a chart window.
struct PlotDialogTest : ::testing::Test {
    // Five rows with X = i and Y = i*i, so XData[0] to XData[4] exist for the Flag checks after
    // OK.
    void SetUp() override {
        lstrcpynA(plot.DataFileName, "D:\\data\\run1.dat", MAX_PATH);
        for (int i = 0; i < 5; ++i) {
            plot.AddX(TDataElement(i));
            plot.AddY(TDataElement(i * i));
        }
        // Preselects the first entry (101) in the default-type choice; the Default button
        // remembers the last choice in this global, so each test starts from the same state.
        DefaultDataTypeChoice[0] = 1;
        DefaultDataTypeChoice[1] = 0;
    }
    // Restored here as well because a test that picks memory data (102) leaves that choice behind
    // for the next test.
    void TearDown() override {
        DefaultDataTypeChoice[0] = 1;
        DefaultDataTypeChoice[1] = 0;
    }
    kvtest::FakeChart chart;
    TPlot plot;
};

// Typed lookup by control id; Choose asserts the result is not null, while other callers
// dereference it directly.
PComboBox* Combo(PDialog& dlg, int id) { return dlg.Control<PComboBox>(id); }

// The user picks line index of a drop-down list.
void Choose(PDialog& dlg, int id, int index) {
    PComboBox* c = Combo(dlg, id);
    ASSERT_NE(c, nullptr) << id;
    // setCurrentIndex alone does not emit Qt's activated signal, which fires only on a user
    // choice; emitting it by hand runs the dialog's live handler as a real pick would.
    c->setCurrentIndex(index);
    emit c->activated(index);
}

// Cells are numbered down each column: the index divided by Rows gives the column and the
// remainder gives the row. If Rows were 8, index 27 would be column 3, row 3.
QPoint CellCentre(const TColorList& list, int index) {
    const TRect r = TColorList::CellRect(index / TColorList::Rows, index % TColorList::Rows,
                                         list.width(), list.height());
    // Integer midpoint of the cell rectangle, so the click lands inside the cell whatever its
    // size.
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Every field of two styles.
void ExpectSameStyle(const TPlotStyle& a, const TPlotStyle& b) {
    // Uses EXPECT rather than ASSERT so that every differing field is reported, not only the
    // first.
    EXPECT_EQ(a.IsShown, b.IsShown);
    EXPECT_EQ(a.IsXFormula, b.IsXFormula);
    EXPECT_EQ(a.XFormula, b.XFormula);
    EXPECT_EQ(a.IsYFormula, b.IsYFormula);
    EXPECT_EQ(a.YFormula, b.YFormula);
    EXPECT_EQ(a.LineStyle, b.LineStyle);
    EXPECT_EQ(a.LineWidth, b.LineWidth);
    EXPECT_EQ(a.LineColor, b.LineColor);
    EXPECT_EQ(a.LineInterpolate, b.LineInterpolate);
    EXPECT_EQ(a.LineInterpolatePara, b.LineInterpolatePara);
    EXPECT_EQ(a.MarkerStyle, b.MarkerStyle);
    EXPECT_EQ(a.MarkerCenterDot, b.MarkerCenterDot);
    EXPECT_EQ(a.MarkerSize, b.MarkerSize);
    EXPECT_EQ(a.MarkerEdgeColor, b.MarkerEdgeColor);
    EXPECT_EQ(a.MarkerInsideColor, b.MarkerInsideColor);
    EXPECT_EQ(a.MarkerInsidePaint, b.MarkerInsidePaint);
    EXPECT_EQ(a.Clipping, b.Clipping);
    EXPECT_EQ(a.RefAxisX, b.RefAxisX);
    EXPECT_EQ(a.RefAxisY, b.RefAxisY);
    EXPECT_EQ(a.NullOutLine, b.NullOutLine);
    EXPECT_EQ(a.BaseValue, b.BaseValue);
    EXPECT_EQ(a.OutLineWidth, b.OutLineWidth);
    EXPECT_EQ(a.MaskRows, b.MaskRows);
}

// Sets every field the opening test reads to something it can tell apart in the controls.
// IsYFormula keeps its constructed value, so box 127 is expected clear even though the Y text is
// shown.
TPlotStyle Unusual() {
    TPlotStyle st;
    // RefAxisX 0 ticks radio 104, and RefAxisY 1 ticks radio 103.
    st.RefAxisX = 0;
    st.RefAxisY = 1;
    st.Clipping = 0;
    st.IsXFormula = 1;
    st.XFormula = "x*2";
    st.YFormula = "log(y)";
    st.MaskRows = "1-3";
    st.LineStyle = 3;
    st.LineWidth = 150;
    st.LineColor = kRed;
    // Connection code 2 is a listed curved method, so the divisions button 124 opens enabled.
    st.LineInterpolate = 2;
    st.LineInterpolatePara = 30;
    // Marker code 14 sits at list index 6 ("Cross"), not at index 14.
    st.MarkerStyle = 14;
    st.MarkerCenterDot = 1;
    st.MarkerSize = 33;
    st.MarkerEdgeColor = kBlue;
    st.MarkerInsideColor = kGreen;
    st.MarkerInsidePaint = 1;
    st.NullOutLine = 1;
    st.BaseValue = 0.1;
    st.OutLineWidth = 250;
    return st;
}

// Titled like the reading dialog: a file named "a\b.dat" here shows as itself.
TEST_F(PlotDialogTest, TitledWithTheFilesOwnName) {
    // The file name must contain a backslash, so the test only runs where the folder can hold such
    // a name.
    KVTEST_SKIP_UNLESS_FOLDER_CAN(AnyNameCharacter);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.path().toStdString() + "/a\\b.dat";
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    lstrcpynA(plot.DataFileName, path.c_str(), MAX_PATH);
    // The third argument is the series number that "%i" in a formula stands for.
    TPlotDialog dlg(&chart, &plot, 1);
    dlg.Create();
    // The backslash stays part of the shown name and is not taken as a folder separator.
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("a\\b.dat"));
}

TEST_F(PlotDialogTest, FillsEveryControlOnOpeningAndCancelKeepsTheStyle) {
    plot.Style = Unusual();
    const TPlotStyle before = plot.Style;
    TPlotDialog dlg(&chart, &plot, 1);
    // The callback runs while the dialog is modal; the Cancel click at its end closes the dialog,
    // and RunModal returns IDCANCEL.
    const int code = kvtest::RunModal(dlg, [&] {
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("run1.dat"));
        // Radios 102 and 104 choose the X axis, 103 and 105 the Y axis; 125 is clipping, 126 and
        // 127 switch the X and Y formulas, and 122, 123 and 133 are inside paint, centre dot and
        // null outline.
        EXPECT_EQ(dlg.IsItemChecked(102), 0);
        EXPECT_EQ(dlg.IsItemChecked(104), 1);
        EXPECT_EQ(dlg.IsItemChecked(103), 1);
        EXPECT_EQ(dlg.IsItemChecked(105), 0);
        EXPECT_EQ(dlg.IsItemChecked(125), 0);
        EXPECT_EQ(dlg.IsItemChecked(126), 1);
        EXPECT_EQ(dlg.IsItemChecked(127), 0);
        EXPECT_EQ(dlg.IsItemChecked(122), 1);
        EXPECT_EQ(dlg.IsItemChecked(123), 1);
        EXPECT_EQ(dlg.IsItemChecked(133), 1);
        EXPECT_EQ(dlg.ItemText(109), QStringLiteral("x*2"));
        EXPECT_EQ(dlg.ItemText(110), QStringLiteral("log(y)"));
        EXPECT_EQ(dlg.ItemText(101), QStringLiteral("1-3"));
        EXPECT_EQ(dlg.ItemText(132), QStringLiteral("0.1"));

        // In the line-style list (113) and the connection list (117) the index equals the style
        // code, so codes 3 and 2 select indices 3 and 2.
        ASSERT_EQ(Combo(dlg, 113)->GetCount(), 8);
        EXPECT_EQ(Combo(dlg, 113)->GetString(7), QStringLiteral("Dash Dot Dot Dash"));
        EXPECT_EQ(Combo(dlg, 113)->GetSelIndex(), 3);
        ASSERT_EQ(Combo(dlg, 117)->GetCount(), 7);
        EXPECT_EQ(Combo(dlg, 117)->GetString(6), QStringLiteral("Closed BSpline"));
        EXPECT_EQ(Combo(dlg, 117)->GetSelIndex(), 2);
        EXPECT_TRUE(dlg.IsControlEnabled(124));
        ASSERT_EQ(Combo(dlg, 118)->GetCount(), 16);
        const char* markers[16] = {"NULL",   "Rectangle", "Triangle", "Rev. Triangle",
                                   "Diamond", "Circle",   "Cross",    "Diag. Cross",
                                   "V-Area", "H-Area",    "V-Bar1",   "H-Bar1",
                                   "V-Bar2", "H-Bar2",    "V-Step",   "H-Step"};
        for (int i = 0; i < 16; ++i) EXPECT_EQ(Combo(dlg, 118)->GetString(i), QString::fromLatin1(markers[i]));
        EXPECT_EQ(Combo(dlg, 118)->GetSelIndex(), 6);  // "Cross" for code 14
        // The three percent combos are line width (114), marker size (119) and outline width
        // (134), each holding eleven presets from 25% to 500%.
        for (int id : {114, 119, 134}) {
            ASSERT_EQ(Combo(dlg, id)->GetCount(), 11) << id;
            EXPECT_EQ(Combo(dlg, id)->GetString(0), QStringLiteral("25%"));
            EXPECT_EQ(Combo(dlg, id)->GetString(10), QStringLiteral("500%"));
        }
        // A value that is not a preset, such as 33, still shows as typed text with a percent sign.
        EXPECT_EQ(Combo(dlg, 114)->GetText(), QStringLiteral("150%"));
        EXPECT_EQ(Combo(dlg, 119)->GetText(), QStringLiteral("33%"));
        EXPECT_EQ(Combo(dlg, 134)->GetText(), QStringLiteral("250%"));
        EXPECT_EQ(dlg.Control<TColorButton>(115)->GetColor(), kRed);
        EXPECT_EQ(dlg.Control<TColorButton>(120)->GetColor(), kBlue);
        EXPECT_EQ(dlg.Control<TColorButton>(121)->GetColor(), kGreen);
        // The preview button is reached through the Sample member and shows the style being
        // edited.
        ASSERT_EQ(dlg.Sample, dlg.Control<TPlotButton>(128));
        EXPECT_EQ(dlg.Sample->HasStyle, 1);
        EXPECT_EQ(dlg.Sample->SampleStyle->MarkerStyle, 14);
        EXPECT_EQ(dlg.Sample->SampleStyle->MarkerEdgeColor, kBlue);
        // Every control usable without chosen items.
        for (int id : {102, 103, 125, 126, 109, 110, 101, 113, 114, 115, 117, 118, 119, 120, 121, 122,
                       123, 132, 133, 134, 129, 130, 131})
            EXPECT_TRUE(dlg.IsControlEnabled(id)) << id;

        // Fields without a live handler change nothing before OK.
        dlg.SetItemText(109, QStringLiteral("x+1"));
        // Clipping and the X axis radio have no live handler, so this toggling is lost on Cancel,
        // as is the percent text below.
        kvtest::Click(dlg, 125);
        kvtest::Click(dlg, 102);
        Combo(dlg, 114)->SetText(QStringLiteral("300%"));
        kvtest::Click(dlg, IDCANCEL);
    });
    // Cancel transfers nothing, so every field still equals the copy taken before opening.
    EXPECT_EQ(code, IDCANCEL);
    ExpectSameStyle(plot.Style, before);
}

TEST_F(PlotDialogTest, OtherValuesOnOpening) {
    // Each row sets the two axis references, the connection code and the marker code, then states
    // which radios must be ticked, whether 124 is enabled and which marker index is selected.
    struct Case {
        int refX, refY, interpolate, marker;
        int radioX, radioY;  // the ticked radio buttons
        bool settings;       // button 124 enabled
        int markerIndex;
    };
    // RefAxisX 1 ticks 102 and any other value ticks 104; RefAxisY 1 ticks 103 and any other value
    // ticks 105. Connection codes 1 to 6 enable 124, while 0 and codes outside the list do not.
    const Case cases[] = {
        {1, 0, 0, 0, 102, 105, false, 0},
        {2, -1, 6, 10, 104, 105, true, 14},   // any value but 1 ticks Top / Right
        {1, 1, 1, 11, 102, 103, true, 15},
        {0, 1, 9, 99, 104, 103, false, -1},   // a code the lists do not show: no line
        {0, 1, -1, -2, 104, 103, false, -1},
    };
    for (const Case& c : cases) {
        plot.Style.RefAxisX = c.refX;
        plot.Style.RefAxisY = c.refY;
        plot.Style.LineInterpolate = c.interpolate;
        plot.Style.MarkerStyle = c.marker;
        TPlotDialog dlg(&chart, &plot, 1);
        ASSERT_TRUE(dlg.Create());
        EXPECT_EQ(dlg.IsItemChecked(c.radioX), 1) << c.refX;
        EXPECT_EQ(dlg.IsItemChecked(c.radioY), 1) << c.refY;
        // The other radio of each pair must be clear, so exactly one of each pair is ticked.
        EXPECT_EQ(dlg.IsItemChecked(c.radioX == 102 ? 104 : 102), 0);
        EXPECT_EQ(dlg.IsItemChecked(c.radioY == 103 ? 105 : 103), 0);
        EXPECT_EQ(dlg.IsControlEnabled(124), c.settings) << c.interpolate;
        EXPECT_EQ(Combo(dlg, 118)->GetSelIndex(), c.markerIndex) << c.marker;
    }
    // The caption is the file name alone; an empty name gives an empty caption.
    lstrcpynA(plot.DataFileName, "", MAX_PATH);
    // The title takes only the part after the folder path, so an empty DataFileName gives an empty
    // title.
    TPlotDialog dlg(&chart, &plot, 1);
    dlg.Create();
    EXPECT_EQ(dlg.windowTitle(), QString());
}

// Starts from the fixture's constructed style and changes every control before one OK, so each
// field shows the transfer at OK rather than a live handler.
TEST_F(PlotDialogTest, OkStoresEveryControl) {
    TPlotDialog dlg(&chart, &plot, 1);
    const int code = kvtest::RunModal(dlg, [&] {
        // Ticking the second radio of each pair stores 0 as the axis reference.
        kvtest::Click(dlg, 104);   // top axis
        kvtest::Click(dlg, 105);   // right axis
        kvtest::Click(dlg, 125);   // clipping off
        kvtest::Click(dlg, 126);
        dlg.SetItemText(109, QStringLiteral("x*%i"));  // "%i" is the series number
        kvtest::Click(dlg, 127);
        dlg.SetItemText(110, QStringLiteral("sqrt(y)"));
        // Spaces around the numbers pass the mask check and are kept in MaskRows.
        dlg.SetItemText(101, QStringLiteral(" 1 , 3 - 4 "));
        Combo(dlg, 113)->SetSelIndex(6);
        Combo(dlg, 114)->SetText(QStringLiteral("150%"));
        Combo(dlg, 117)->SetSelIndex(5);
        // List index 14 maps to marker code 10.
        Combo(dlg, 118)->SetSelIndex(14);  // "V-Step"
        // A number with no percent sign is accepted; 9999 is the upper bound and is kept.
        Combo(dlg, 119)->SetText(QStringLiteral("9999"));
        // 10000 lies above 9999, so OutLineWidth falls back to 100.
        Combo(dlg, 134)->SetText(QStringLiteral("10000%"));
        dlg.CheckItem(122, BF_CHECKED);
        dlg.CheckItem(123, BF_CHECKED);
        dlg.CheckItem(133, BF_CHECKED);
        dlg.Control<TColorButton>(115)->SetColor(kGreen);
        dlg.Control<TColorButton>(120)->SetColor(kRed);
        dlg.Control<TColorButton>(121)->SetColor(kBlue);
        // Reading stops at the first character that is not part of a number, so "-2.5e3 volts"
        // gives -2500.
        dlg.SetItemText(132, QStringLiteral("-2.5e3 volts"));
        kvtest::Click(dlg, IDOK);
    });
    EXPECT_EQ(code, IDOK);
    const TPlotStyle& st = plot.Style;
    EXPECT_EQ(st.RefAxisX, 0);
    EXPECT_EQ(st.RefAxisY, 0);
    EXPECT_EQ(st.Clipping, 0);
    EXPECT_EQ(st.IsXFormula, 1);
    EXPECT_EQ(st.XFormula, "x*%i");
    EXPECT_EQ(st.IsYFormula, 1);
    EXPECT_EQ(st.YFormula, "sqrt(y)");
    EXPECT_EQ(st.MaskRows, " 1 , 3 - 4 ");  // stored as typed
    EXPECT_EQ(st.LineStyle, 6);
    EXPECT_EQ(st.LineWidth, 150);
    EXPECT_EQ(st.LineInterpolate, 5);
    EXPECT_EQ(st.MarkerStyle, 10);
    EXPECT_EQ(st.MarkerSize, 9999);
    EXPECT_EQ(st.OutLineWidth, 100);
    EXPECT_EQ(st.MarkerInsidePaint, 1);
    EXPECT_EQ(st.MarkerCenterDot, 1);
    EXPECT_EQ(st.NullOutLine, 1);
    EXPECT_EQ(st.LineColor, kGreen);
    EXPECT_EQ(st.MarkerEdgeColor, kRed);
    EXPECT_EQ(st.MarkerInsideColor, kBlue);
    EXPECT_EQ(st.BaseValue, -2500.0);
    EXPECT_EQ(st.IsShown, 1);  // not edited here
    // The mask-row check changed no row.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(plot.XData[i].Flag, 0);
}

// Each case writes the same percent text into all three percent combos and one base text, then
// checks that OK accepts without a box and stores the expected numbers.
TEST_F(PlotDialogTest, NumbersAndTextsAtOk) {
    // Percent fields outside 2-9999 or not a number give 100; the base value is
    // atof's, unchecked, the infinity of a number too large for a double included;
    // a text longer than the edit's typing limit comes back whole.
    struct Case {
        const char* percent;
        int stored;
        const char* base;
        double baseStored;
    };
    // The bounds are inclusive: "2" and "9999" are kept, while "1", "10000" and "-5" give 100.
    // "150%" gives 150. "12abc" gives 12, but " 0x10", "inf" and "nan" give 0.
    const Case cases[] = {
        {"1", 100, "abc", 0.0},       {"2", 2, "12abc", 12.0},  {"9999", 9999, " 0x10", 0.0},
        {"10000", 100, "inf", 0.0},   {"abc", 100, "nan", 0.0}, {"150%", 150, "1e-3", 0.001},
        {"99999999999", 100, "1e999", kInf},
        {"-5", 100, "-1e999", -kInf},
        {"3", 3, "1e-999", 0.0},  // an underflow is 0
        {"4", 4, "1.7976931348623157e308", DBL_MAX},
        {"5", 5, "+INF", 0.0},  // what an infinite base shows as is not a number
    };
    const std::string longFormula = std::string(300, '1');
    for (const Case& c : cases) {
        // Both are reset each round because an accepted OK writes them into plot.Style.
        plot.Style.BaseValue = 7.5;
        plot.Style.YFormula = longFormula;
        TPlotDialog dlg(&chart, &plot, 1);
        // The recorder is created before Create so that any box raised at OK would be collected;
        // an empty list proves none of these texts is refused.
        kv::ScriptedMessageBoxes boxes;
        ASSERT_TRUE(dlg.Create());
        for (int id : {114, 119, 134}) Combo(dlg, id)->SetText(QString::fromUtf8(c.percent));
        dlg.SetItemText(132, QString::fromUtf8(c.base));
        kvtest::Click(dlg, IDOK);
        EXPECT_EQ(dlg.ReturnValue(), IDOK);
        EXPECT_TRUE(boxes.Shown().empty());
        EXPECT_EQ(plot.Style.LineWidth, c.stored) << c.percent;
        EXPECT_EQ(plot.Style.MarkerSize, c.stored) << c.percent;
        EXPECT_EQ(plot.Style.OutLineWidth, c.stored) << c.percent;
        EXPECT_EQ(plot.Style.BaseValue, c.baseStored) << c.base;
        EXPECT_EQ(plot.Style.YFormula, longFormula);
    }
    // An infinite base shows as "+INF" or "-INF".
    plot.Style.BaseValue = -kInf;
    TPlotDialog dlg(&chart, &plot, 1);
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.ItemText(132), QStringLiteral("-INF"));
}

// Runs the same cases twice, once through OK and once through the Default button with its choice
// accepted; both paths must give the same stored codes.
TEST_F(PlotDialogTest, ListsWithoutASelectionAtOk) {
    // A style code the line-style or connection list does not show leaves it
    // without a selection, and OK then stores -1 (which draws no line and no
    // connection); the marker list without one keeps its field. Default
    // transfers the controls the same way.
    struct Case {
        int line, connection, marker;
        int lineStored, connectionStored;
    };
    const Case cases[] = {
        {11, 7, 42, -1, -1},
        {8, -5, 16, -1, -1},
        {-1, -1, -2, -1, -1},
        {0, 0, 0, 0, 0},
        {7, 6, 15, 7, 6},
    };
    for (bool viaDefault : {false, true}) {
        for (const Case& c : cases) {
            plot.Style.LineStyle = c.line;
            plot.Style.LineInterpolate = c.connection;
            plot.Style.MarkerStyle = c.marker;
            TPlotDialog dlg(&chart, &plot, 1);
            kv::ScriptedMessageBoxes boxes;
            ASSERT_TRUE(dlg.Create());
            if (viaDefault) {
                // Queued before the click, because clicking 129 opens the choice modally and would
                // wait for it.
                kvtest::OnNextModal([](QWidget* w) {
                    auto* choice = dynamic_cast<TSelectDefaultDataType*>(w);
                    ASSERT_NE(choice, nullptr);
                    kvtest::Click(*choice, IDOK);
                });
                kvtest::Click(dlg, 129);
                // The accepted choice writes the same -1 values into the chart's default style as
                // well as into plot.Style.
                EXPECT_EQ(chart.Defaults.DefaultPlotStyle.LineStyle, c.lineStored) << c.line;
                EXPECT_EQ(chart.Defaults.DefaultPlotStyle.LineInterpolate, c.connectionStored);
            } else {
                kvtest::Click(dlg, IDOK);
                EXPECT_EQ(dlg.ReturnValue(), IDOK);
            }
            EXPECT_TRUE(boxes.Shown().empty());
            EXPECT_EQ(plot.Style.LineStyle, c.lineStored) << c.line << " default " << viaDefault;
            EXPECT_EQ(plot.Style.LineInterpolate, c.connectionStored) << c.connection << " default " << viaDefault;
            EXPECT_EQ(plot.Style.MarkerStyle, c.marker) << c.marker << " default " << viaDefault;
        }
    }
}

// Marker, line style, centre dot, inside paint, null outline, divisions and colours are written
// into plot.Style and the preview as soon as they change, before any OK.
TEST_F(PlotDialogTest, LiveHandlersChangeTheStyleAtOnce) {
    TPlotDialog dlg(&chart, &plot, 1);
    const int code = kvtest::RunModal(dlg, [&] {
        // Index 7 maps to marker code 15 and index 12 to code 12, following PlotDialogMarkerCode.
        Choose(dlg, 118, 7);  // "Diag. Cross"
        EXPECT_EQ(plot.Style.MarkerStyle, 15);
        EXPECT_EQ(dlg.Sample->SampleStyle->MarkerStyle, 15);
        Choose(dlg, 118, 12);  // "V-Bar2"
        EXPECT_EQ(plot.Style.MarkerStyle, 12);
        Choose(dlg, 113, 4);
        EXPECT_EQ(plot.Style.LineStyle, 4);
        EXPECT_EQ(dlg.Sample->SampleStyle->LineStyle, 4);
        kvtest::Click(dlg, 123);
        EXPECT_EQ(plot.Style.MarkerCenterDot, 1);
        kvtest::Click(dlg, 122);
        EXPECT_EQ(plot.Style.MarkerInsidePaint, 1);
        kvtest::Click(dlg, 133);
        EXPECT_EQ(plot.Style.NullOutLine, 1);
        EXPECT_EQ(dlg.Sample->SampleStyle->NullOutLine, 1);
        kvtest::Click(dlg, 133);
        EXPECT_EQ(plot.Style.NullOutLine, 0);

        // The connection list moves only the divisions button until OK.
        EXPECT_FALSE(dlg.IsControlEnabled(124));
        // A curved method enables 124, but LineInterpolate keeps 0 because the connection list
        // itself is transferred only at OK.
        Choose(dlg, 117, 2);
        EXPECT_TRUE(dlg.IsControlEnabled(124));
        EXPECT_EQ(plot.Style.LineInterpolate, 0);
        Choose(dlg, 117, 0);
        EXPECT_FALSE(dlg.IsControlEnabled(124));
        // Index 6 leaves 124 enabled so the click below can open the divisions dialog.
        Choose(dlg, 117, 6);

        // The divisions dialog edits the style directly.
        kvtest::OnNextModal([](QWidget* w) {
            auto* inter = dynamic_cast<TInterSetDialog*>(w);
            ASSERT_NE(inter, nullptr);
            // The divisions field shows the style's current LineInterpolatePara, here 20.
            EXPECT_EQ(inter->ItemText(101), QStringLiteral("20"));
            inter->SetItemText(101, QStringLiteral("50"));
            kvtest::Click(*inter, IDOK);
        });
        kvtest::Click(dlg, 124);
        EXPECT_EQ(plot.Style.LineInterpolatePara, 50);

        // A colour from the palette lands in the style, the button and the sample.
        kvtest::OnNextModal([](QWidget* w) {
            auto* pop = dynamic_cast<TSelectColorDialog*>(w);
            ASSERT_NE(pop, nullptr);
            // The palette opens with the cell of the current colour selected, index 5 for the
            // black line colour.
            EXPECT_EQ(pop->ColorList->SelIndex, 5);  // black, the line's colour
            QTest::mouseClick(pop->ColorList, Qt::LeftButton, {}, CellCentre(*pop->ColorList, 27));
        });
        kvtest::Click(dlg, 115);
        EXPECT_EQ(plot.Style.LineColor, TColorList::Entry(27));
        EXPECT_EQ(dlg.Control<TColorButton>(115)->GetColor(), TColorList::Entry(27));
        EXPECT_EQ(dlg.Sample->SampleStyle->LineColor, TColorList::Entry(27));
        // Cancelled palette: the colour stays.
        kvtest::OnNextModal([](QWidget* w) {
            auto* pop = dynamic_cast<TSelectColorDialog*>(w);
            ASSERT_NE(pop, nullptr);
            // Closing with IDCANCEL leaves MarkerInsideColor at its earlier white.
            pop->CloseWindow(IDCANCEL);
        });
        kvtest::Click(dlg, 121);
        EXPECT_EQ(plot.Style.MarkerInsideColor, RGB(255, 255, 255));
        kvtest::OnNextModal([](QWidget* w) {
            auto* pop = dynamic_cast<TSelectColorDialog*>(w);
            ASSERT_NE(pop, nullptr);
            QTest::mouseClick(pop->ColorList, Qt::LeftButton, {}, CellCentre(*pop->ColorList, 0));
        });
        kvtest::Click(dlg, 120);
        EXPECT_EQ(plot.Style.MarkerEdgeColor, TColorList::Entry(0));
        kvtest::Click(dlg, IDCANCEL);
    });
    // Cancel undoes none of the live changes, and stores nothing else.
    EXPECT_EQ(code, IDCANCEL);
    EXPECT_EQ(plot.Style.MarkerStyle, 12);
    EXPECT_EQ(plot.Style.LineStyle, 4);
    EXPECT_EQ(plot.Style.MarkerCenterDot, 1);
    EXPECT_EQ(plot.Style.MarkerInsidePaint, 1);
    EXPECT_EQ(plot.Style.LineInterpolatePara, 50);
    // LineInterpolate is still 0: the connection choices were never transferred because the dialog
    // closed with Cancel.
    EXPECT_EQ(plot.Style.LineInterpolate, 0);
    EXPECT_EQ(plot.Style.LineColor, TColorList::Entry(27));
}

// The checks at OK run in order: X formula, then Y formula, then mask rows. The first failure
// shows one stop box and keeps the dialog open with nothing transferred.
TEST_F(PlotDialogTest, ChecksOfOkInOrder) {
    struct Case {
        int xOn, yOn;
        const char* x;
        const char* y;
        const char* mask;
        const std::string* message;  // null: accepted
    };
    // A formula is checked only while its box is ticked. Mask rows are comma-separated numbers or
    // a-b ranges, with spaces allowed around items; empty items, 0, letters, semicolons, tabs and
    // double dashes are refused.
    const Case cases[] = {
        {1, 0, "x*foo", "", "", &kBadX},
        {0, 1, "", "y*bar", "", &kBadY},
        {1, 1, "x*foo", "y*bar", "1;2", &kBadX},  // the first failure only
        {0, 1, "x*foo", "y*bar", "", &kBadY},     // X processing off: its text is not checked
        {0, 0, "x*foo", "y*bar", "", nullptr},
        {1, 1, "x*2", "sin(y)", "1,,2", &kBadMask},
        {0, 0, "", "", "1,", &kBadMask},
        {0, 0, "", "", ",1", &kBadMask},
        {0, 0, "", "", "3-", &kBadMask},
        {0, 0, "", "", "1-2-3", &kBadMask},
        {0, 0, "", "", "0", &kBadMask},
        {0, 0, "", "", "a", &kBadMask},
        {0, 0, "", "", "1;2", &kBadMask},
        {0, 0, "", "", "\t1", &kBadMask},
        {0, 0, "", "", " 1 , 3 - 5 ", nullptr},
        {0, 0, "", "", "5-3", nullptr},     // not compared with each other
        {0, 0, "", "", "999", nullptr},     // nor with the rows
        {1, 0, "x*%i+%c", "", "", nullptr},
    };
    for (const Case& c : cases) {
        // Reset each case, since an accepted case transfers its formulas and width into
        // plot.Style.
        plot.Style = TPlotStyle();
        TPlotDialog dlg(&chart, &plot, 1);
        kv::ScriptedMessageBoxes boxes;
        ASSERT_TRUE(dlg.Create());
        dlg.CheckItem(126, c.xOn);
        dlg.CheckItem(127, c.yOn);
        dlg.SetItemText(109, QString::fromUtf8(c.x));
        dlg.SetItemText(110, QString::fromUtf8(c.y));
        dlg.SetItemText(101, QString::fromUtf8(c.mask));
        // A transfer marker: LineWidth becomes 300 only when OK is accepted, and stays at 100 when
        // a check refuses.
        Combo(dlg, 114)->SetText(QStringLiteral("300%"));
        kvtest::Click(dlg, IDOK);
        const std::string what = std::string(c.x) + " | " + c.y + " | " + c.mask;
        if (!c.message) {
            EXPECT_EQ(dlg.ReturnValue(), IDOK) << what;
            EXPECT_TRUE(boxes.Shown().empty()) << what;
            EXPECT_EQ(plot.Style.XFormula, c.x);
            EXPECT_EQ(plot.Style.LineWidth, 300);
            continue;
        }
        EXPECT_FALSE(dlg.IsClosed()) << what;
        ASSERT_EQ(boxes.Shown().size(), 1u) << what;
        EXPECT_EQ(boxes.Shown()[0].text, *c.message) << what;
        EXPECT_EQ(boxes.Shown()[0].caption, "korvida");
        EXPECT_EQ(boxes.Shown()[0].flags, MB_OK | MB_ICONSTOP);
        // Nothing transferred, the controls as the user left them.
        EXPECT_EQ(plot.Style.LineWidth, 100) << what;
        EXPECT_EQ(plot.Style.XFormula, "") << what;
        EXPECT_EQ(dlg.ItemText(101), QString::fromUtf8(c.mask));
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(plot.XData[i].Flag, 0);
}

// Formulas are compiled against the current axis set of the chart passed in, so user constants
// defined there are known to the check.
TEST_F(PlotDialogTest, FormulasCompileOnTheChartWindowsCurrentAxisSet) {
    // A user constant of the current axis set is known to the check ...
    chart.Document.Current->UserConsts.Add(TUserConstElement("gain", 2.0));
    plot.Style.IsXFormula = 1;
    plot.Style.XFormula = "x*gain";
    {
        TPlotDialog dlg(&chart, &plot, 1);
        kv::ScriptedMessageBoxes boxes;
        dlg.Create();
        kvtest::Click(dlg, IDOK);
        EXPECT_EQ(dlg.ReturnValue(), IDOK);
    }
    // ... but not to a dialog opened from no chart window, even when a main window
    // holds one: it would not know which.
    {
        // setCentralWidget hands the widget to the main window, which deletes it when it goes out
        // of scope at the end of this block.
        auto* client = new kvtest::FakeChart;
        client->Document.Current->UserConsts.Add(TUserConstElement("offset", 1.0));
        QMainWindow main;
        main.setCentralWidget(client);
        plot.Style.XFormula = "x+offset";
        // With no chart window passed, "offset" is unknown even though a chart exists under the
        // main window, so the X check fails.
        TPlotDialog dlg(nullptr, &plot, 1);
        kv::ScriptedMessageBoxes boxes;
        dlg.Create();
        kvtest::Click(dlg, IDOK);
        EXPECT_FALSE(dlg.IsClosed());
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text, kBadX);
    }
    // The series number given to the dialog is "%i"; -1 has none.
    plot.Style.XFormula = "x*%i";
    // Series number -1 gives "%i" no value, so "x*%i" is refused.
    TPlotDialog dlg(&chart, &plot, -1);
    kv::ScriptedMessageBoxes boxes;
    dlg.Create();
    kvtest::Click(dlg, IDOK);
    EXPECT_FALSE(dlg.IsClosed());
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, kBadX);
}

// Without the fixture and with no chart window, the constant "gain" is unknown, so OK is refused
// with one box.
TEST(PlotDialogAlone, WithoutAChartWindowFormulasKnowNoUserConstants) {
    TPlot plot;
    plot.Style.IsXFormula = 1;
    plot.Style.XFormula = "x*gain";
    TPlotDialog dlg(nullptr, &plot, 1);
    kv::ScriptedMessageBoxes boxes;
    dlg.Create();
    kvtest::Click(dlg, IDOK);
    EXPECT_FALSE(dlg.IsClosed());
    ASSERT_EQ(boxes.Shown().size(), 1u);
    // Default: the controls still reach the style; no default to replace.
    kvtest::OnNextModal([](QWidget* w) {
        auto* choice = dynamic_cast<TSelectDefaultDataType*>(w);
        ASSERT_NE(choice, nullptr);
        kvtest::Click(*choice, IDOK);
    });
    // Default transfers the controls into plot.Style even when there is no chart whose defaults it
    // could replace.
    dlg.Control<TComboPercent>(114)->SetText(QStringLiteral("75%"));
    kvtest::Click(dlg, 129);
    EXPECT_EQ(plot.Style.LineWidth, 75);
}

// The Default button asks for a data type through the choice dialog, then stores the controls
// without the checks of OK. The chosen type decides whether DefaultPlotStyle or
// DefaultMemoryPlotStyle receives them, and plot.Style receives them as well.
TEST_F(PlotDialogTest, DefaultSavesTheControlsAsTheChosenDefaultStyle) {
    const TPlotStyle memoryBefore = chart.Defaults.DefaultMemoryPlotStyle;
    TPlotDialog dlg(&chart, &plot, 1);
    kv::ScriptedMessageBoxes boxes;
    const int code = kvtest::RunModal(dlg, [&] {
        // Disk-file data (preselected at the first opening). Unchecked: an
        // invalid formula goes along.
        kvtest::Click(dlg, 126);
        dlg.SetItemText(109, QStringLiteral("x*foo"));
        // "250" without a percent sign is stored as 250.
        Combo(dlg, 114)->SetText(QStringLiteral("250"));
        dlg.SetItemText(101, QStringLiteral("2-4"));
        kvtest::OnNextModal([](QWidget* w) {
            auto* choice = dynamic_cast<TSelectDefaultDataType*>(w);
            ASSERT_NE(choice, nullptr);
            EXPECT_EQ(choice->IsItemChecked(101), 1);
            kvtest::Click(*choice, IDOK);
        });
        kvtest::Click(dlg, 129);
        EXPECT_FALSE(dlg.IsClosed());
        // The invalid formula "x*foo" is stored because Default skips the formula and mask checks.
        EXPECT_EQ(chart.Defaults.DefaultPlotStyle.LineWidth, 250);
        EXPECT_EQ(chart.Defaults.DefaultPlotStyle.XFormula, "x*foo");
        EXPECT_EQ(chart.Defaults.DefaultPlotStyle.IsXFormula, 1);
        EXPECT_EQ(chart.Defaults.DefaultPlotStyle.MaskRows, "2-4");
        // After Default the disk-file default equals the edited style in every field, while the
        // memory default is untouched.
        ExpectSameStyle(chart.Defaults.DefaultPlotStyle, plot.Style);
        ExpectSameStyle(chart.Defaults.DefaultMemoryPlotStyle, memoryBefore);

        // Memory data.
        Combo(dlg, 119)->SetText(QStringLiteral("400%"));
        kvtest::OnNextModal([](QWidget* w) {
            auto* choice = dynamic_cast<TSelectDefaultDataType*>(w);
            ASSERT_NE(choice, nullptr);
            kvtest::Click(*choice, 102);
            kvtest::Click(*choice, IDOK);
        });
        kvtest::Click(dlg, 129);
        EXPECT_EQ(chart.Defaults.DefaultMemoryPlotStyle.MarkerSize, 400);
        EXPECT_EQ(chart.Defaults.DefaultPlotStyle.MarkerSize, 100);

        // Cancel in the choice: no default changes, the controls still reach
        // the edited style.
        Combo(dlg, 134)->SetText(QStringLiteral("50"));
        kvtest::OnNextModal([](QWidget* w) {
            auto* choice = dynamic_cast<TSelectDefaultDataType*>(w);
            ASSERT_NE(choice, nullptr);
            EXPECT_EQ(choice->IsItemChecked(102), 1);  // the last choice
            choice->CloseWindow(IDCANCEL);
        });
        kvtest::Click(dlg, 129);
        EXPECT_EQ(plot.Style.OutLineWidth, 50);
        EXPECT_EQ(chart.Defaults.DefaultPlotStyle.OutLineWidth, 100);
        EXPECT_EQ(chart.Defaults.DefaultMemoryPlotStyle.OutLineWidth, 100);
        kvtest::Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(code, IDCANCEL);
    // No question box: the choice dialog asks instead. A later Cancel undoes nothing.
    EXPECT_TRUE(boxes.Shown().empty());
    // The later Cancel of the main dialog leaves both defaults and plot.Style as the Default
    // transfers left them.
    EXPECT_EQ(chart.Defaults.DefaultPlotStyle.LineWidth, 250);
    EXPECT_EQ(chart.Defaults.DefaultMemoryPlotStyle.MarkerSize, 400);
    EXPECT_EQ(plot.Style.LineWidth, 250);
}

// Each pass gives one item 0 and all others 1. The controls of the item marked 0 must be disabled
// and every other listed control enabled.
TEST_F(PlotDialogTest, ChosenItemsDisableTheirControls) {
    BYTE items[PlotStyleItemCount];
    // item -> its controls
    const std::vector<std::vector<int>> controls = {
        {102, 104}, {103, 105}, {125}, {126, 109}, {127, 110}, {113}, {114}, {115}, {117},
        {118},      {123},      {122}, {119},      {120},      {121}, {133}, {132}, {134},
        {101}};
    // Connection code 3 is a curved method, which without an items array would enable 124.
    plot.Style.LineInterpolate = 3;
    for (int off = 0; off < PlotStyleItemCount; ++off) {
        for (BYTE& b : items) b = 1;
        items[off] = 0;
        // The items array is passed as the fourth constructor argument; the controls vector is
        // indexed by item, so it needs one entry per PlotStyleItemCount.
        TPlotDialog dlg(&chart, &plot, 1, items);
        ASSERT_TRUE(dlg.Create());
        for (int item = 0; item < PlotStyleItemCount; ++item)
            for (int id : controls[item])
                EXPECT_EQ(dlg.IsControlEnabled(id), item != off) << "item " << off << " control " << id;
        // With an items array, Default (129) and the divisions button are always disabled, while
        // the constants button 130 and OK (1) stay enabled.
        EXPECT_FALSE(dlg.IsControlEnabled(129));
        EXPECT_FALSE(dlg.IsControlEnabled(124));  // even with a curved method
        EXPECT_TRUE(dlg.IsControlEnabled(130));
        EXPECT_TRUE(dlg.IsControlEnabled(1));
    }
    // A curved method chosen in an enabled list enables the divisions button.
    for (BYTE& b : items) b = 1;
    TPlotDialog dlg(&chart, &plot, 1, items);
    dlg.Create();
    // A live pick of a curved method still enables 124, even though it opened disabled.
    Choose(dlg, 117, 4);
    EXPECT_TRUE(dlg.IsControlEnabled(124));
}

// Buttons 130 and 131 call installable runners for the user constants and user functions dialogs,
// passing the plot dialog as parent.
TEST_F(PlotDialogTest, UserConstantAndFunctionButtons) {
    std::vector<std::string> opened;
    TPlotDialog dlg(&chart, &plot, 1);
    dlg.Create();
    // With no runner installed the clicks do nothing and the dialog stays open.
    kvtest::Click(dlg, 130);  // nothing installed: nothing opens
    kvtest::Click(dlg, 131);
    // The setter returns the runner it replaces; it is put back below so that later tests see the
    // earlier state.
    auto c = kv::SetUserConstDialogRunner([&](QWidget* parent) {
        EXPECT_EQ(parent, &dlg);
        opened.push_back("constants");
    });
    auto f = kv::SetUserFunctionDialogRunner([&](QWidget* parent) {
        EXPECT_EQ(parent, &dlg);
        opened.push_back("functions");
    });
    kvtest::Click(dlg, 130);
    kvtest::Click(dlg, 131);
    kv::SetUserConstDialogRunner(c);
    kv::SetUserFunctionDialogRunner(f);
    EXPECT_EQ(opened, (std::vector<std::string>{"constants", "functions"}));
    EXPECT_FALSE(dlg.IsClosed());
}

// List index and marker code map both ways: index 6 gives code 14 and code 14 gives index 6. Any
// value outside 0 to 15 gives -1 in either direction.
TEST(PlotDialogMarkers, TheListOrderBothWays) {
    const int codes[16] = {0, 1, 2, 3, 4, 5, 14, 15, 6, 7, 8, 9, 12, 13, 10, 11};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(PlotDialogMarkerCode(i), codes[i]);
        EXPECT_EQ(PlotDialogMarkerIndex(codes[i]), i);
    }
    for (int bad : {-1, 16, 1000}) {
        EXPECT_EQ(PlotDialogMarkerCode(bad), -1);
        EXPECT_EQ(PlotDialogMarkerIndex(bad), -1);
    }
}

}  // namespace
