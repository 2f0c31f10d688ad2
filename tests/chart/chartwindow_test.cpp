// The page view object: its fields after construction and after set-up, the
// settings it reads from the profile, its command table and its close check.

#include "chart_fixture.h"
#include "modal_script.h"

#include "model/datafile.h"
#include "model/graphfile.h"
#include "platform/filedialog.h"
#include "platform/messagebox.h"
#include "platform/profile.h"
#include "platform/stringtable.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTemporaryDir>

#include <cstring>
#include <fstream>

using charttest::MakeChart;
using charttest::TestApp;

namespace {

// Builds the window bare, without TestApp or MakeChart, so these are the values before set-up
// reads the profile or the printer; several of them change once set-up has run (HandleSizeSetting
// 100 becomes 10, and with DataPrecision 0 the 15-digit readout formats become %G).
TEST(ChartWindowObject, ConstructsWithTheFieldTable) {
    TChartWindow w;
    EXPECT_STREQ(TChartWindow::GetClassName(), "ChartWindow");
    // ASSERT rather than EXPECT, so the test stops before the Env->Zoom read below if no
    // environment was made.
    ASSERT_TRUE(w.Document.Env);
    EXPECT_EQ(w.Document.Env->Zoom, 100);
    // Axis sets are numbered from 1: the single set is index 1, and Current points at that same
    // element.
    ASSERT_EQ(w.Document.AxisSets.GetItemsInContainer(), 1);
    EXPECT_EQ(w.Document.CurrentNo, 1);
    EXPECT_EQ(w.Document.Current, w.Document.AxisSets[1]);
    EXPECT_EQ(w.CurrentOnly, 0);
    EXPECT_TRUE(w.FileName.empty());
    EXPECT_EQ(w.Settings.HandleSizeSetting, 100);
    EXPECT_EQ(w.HandleSize, 2);
    EXPECT_EQ(w.InvalidateMarginBase, 100);
    EXPECT_EQ(w.Settings.DataHitAlgorithm, 0);
    EXPECT_STREQ(w.Settings.DataDrive, "A:");
    EXPECT_STREQ(w.Settings.Editor, "");
    EXPECT_EQ(w.Settings.ReloadDataBeforePlot, 0);
    EXPECT_EQ(w.Settings.WMFMargin, 60);
    EXPECT_TRUE(w.ScalingStore);
    EXPECT_EQ(w.Document.Modified, 0);
    EXPECT_FALSE(w.DoubleClicked);
    EXPECT_FALSE(w.WindowDC);
    EXPECT_EQ(w.HandlesShown + w.TextFrameShown + w.LineHandlesShown + w.NodeHandlesShown, 0);
    EXPECT_EQ(w.AxisSelected + w.TextSelected + w.ZukeiSelected + w.MultiSelected + w.PlotSelected, 0);
    EXPECT_EQ(w.Scrolling, 0);
    EXPECT_EQ(w.NodeIndex, -1);
    EXPECT_EQ(w.Anchor, TPoint(0, 0));
    // Both scroll structures start alike; cbSize 28 is the size of SCROLLINFO, seven 4-byte
    // fields, and the mask asks for range, page and position with the bar kept visible when it is
    // not needed.
    for (const SCROLLINFO* si : {&w.HScrollInfo, &w.VScrollInfo}) {
        EXPECT_EQ(si->cbSize, 28u);
        EXPECT_EQ(si->fMask, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL);
        EXPECT_EQ(si->nMin, 0);
        EXPECT_EQ(si->nMax, 0);
        EXPECT_EQ(si->nPage, 0u);
        EXPECT_EQ(si->nPos, 0);
        EXPECT_EQ(si->nTrackPos, 0);
    }
    EXPECT_EQ(w.Settings.HeaderType + w.Settings.HeaderPosition + w.Settings.FooterType +
                  w.Settings.FooterPosition,
              0);
    EXPECT_EQ(w.CurrentHit, 0);
    EXPECT_EQ(w.DragHit, 0);
    EXPECT_EQ(w.PickTolerance, 5);
    EXPECT_EQ(w.ToolBar, nullptr);
    EXPECT_EQ(w.StatusBar, nullptr);
    EXPECT_TRUE(w.ScratchZukei);
    EXPECT_EQ(w.WatchHidden, 1);
    EXPECT_EQ(w.PolylineActive, 0);
    EXPECT_EQ(w.Defaults.DefaultIsOnlyParameter, 0);
    EXPECT_EQ(w.Defaults.DefaultPaintOrder, 1);
    EXPECT_EQ(w.Quality, 1);
    EXPECT_EQ(w.ManualRefresh, 0);
    // Ten fit columns, each empty with lower bound 1 and delta 1000.
    ASSERT_EQ(w.FitColumns.size(), 10u);
    for (const auto& c : w.FitColumns) {
        EXPECT_TRUE(c.IsEmpty());
        EXPECT_EQ(c.LowerBound(), 1);
        EXPECT_EQ(c.Delta(), 1000);
    }
    EXPECT_EQ(w.Settings.AutoScaleMargin, 10);
    // The constructor's formats print 15 significant digits; %%i and %%c stay literal percent
    // signs after one printf pass.
    EXPECT_STREQ(w.PlotReadoutFormat, "[ %s ] %%i=%d %%c=%d (%.15lG, %.15lG)");
    EXPECT_STREQ(w.WatchReadoutFormat, "X=%.15lG Y=%.15lG");
    EXPECT_EQ(w.Settings.DataPrecision, 0);
}

// With no profile file, set-up falls back on its defaults, names the graph Untitled.kv3 and puts
// that name after the application name in the caption.
TEST(ChartWindowSetup, WithoutAProfileTakesTheDefaults) {
    TestApp app;
    auto w = MakeChart();
    EXPECT_EQ(w->FileName, "Untitled.kv3");
    EXPECT_EQ(app.Caption(), "Korvida - Untitled.kv3");
    EXPECT_EQ(w->InvalidateMargin, 700);
    EXPECT_EQ(w->Settings.HandleSizeSetting, 10);  // the default 100 is above 30
    EXPECT_EQ(w->HandleSize, 2);          // follows the first zoom change only
    EXPECT_EQ(w->Settings.DataHitAlgorithm, 1);
    EXPECT_STREQ(w->Settings.DataDrive, "A:");
    // The data drive is also held outside the window, and GetDataDrive reports that copy, so both
    // must agree.
    EXPECT_STREQ(GetDataDrive(), "A:");
    EXPECT_STREQ(w->Settings.Editor, "");
    EXPECT_EQ(w->Settings.ReloadDataBeforePlot, 0);
    EXPECT_EQ(w->Settings.AutoScaleMargin, 10);
    EXPECT_EQ(w->Settings.WMFMargin, 60);
    EXPECT_EQ(w->Settings.DataPrecision, 0);
    EXPECT_STREQ(w->PlotReadoutFormat, "[ %s ] %%i=%d %%c=%d (%G, %G)");
    EXPECT_STREQ(w->WatchReadoutFormat, "X=%G Y=%G");
    EXPECT_EQ(w->ManualRefresh, 0);
    EXPECT_EQ(w->Settings.HeaderType + w->Settings.HeaderPosition + w->Settings.FooterType +
                  w->Settings.FooterPosition,
              0);
    EXPECT_TRUE(app.IsMenuItemChecked(CM_GRIDNONE));
    EXPECT_FALSE(app.IsMenuItemChecked(CM_MANUALREFRESH));
    EXPECT_EQ(w->Document.Env->IsGrid, 0);
    // Set-up, not the constructor, acquires the drawing context and takes the tool palette and
    // status bar from the application.
    EXPECT_TRUE(w->WindowDC);
    EXPECT_EQ(w->ToolBar, app.ToolPalette());
    EXPECT_EQ(w->StatusBar, app.StatusBar());
    EXPECT_EQ(w->Dragging, 0);
    EXPECT_EQ(w->ButtonDown, 0);
    // No printer: an A4 sheet.
    EXPECT_EQ(w->Document.Env->PrintableWidth, 11338);
    EXPECT_EQ(w->Document.Env->PrintableHeight, 16270);
    // The fallback sheet is 210 x 297 mm at 1440 twips per inch; the 283-twip offsets are about 5
    // mm.
    EXPECT_EQ(w->Document.Env->PaperWidth, 11905);
    EXPECT_EQ(w->Document.Env->PaperHeight, 16837);
    EXPECT_EQ(w->Document.Env->PrintOffsetX, 283);
    EXPECT_EQ(w->Document.Env->PrintOffsetY, 283);
}

// One profile text and what set-up should make of it: the handle size, the precision, the plot
// readout format and the manual-refresh flag.
struct ProfileCase {
    const char* lines;
    int handleSize;
    int precision;
    const char* plotFormat;
    int manualRefresh;
};

class ChartWindowProfile : public ::testing::TestWithParam<ProfileCase> {};

// The profile has to exist before MakeChart, because set-up reads it while the chart is being
// made.
TEST_P(ChartWindowProfile, ReadsTheWindowAndOtherSections) {
    const ProfileCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TestApp app;
    app.profile = dir.filePath("user.korvida").toStdString();
    {
        // The stream's scope closes the file, so its contents are flushed before set-up opens it.
        std::ofstream f(app.profile);
        f << c.lines;
    }
    auto w = MakeChart();
    EXPECT_EQ(w->Settings.HandleSizeSetting, c.handleSize);
    EXPECT_EQ(w->Settings.DataPrecision, c.precision);
    EXPECT_STREQ(w->PlotReadoutFormat, c.plotFormat);
    EXPECT_EQ(w->ManualRefresh, c.manualRefresh);
    // Manual refresh is also shown as a checked menu item, which must follow the flag.
    EXPECT_EQ(app.IsMenuItemChecked(CM_MANUALREFRESH), c.manualRefresh != 0);
}

// The handle-size cases show the limit: 30 is kept, 31 is replaced by 10, and 0 is kept, so only
// values above 30 are replaced. A missing key gives 10 because the built-in 100 is above 30.
// Precision 0 gives %G formats, while 1 and 2 keep the 15-digit ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChartWindowProfile,
    ::testing::Values(
        ProfileCase{"[Window]\nhandlesize=30\n", 30, 0, "[ %s ] %%i=%d %%c=%d (%G, %G)", 0},
        ProfileCase{"[Window]\nhandlesize=31\n", 10, 0, "[ %s ] %%i=%d %%c=%d (%G, %G)", 0},
        ProfileCase{"[Window]\nhandlesize=0\n", 0, 0, "[ %s ] %%i=%d %%c=%d (%G, %G)", 0},
        ProfileCase{"[Other]\nDataPrecision=1\n", 10, 1, "[ %s ] %%i=%d %%c=%d (%.15lG, %.15lG)", 0},
        // Any other precision keeps the constructor's formats.
        ProfileCase{"[Other]\nDataPrecision=2\n", 10, 2, "[ %s ] %%i=%d %%c=%d (%.15lG, %.15lG)", 0},
        ProfileCase{"[Window]\nManualRefresh=1\n", 10, 0, "[ %s ] %%i=%d %%c=%d (%G, %G)", 1}));

// One profile covers the [Window], [Other], [Axis] and [TAxis] sections, so a single set-up run
// checks the remaining keys.
TEST(ChartWindowSetup, ReadsTheOtherKeysAndAppliesTheDefaultFrame) {
    QTemporaryDir dir;
    TestApp app;
    app.profile = dir.filePath("user.korvida").toStdString();
    {
        std::ofstream f(app.profile);
        f << "[Window]\ndatahitalgorithm=3\ndatadrive=D:\\data\nHeaderType=1\nHeaderPosition=2\n"
             "FooterType=2\nFooterPosition=1\n"
             "[Other]\neditor=/usr/bin/editor -x\nReloadDataBeforePlot=1\nAutoScaleMargin=5\nWMFMargin=120\n"
             "[Axis]\nFrameType=2\n[TAxis]\nLabelFormat=2\n";
    }
    auto w = MakeChart();
    EXPECT_EQ(w->Settings.DataHitAlgorithm, 3);
    EXPECT_STREQ(w->Settings.DataDrive, "D:");  // two characters of "D:\data"
    EXPECT_STREQ(GetDataDrive(), "D:");
    EXPECT_STREQ(w->Settings.Editor, "/usr/bin/editor -x");
    EXPECT_EQ(w->Settings.ReloadDataBeforePlot, 1);
    EXPECT_EQ(w->Settings.AutoScaleMargin, 5);
    EXPECT_EQ(w->Settings.WMFMargin, 120);
    EXPECT_EQ(w->Settings.HeaderType, 1);
    EXPECT_EQ(w->Settings.HeaderPosition, 2);
    EXPECT_EQ(w->Settings.FooterType, 2);
    EXPECT_EQ(w->Settings.FooterPosition, 1);
    // An Independent frame keeps the profile's label format of the top axis.
    EXPECT_EQ(w->Defaults.DefaultFrame.FrameType, 2);
    EXPECT_EQ(w->Document.Current->Frame.FrameType, 2);
    EXPECT_EQ(w->Document.Current->TopAxis.LabelFormat, 2);
    // Puts the shared data drive back, because it outlives this window and later tests expect
    // "A:".
    SetDataDrive("A:");
}

// A box frame (FrameType 0) clears the top and right label formats on the current axis set. The
// defaults still keep the profile's 2, so the clearing applies only to the set in use.
TEST(ChartWindowSetup, BoxFrameStartsWithoutTopAndRightLabels) {
    QTemporaryDir dir;
    TestApp app;
    app.profile = dir.filePath("user.korvida").toStdString();
    {
        std::ofstream f(app.profile);
        f << "[Axis]\nFrameType=0\n[TAxis]\nLabelFormat=2\n[RAxis]\nLabelFormat=1\n";
    }
    auto w = MakeChart();
    EXPECT_EQ(w->Document.Current->TopAxis.LabelFormat, 0);
    EXPECT_EQ(w->Document.Current->RightAxis.LabelFormat, 0);
    EXPECT_EQ(w->Defaults.DefaultAxes[DefaultTopAxis].LabelFormat, 2);
}

// SetDataDrive keeps at most the first two characters. A shorter string is kept whole, and null is
// stored as an empty string. Each case checks the window's field and the shared copy.
TEST(ChartWindowSetup, DataDriveKeepsAtMostTwoCharacters) {
    TChartWindow w;
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"C:", "C:"}, {"E:\\long\\path", "E:"}, {"Z", "Z"}, {"", ""}, {nullptr, ""}};
    for (const auto& c : cases) {
        w.SetDataDrive(c.in);
        EXPECT_STREQ(w.Settings.DataDrive, c.out);
        EXPECT_STREQ(GetDataDrive(), c.out);
    }
    // Puts the shared drive back to its default for the tests that follow.
    w.SetDataDrive("A:");
}

// Printer pixels are turned into twips as pixels x 1440 / dpi on each axis: 4800 x 1440 / 600 =
// 11520, 3000 x 1440 / 300 = 14400, 5100 x 1440 / 600 = 12240, 3300 x 1440 / 300 = 15840, and 150
// x 1440 / 600 = 360.
TEST(ChartWindowSetup, PrinterPageInTwips) {
    TestApp app;
    app.printer = std::make_unique<kv::win::TPrinterPage>();
    // 600 x 300 dpi; printable 4800 x 3000 pixels on a 5100 x 3300 sheet.
    *app.printer = {600, 300, 4800, 3000, 5100, 3300, 150, 151};
    TChartWindow w;
    w.GetPageMetrics();
    EXPECT_EQ(w.Document.Env->PrintableWidth, 11520);
    EXPECT_EQ(w.Document.Env->PrintableHeight, 14400);
    EXPECT_EQ(w.Document.Env->PaperWidth, 12240);
    EXPECT_EQ(w.Document.Env->PaperHeight, 15840);
    EXPECT_EQ(w.Document.Env->PrintOffsetX, 360);
    EXPECT_EQ(w.Document.Env->PrintOffsetY, 725);  // 151 x 1440 / 300 = 724.8, rounded
    // A printer that reports no resolution is no printer.
    *app.printer = {0, 0, 4800, 3000, 5100, 3300, 150, 150};
    w.GetPageMetrics();
    EXPECT_EQ(w.Document.Env->PaperWidth, A4PaperWidth);
    EXPECT_EQ(w.Document.Env->PrintOffsetY, A4PrintOffset);
}

// An A4 portrait layout with 5 mm side and 10 mm top and bottom margins, converted at 600 dpi. 5
// mm is 118.1 pixels and 10 mm is 236.2, and the tolerances allow for Qt rounding through points.
TEST(ChartWindowSetup, PrinterPageFromAQtLayout) {
    const QPageLayout a4(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(5, 10, 5, 10),
                         QPageLayout::Millimeter);
    const kv::win::TPrinterPage page = kv::win::PrinterPageFromLayout(a4, 600);
    EXPECT_EQ(page.LogPixelsX, 600);
    // Qt sizes pages in points: 210 mm is 4958 pixels rather than 4961.
    EXPECT_NEAR(page.PhysicalWidth, 4961, 4);
    EXPECT_NEAR(page.PhysicalHeight, 7016, 4);
    EXPECT_NEAR(page.PrintOffsetX, 118, 2);  // 5 mm
    EXPECT_NEAR(page.PrintOffsetY, 236, 4);  // 10 mm
    // The printable area is the physical size less a margin on each side, give or take one pixel
    // of rounding.
    EXPECT_NEAR(page.HorzRes, page.PhysicalWidth - 2 * page.PrintOffsetX, 1);
    EXPECT_NEAR(page.VertRes, page.PhysicalHeight - 2 * page.PrintOffsetY, 1);
}

// The status bar names the current set by its 1-based number. HasMemoryData stays 0 while every
// plot comes from a file and turns 1 once a second set holds a plot with IsFileData 0.
TEST(ChartWindowServices, CurrentAxisSetAndMemoryData) {
    TestApp app;
    auto w = MakeChart();
    w->ShowCurrentAxisSet();
    EXPECT_EQ(app.StatusBar()->GetGadgetText(AxisSetGadget), "Axis 1");
    auto fileSeries = std::make_unique<TPlot>();
    fileSeries->IsFileData = 1;
    ASSERT_TRUE(w->Document.Current->PlotList.Add(fileSeries));
    EXPECT_EQ(w->HasMemoryData(), 0);
    auto second = std::make_unique<BoxFrame>();
    auto memory = std::make_unique<TPlot>();
    memory->IsFileData = 0;
    ASSERT_TRUE(second->PlotList.Add(memory));
    ASSERT_TRUE(w->Document.AxisSets.Add(second));
    EXPECT_EQ(w->HasMemoryData(), 1);
    // SetOnlyParameterAll copies each set's IsOnlyParameter onto that set's own plots: set 2
    // passes 1 to its plot, and set 1 keeps 0.
    w->Document.AxisSets[2]->IsOnlyParameter = 1;
    w->SetOnlyParameterAll();
    EXPECT_EQ(w->Document.AxisSets[2]->PlotList[1]->IsOnlyParameter, 1);
    EXPECT_EQ(w->Document.AxisSets[1]->PlotList[1]->IsOnlyParameter, 0);
}

// ---- Commands.

class FrameTarget : public kv::win::TCommandTarget {
public:
    bool ProcessCommand(int id) override {
        ran.push_back(id);
        return id == 999 || id == CM_ZOOM100;
    }
    bool ProcessCommandEnable(kv::win::TCommandEnabler& ce) override {
        if (ce.GetId() != 999 && ce.GetId() != CM_ZOOM100) return false;
        ce.Enable(true);
        return true;
    }
    std::vector<int> ran;
};

// Walks all 80 table entries with nothing selected. An entry is expected to run when it has a
// handler and either no enabler or, as for CM_CURRENTAXISSETONLY, an enabler that allows it
// anyway; 51 entries qualify. No command other than the data manager may change Modified.
TEST(ChartWindowCommands, EveryTableEntryRunsItsHandlerOrIsDisabled) {
    TestApp app;
    auto w = MakeChart();
    kv::win::TCommandRouter router;
    router.SetTargets({w.get()});
    const auto& table = TChartWindow::CommandTable();
    ASSERT_EQ(table.Count(), 80);
    // Commands that open dialogs find a user who cancels them.
    charttest::CancelEveryDialog cancel;
    kv::ScriptedFileDialogs files;
    // ...and answer every question with its "no".
    auto previous = kv::SetMessageBoxHandler([](const kv::MessageBoxRequest& request) {
        // Plain notices are acknowledged and yes/no questions answered no. Anything else,
        // including yes/no/cancel, is cancelled.
        switch (request.flags & MB_TYPEMASK) {
        case MB_OK: return IDOK;
        case MB_YESNO: return IDNO;
        default: return IDCANCEL;
        }
    });
    int enabled = 0;
    for (int i = 0; i < table.Count(); ++i) {
        const int id = table[i].Id;
        SCOPED_TRACE(id);
        // With nothing selected the commands of a selection are disabled; the
        // rest run whenever they have a handler (the node commands, always
        // offered, then change nothing).
        const bool expected = table[i].Handler != nullptr &&
                              (table[i].Enabler == nullptr || id == CM_CURRENTAXISSETONLY);
        EXPECT_EQ(router.IsEnabled(id), expected);
        const int modifiedBefore = w->Document.Modified;
        EXPECT_EQ(router.Execute(id), expected);
        // The data manager works on the document while it is open: it always
        // leaves the graph marked.
        if (id != CM_DATAMANAGER) {
            EXPECT_EQ(w->Document.Modified, modifiedBefore);
        }
        // Modified is reset after each command so that one command's mark cannot hide a change
        // made by the next.
        w->Document.Modified = modifiedBefore;
        enabled += expected;
    }
    kv::SetMessageBoxHandler(std::move(previous));
    EXPECT_EQ(enabled, 51);
}

// The router tries its targets in list order and stops at the first that answers. CM_ZOOM100 never
// reaches the frame although it handles it, 999 falls through to the frame, and the null entry in
// the list is tolerated.
TEST(ChartWindowCommands, RoutedChartWindowFirstThenFrame) {
    TestApp app;
    auto w = MakeChart();
    FrameTarget frame;
    kv::win::TCommandRouter router;
    router.SetTargets({w.get(), &frame, nullptr});
    EXPECT_TRUE(router.Execute(CM_ZOOM100));  // the chart window's
    EXPECT_TRUE(frame.ran.empty());
    EXPECT_TRUE(router.Execute(999));  // nobody before the frame answers it
    EXPECT_EQ(frame.ran, std::vector<int>{999});
    // A command the chart window lists but cannot run now stays with it: disabled.
    EXPECT_FALSE(router.IsEnabled(CM_PLOTSTYLE));
    EXPECT_FALSE(router.Execute(CM_PLOTSTYLE));
    EXPECT_FALSE(router.IsEnabled(12345));
}

// A bound action takes its enabled and checked state from the router when UpdateActions runs.
// Triggering it executes the command, so CM_ZOOM50 sets the zoom to 50.
TEST(ChartWindowCommands, BoundActionsFollowTheirCommandsState) {
    TestApp app;
    auto w = MakeChart();
    kv::win::TCommandRouter router;
    router.SetTargets({w.get()});
    QAction zoom("zoom"), frame("frame"), grid("grid");
    router.BindAction(&zoom, CM_ZOOM50);
    router.BindAction(&frame, CM_PLOTSTYLE);
    router.BindAction(&grid, CM_GRIDNONE);
    router.SetCheck(CM_GRIDNONE, true);
    router.UpdateActions();
    EXPECT_TRUE(zoom.isEnabled());
    EXPECT_FALSE(frame.isEnabled());
    EXPECT_TRUE(grid.isChecked());
    zoom.trigger();
    EXPECT_EQ(w->Document.Env->Zoom, 50);
}

// ---- The close check.

struct CloseCase {
    const char* name;
    int modified;
    std::vector<int> answers;
    int saveResult;          // what SaveGraph answers
    bool saveWrites;         // whether it really wrote (clears Modified)
    bool expected;
    int expectedSaveCalls;
};

class ChartWindowClose : public ::testing::TestWithParam<CloseCase> {};

// The application's save is replaced by a lambda that can return success with or without clearing
// Modified. This separates CanClose's use of the save result from its check of the flag.
TEST_P(ChartWindowClose, PassesOnlyWhenNothingIsLost) {
    const CloseCase& c = GetParam();
    TestApp app;
    auto w = MakeChart();
    w->Document.Modified = c.modified;
    app.save = [&] {
        if (c.saveWrites) w->Document.Modified = 0;
        return c.saveResult;
    };
    kv::ScriptedMessageBoxes boxes(c.answers);
    EXPECT_EQ(w->CanClose(), c.expected);
    EXPECT_EQ(app.saveGraphCalls, c.expectedSaveCalls);
    if (c.modified) {
        // A modified graph asks exactly one yes/no/cancel question, built from strings 32 and 33.
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text, kv::LoadString(32));
        EXPECT_EQ(boxes.Shown()[0].caption, kv::LoadString(33));
        EXPECT_EQ(boxes.Shown()[0].flags, MB_YESNOCANCEL | MB_ICONQUESTION);
    } else {
        EXPECT_TRUE(boxes.Shown().empty());
    }
    // The profile is written and the help closed exactly when the check passes.
    EXPECT_EQ(app.saveSettingsCalls, c.expected ? 1 : 0);
    if (c.expected) {
        ASSERT_EQ(app.closedHelp.size(), 1u);
        EXPECT_EQ(app.closedHelp[0], "/opt/korvida/KORVIDA.HLP");
    } else {
        EXPECT_TRUE(app.closedHelp.empty());
    }
}

// Only a clean graph, an answer of No, or Yes followed by a save that both succeeds and clears
// Modified lets the window close. The last case shows that a success result alone is not enough.
INSTANTIATE_TEST_SUITE_P(
    Branches, ChartWindowClose,
    ::testing::Values(CloseCase{"Clean", 0, {}, 1, true, true, 0},
                      CloseCase{"No", 1, {IDNO}, 1, true, true, 0},
                      CloseCase{"Cancel", 1, {IDCANCEL}, 1, true, false, 0},
                      CloseCase{"YesSaved", 1, {IDYES}, 1, true, true, 1},
                      CloseCase{"YesDialogCancelled", 1, {IDYES}, 0, false, false, 1},
                      // A save that claims success without writing keeps the window.
                      CloseCase{"YesWriteFailedButReportedDone", 1, {IDYES}, 1, false, false, 1}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

// Uses the real graph writer: into a missing folder the write fails, an error box is answered with
// OK, Modified stays 1 and the settings are not saved. The same window then closes once the write
// succeeds.
TEST(ChartWindowClose, YesWithAFailingWriteKeepsTheGraph) {
    QTemporaryDir dir;
    TestApp app;
    auto w = MakeChart();
    w->Document.Modified = 1;
    // The save writes the document as the File menu does, into a folder that does
    // not exist.
    const std::string target = dir.filePath("missing/graph.kv3").toStdString();
    app.save = [&] { return WriteGraphFile(w->Document, target, w->MakeGraphFileHooks()); };
    kv::ScriptedMessageBoxes boxes({IDYES, IDOK});
    EXPECT_FALSE(w->CanClose());
    EXPECT_EQ(w->Document.Modified, 1);
    EXPECT_EQ(app.saveSettingsCalls, 0);
    EXPECT_GE(boxes.Shown().size(), 2u);  // the question and the write error

    // Into a folder that exists it works and the check passes.
    const std::string good = dir.filePath("graph.kv3").toStdString();
    app.save = [&] { return WriteGraphFile(w->Document, good, w->MakeGraphFileHooks()); };
    kv::ScriptedMessageBoxes again({IDYES});
    EXPECT_TRUE(w->CanClose());
    EXPECT_EQ(w->Document.Modified, 0);
    EXPECT_EQ(app.saveSettingsCalls, 1);
}

// Without a TestApp there is no application to save through, so Yes leads to a second box with
// string 26 and a stop icon, and the window stays open.
TEST(ChartWindowClose, WithoutAnApplicationTheSaveReportsFailure) {
    auto w = MakeChart();
    w->Document.Modified = 1;
    kv::ScriptedMessageBoxes boxes({IDYES, IDOK});
    EXPECT_FALSE(w->CanClose());
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[1].text, kv::LoadString(26));
    EXPECT_EQ(boxes.Shown()[1].flags & MB_ICONMASK, MB_ICONSTOP);
}

}  // namespace
