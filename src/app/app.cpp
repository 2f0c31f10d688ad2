// The application object: start-up, the services the chart view asks of it, the
// caption, the settings written at every passed close check, New, the tools and
// the command table.

#include "app/app.h"

#include "app/appenv.h"
#include "app/glyphs.h"
#include "app/frame.h"
#include "app/menus.h"
#include "chart/chartwindow.h"
#include "chart/winlayer/escapepoll.h"
#include "dialogs/datacommands.h"
#include "dialogs/filterdialog.h"
#include "dialogs/kit/qtservices.h"
#include "platform/cformat.h"
#include "platform/colordialog.h"
#include "platform/font.h"
#include "platform/messagebox.h"
#include "platform/objstrm.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/stringtable.h"
#include "render/textlayout.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QPrinter>
#include <QPrinterInfo>
#include <QToolBar>
#include <QUrl>

#include <cfenv>
#include <cstdlib>
#include <new>

namespace {

using Entry = kv::win::TCommandEntry<korvidaApp>;

// In the order of the application's response table. An entry without a handler is
// a command whose work is not in the program yet: shown disabled.
const Entry kAppCommands[] = {
    {CM_FILENEW, &korvidaApp::CmFileNew, nullptr},
    {CM_FILEOPEN, &korvidaApp::CmFileOpen, nullptr},
    {CM_FILECLOSE, &korvidaApp::CmFileClose, nullptr},
    {CM_FILEPRINT, &korvidaApp::CmFilePrint, &korvidaApp::CePrint},
    {CM_FILEPRINTSETUP, &korvidaApp::CmFilePrintSetup, &korvidaApp::CePrint},
    {CM_FILEPRINTPREVIEW, &korvidaApp::CmFilePrintPreview, nullptr},
    {CM_HELPABOUT, &korvidaApp::CmHelpAbout, nullptr},
    {CM_TOOLSELECT, &korvidaApp::CmToolSelect, nullptr},
    {CM_INSERTTEXT, &korvidaApp::CmInsertText, nullptr},
    {CM_TOOLDRAGWINDOW, &korvidaApp::CmToolDragWindow, nullptr},
    {CM_TOOLTRIMMING, &korvidaApp::CmToolTrimming, nullptr},
    {CM_TOOLWATCH, &korvidaApp::CmToolWatch, nullptr},
    {CM_TOOLLINE, &korvidaApp::CmToolLine, nullptr},
    {CM_TOOLRECTANGLE, &korvidaApp::CmToolRectangle, nullptr},
    {CM_TOOLROUNDRECT, &korvidaApp::CmToolRoundRect, nullptr},
    {CM_TOOLELLIPSE, &korvidaApp::CmToolEllipse, nullptr},
    {CM_TOOLAXISCUT, &korvidaApp::CmToolAxisCut, nullptr},
    {CM_INSERTLEGEND, &korvidaApp::CmInsertLegend, nullptr},
    {CM_TOOLPOLYLINE, &korvidaApp::CmToolPolyline, nullptr},
    {CM_FILESAVEAS, &korvidaApp::CmFileSaveAs, nullptr},
    {CM_FILESAVE, &korvidaApp::CmFileSave, nullptr},
    {CM_FILEEXPORT, &korvidaApp::CmFileExport, nullptr},
    {CM_FILEADD, &korvidaApp::CmFileAdd, nullptr},
    {CM_HISTORY1, &korvidaApp::CmHistory1, nullptr},
    {CM_HISTORY2, &korvidaApp::CmHistory2, nullptr},
    {CM_HISTORY3, &korvidaApp::CmHistory3, nullptr},
    {CM_HISTORY4, &korvidaApp::CmHistory4, nullptr},
    {CM_HISTORY5, &korvidaApp::CmHistory5, nullptr},
};

// A function-local static is built on first use, whatever the order of static initialisation, and
// SetArguments and SavedArguments share this one vector.
std::vector<std::string>& Arguments() {
    static std::vector<std::string> args;
    return args;
}

// Profile values are text, so the integer is written in decimal: -12 becomes "-12".
void WriteInt(const char* section, const char* key, int value, const char* path) {
    WritePrivateProfileStringA(section, key, kv::Format("%d", value).c_str(), path);
}

}  // namespace

// ---------------------------------------------------------------- construction

korvidaApp::korvidaApp() {
    // The services in place before this object are kept so that the destructor can put them back.
    // Every history slot starts as an empty string.
    previousServices_ = kv::win::SetApplication(this);
    History.fill(std::string());
}

korvidaApp::~korvidaApp() {
    // The idle hook goes first, so UpdateCommandStates can no longer run on an object that is
    // being torn down.
    if (idle_) QObject::disconnect(idle_);
    // The frame (with the chart view) goes while the services are still ours: the
    // chart view may ask for them on its way out.
    frame_.reset();
    // This runs last, after the frame is gone, and leaves the services as they were before
    // construction.
    kv::win::SetApplication(previousServices_);
}

// argv[0], the program's own path, is skipped, and a null entry is kept as an empty string so that
// positions still follow argv. With argc 3 there are two entries, argv[1] and argv[2].
void korvidaApp::SetArguments(int argc, char** argv) {
    // A second call replaces the list; it does not append to it.
    Arguments().clear();
    for (int i = 1; i < argc; ++i) Arguments().emplace_back(argv[i] ? argv[i] : "");
}

std::vector<std::string>& korvidaApp::SavedArguments() { return Arguments(); }

// Null until InitMainWindow has built the frame, and after the destructor has reset it.
TChartWindow* korvidaApp::Client() const { return Frame ? Frame->Client() : nullptr; }

void korvidaApp::InitMainWindow() {
    auto* chart = new TChartWindow();
    // frame_ owns the frame, while Frame is the plain pointer the rest of the program tests for
    // null.
    frame_ = std::make_unique<MainFrame>(*this, chart);
    Frame = frame_.get();
    Frame->setWindowTitle(QString());
    Frame->setWindowIcon(kv::app::ProgramIcon());
    // The menu, the command bar and the tool palette all report to the same Router, so a command
    // id is handled alike whichever control sent it.
    Frame->SetupMenu(Router);
    Frame->SetupCommandBar(Router);
    // The palette must exist before SetupToolPalette, which takes it by reference.
    palette_ = std::make_unique<kv::app::TQtToolPalette>();
    Frame->SetupToolPalette(Router, *palette_);
    Frame->SetupStatusBar();
    Router.SetTargets({chart, Frame, this});

    // Floating-point errors give infinities and NaNs for the whole run, never a
    // trap.
    fedisableexcept(FE_ALL_EXCEPT);

    // This must come before the profile path, which is computed from appDirectory_.
    appDirectory_ = kv::app::ProgramDirectory(nullptr);

    // The request is reset to its defaults and then filled. There is one filter, and filterIndex
    // counts from 1, as the OFN_ flags' common-dialog convention does.
    FileDialogData = kv::FileDialogRequest{};
    FileDialogData.filters = {{"Korvida File (*.kv3)", "*.kv3"}};
    FileDialogData.filterIndex = 1;
    FileDialogData.flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
                           OFN_OVERWRITEPROMPT;
    FileDialogData.defExt = "kv3";
    FileNameBuffer.clear();

    // getenv returns null when HOME is not set; that null is passed on as it is.
    profilePath_ = kv::app::ComputeProfilePath(std::getenv("HOME"), kv::app::LogonUserName(), appDirectory_);
}

// The order matters: the frame is built, then Create runs its set-up, then a first
// UpdateCommandStates gives every control its state before the loop's first pass.
void korvidaApp::InitInstance(bool show) {
    InitMainWindow();
    Frame->Create();
    UpdateCommandStates();
    // The enable handlers run whenever the program waits for input, as menus and
    // buttons follow the program's state between events.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        idle_ = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, Frame,
                                 [this] { UpdateCommandStates(); });
    // With show false the frame is built and set up but stays hidden.
    if (show) Frame->show();
}

int korvidaApp::Run() {
    InitInstance(true);
    return QApplication::exec();
}

void korvidaApp::UpdateCommandStates() { Router.UpdateActions(); }

// ---------------------------------------------------------------- services

void korvidaApp::UpdateCaption(const char* name) {
    // The base class records the name; the frame's title is then read back through Caption(), so
    // the two agree. Without a frame only the base is updated.
    TApplicationServices::UpdateCaption(name);
    if (Frame) Frame->setWindowTitle(QString::fromStdString(Caption()));
}

kv::win::TStatusBar* korvidaApp::StatusBar() {
    // With no frame, or a frame without a status bar, the base class answers.
    if (Frame && Frame->Status()) return Frame->Status();
    return TApplicationServices::StatusBar();
}

kv::win::TToolPalette* korvidaApp::ToolPalette() {
    // Before InitMainWindow has made the palette, the base class answers.
    if (palette_) return palette_.get();
    return TApplicationServices::ToolPalette();
}

// This goes through PrinterObject, which makes a printer when there is none, so a page can be
// asked for before any print command.
bool korvidaApp::GetPrinterPage(kv::win::TPrinterPage& page) { return PrinterObject().GetPage(page); }

// Three records are kept in step: the base class's, the router's and the frame's menu action.
// setCheckable comes first, because setChecked has no effect on a QAction that is not checkable.
void korvidaApp::CheckMenuItem(int id, bool checked) {
    TApplicationServices::CheckMenuItem(id, checked);
    Router.SetCheck(id, checked);
    if (Frame)
        if (QAction* a = Frame->MenuAction(id)) {
            a->setCheckable(true);
            a->setChecked(checked);
        }
}

// The frame's action decides when there is one, and an action never made checkable reads as
// unchecked. With no frame, or no action for id, the base class's record answers.
bool korvidaApp::IsMenuItemChecked(int id) const {
    if (Frame)
        if (QAction* a = Frame->MenuAction(id)) return a->isCheckable() && a->isChecked();
    return TApplicationServices::IsMenuItemChecked(id);
}

// A missing help file does nothing and shows no message.
void korvidaApp::OpenHelp(const std::string& helpFile) {
    // The help's viewer lies outside the program: the desktop's, when there is a
    // file to show.
    if (kv::FileExists(helpFile)) QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(helpFile)));
}

void korvidaApp::CloseHelp(const std::string&) {
    // A viewer the desktop started is the user's to close.
}

void korvidaApp::SaveSettings() {
    TChartWindow* w = Client();
    // Nothing is written when there is no chart view or frame.
    if (!w || !Frame) return;
    // The path is held in a local string, so the pointer taken from it stays valid through every
    // write below.
    const std::string profile = ProfilePath();
    const char* path = profile.c_str();
    // Every setting this copy changed goes to the file in one write, at the end;
    // the others stay as another copy may have written them meanwhile.
    kv::ProfileBatch batch(profile, kv::ProfileBatch::Settings);

    // isVisibleTo(Frame) asks whether the bar would show once the frame is shown, so a hidden or
    // minimised frame still records the bar's own state.
    const bool barVisible = Frame->CommandBar() && Frame->CommandBar()->isVisibleTo(Frame);
    // normalGeometry is the unmaximised rectangle; when it is invalid, the current geometry is
    // used instead.
    QRect r = Frame->normalGeometry();
    if (!r.isValid()) r = Frame->geometry();

    WriteInt("Window", "left", r.left(), path);
    WriteInt("Window", "top", r.top(), path);
    // right and bottom are stored as left + width and top + height, one past the last pixel. Left
    // 100 with width 640 gives 740, where QRect::right() would give 739.
    WriteInt("Window", "right", r.left() + r.width(), path);
    WriteInt("Window", "bottom", r.top() + r.height(), path);
    WriteInt("Window", "handlesize", w->Settings.HandleSizeSetting, path);
    WriteInt("Window", "datahitalgorithm", w->Settings.DataHitAlgorithm, path);
    WritePrivateProfileStringA("Window", "datadrive", w->Settings.DataDrive, path);
    WriteInt("Window", "ManualRefresh", w->ManualRefresh, path);
    WriteInt("Window", "HeaderType", w->Settings.HeaderType, path);
    WriteInt("Window", "HeaderPosition", w->Settings.HeaderPosition, path);
    WriteInt("Window", "FooterType", w->Settings.FooterType, path);
    WriteInt("Window", "FooterPosition", w->Settings.FooterPosition, path);
    WriteInt("Window", "CommandBar", barVisible ? 1 : 0, path);

    // This only asks for the history update. The lambda runs inside the batch, and its result
    // reaches the pointer at or before the Flush below.
    const std::shared_ptr<std::optional<kv::app::History>> history = AskHistoryWrite(path);

    WritePrivateProfileStringA("Other", "editor", w->Settings.Editor, path);
    WriteInt("Other", "ReloadDataBeforePlot", w->Settings.ReloadDataBeforePlot, path);
    WriteInt("Other", "AutoScaleMargin", w->Settings.AutoScaleMargin, path);
    WriteInt("Other", "WMFMargin", w->Settings.WMFMargin, path);
    WriteInt("Other", "DataPrecision", w->Settings.DataPrecision, path);

    // The chart view's default styles each write their own sections to the same path, within the
    // same batch.
    w->Defaults.WriteDefaultFrame(path);
    w->Defaults.WriteDefaultAxes(path);
    w->Defaults.WriteDefaultPlotStyle(path);
    w->Defaults.WriteDefaultMemoryPlotStyle(path);
    w->Defaults.WriteDefaultText(path);
    w->Defaults.WriteDefaultParts(path);

    // A history that could not be written stays as it is, and the names used go
    // with the next close check.
    if (!batch.Flush() || !*history) return;
    // The shown history and the stored baseline both become what was written. The used names are
    // now in the file, so they are cleared, and the menu is rebuilt from the new list.
    History = HistoryStored = **history;
    HistoryUsed.clear();
    Frame->UpdateHistoryMenu();
}

std::shared_ptr<std::optional<kv::app::History>> korvidaApp::AskHistoryWrite(const char* path) const {
    std::vector<std::string> keys;
    // The keys are file1 to fileN, where N is HistorySize, and they are listed in slot order.
    for (int k = 1; k <= kv::app::HistorySize; ++k) keys.push_back("file" + std::to_string(k));
    // Shared so that the lambda, which the batch may keep and run later, and the caller see one
    // result. It stays empty if the update never runs.
    auto written = std::make_shared<std::optional<kv::app::History>>();
    // The update may run again, on the file as another copy left it, until the
    // write: it holds its own copies of what it needs.
    kv::UpdateProfileValues(path, "History", keys,
                            [base = HistoryStored, shown = History, used = HistoryUsed,
                             written](const std::vector<std::string>& now) {
                                // stored is filled from the values the file holds now, indexed by
                                // key position, one value per key asked for.
                                kv::app::History stored;
                                for (std::size_t k = 0; k < stored.size(); ++k)
                                    // As the frame's set-up reads an entry.
                                    stored[k] = now[k].substr(0, MaxGraphPath);
                                *written = kv::app::MergeHistory(stored, base, shown, used);
                                // The merged entries are kept in *written for the caller and also
                                // returned, in key order, as the values to write.
                                return std::vector<std::string>((*written)->begin(), (*written)->end());
                            });
    return written;
}

// ---------------------------------------------------------------- commands

const kv::win::TCommandTable<korvidaApp>& korvidaApp::CommandTable() {
    // The table is built once, on first call. Its count comes from the array itself, so adding an
    // entry to kAppCommands needs no other change.
    static const kv::win::TCommandTable<korvidaApp> table(kAppCommands, int(std::size(kAppCommands)));
    return table;
}

// Both dispatch through the one static table built from kAppCommands.
bool korvidaApp::ProcessCommand(int id) { return CommandTable().Process(*this, id); }

bool korvidaApp::ProcessCommandEnable(kv::win::TCommandEnabler& ce) {
    return CommandTable().ProcessEnable(*this, ce);
}

void korvidaApp::CmFileNew() {
    TChartWindow* w = Client();
    if (!w) return;
    // An unmodified graph is replaced without a close check; a modified one only when CanClose
    // agrees.
    if (w->Document.Modified != 0 && !w->CanClose()) return;
    NewGraphHooks hooks = w->MakeNewGraphHooks();
    try {
        // The document's axis sets, current set and its number, modified flag and file name are
        // handed to NewGraph together with the hooks made above.
        w->Defaults.NewGraph({w->Document.AxisSets, w->Document.Current, w->Document.CurrentNo,
                              w->Document.Modified, w->FileName},
                             hooks);
    } catch (const std::bad_alloc&) {
        // When memory runs out the message is string 17, and the repaint steps below are skipped.
        kv::MessageBox(static_cast<QWidget*>(w), kv::LoadString(17), nullptr, MB_OK | MB_ICONSTOP);
        return;
    }
    // After a new graph the page reach is measured again, then the current axis set is shown, then
    // the whole view is repainted.
    w->Document.UpdatePageReach();
    w->ShowCurrentAxisSet();
    w->Invalidate(true);
}

// Closing is done by starting a new graph, so the view keeps a document.
void korvidaApp::CmFileClose() { CmFileNew(); }

void korvidaApp::CmFileExport() {
    if (TChartWindow* w = Client()) RunFileExport(w, AppDirectory(), GraphFileVersion);
}

// Every palette tool except the text and legend buttons comes here; the button state has already
// changed.
void korvidaApp::ToolCommand() {
    // The palette is already in its new state; the chart view reads it.
    if (TChartWindow* w = Client()) {
        // The previous tool's feedback is cleared before the cursor is set for the new tool.
        w->ClearFeedback();
        w->SetToolCursor();
    }
}

void korvidaApp::CmToolSelect() { ToolCommand(); }

// The text and legend buttons act once and hand the page back to the selection
// tool.
void korvidaApp::InsertCommand(void (TChartWindow::*insert)()) {
    TChartWindow* w = Client();
    if (!w) return;
    w->ClearFeedback();
    (w->*insert)();
    // The palette goes back to the selection tool before the cursor is set, so the cursor matches
    // it.
    if (palette_) palette_->SetButtonDown(CM_TOOLSELECT);
    w->SetToolCursor();
}

void korvidaApp::CmInsertText() { InsertCommand(&TChartWindow::InsertText); }
void korvidaApp::CmInsertLegend() { InsertCommand(&TChartWindow::InsertLegend); }
void korvidaApp::CmToolDragWindow() { ToolCommand(); }
void korvidaApp::CmToolTrimming() { ToolCommand(); }
void korvidaApp::CmToolWatch() { ToolCommand(); }
void korvidaApp::CmToolLine() { ToolCommand(); }
void korvidaApp::CmToolRectangle() { ToolCommand(); }
void korvidaApp::CmToolRoundRect() { ToolCommand(); }
void korvidaApp::CmToolEllipse() { ToolCommand(); }
void korvidaApp::CmToolAxisCut() { ToolCommand(); }
void korvidaApp::CmToolPolyline() { ToolCommand(); }

// ---------------------------------------------------------------- program-wide

namespace kv::app {

bool ReportStrayException(std::exception_ptr e) {
    std::string text;
    try {
        // The exception is rethrown to recover its type. bad_alloc is caught first, because it
        // derives from std::exception and the second handler would otherwise show its what() text
        // instead of string 17.
        std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
        text = kv::LoadString(17);
    } catch (const std::exception& x) {
        text = x.what();
    } catch (...) {
        text = "Unknown exception";
    }
    text += "\n" + kv::LoadString(32765);
    // Yes means the program goes on; every other answer returns false.
    return kv::MessageBox(nullptr, text, nullptr, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

kv::ColorDialogResult QtColorDialog(const kv::ColorDialogRequest& request) {
    // COLORREF is split into its channels, and each channel is cast to BYTE when joined back,
    // keeping it in 0 to 255.
    auto toQ = [](COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); };
    auto fromQ = [](const QColor& c) { return RGB(BYTE(c.red()), BYTE(c.green()), BYTE(c.blue())); };
    // Qt keeps 16 custom colours, and they are loaded only when the request carries a list.
    if (request.custom)
        for (int i = 0; i < 16; ++i) QColorDialog::setCustomColor(i, toQ((*request.custom)[std::size_t(i)]));
    QColorDialog dlg(static_cast<QWidget*>(request.owner));
    // This forces Qt's own dialog rather than the platform's.
    dlg.setOption(QColorDialog::DontUseNativeDialog, true);
    // Without CC_RGBINIT the dialog opens on its default colour.
    if (request.flags & CC_RGBINIT) dlg.setCurrentColor(toQ(request.color));
    kv::ColorDialogResult result;
    if (dlg.exec() != QDialog::Accepted) return result;  // custom colours as they were
    result.chosen = true;
    result.color = fromQ(dlg.selectedColor());
    if (request.custom)
        for (int i = 0; i < 16; ++i) (*request.custom)[std::size_t(i)] = fromQ(QColorDialog::customColor(i));
    return result;
}

void InstallProgramServices() {
    kv::InstallQtDialogServices();
    kv::SetColorDialogHandler(QtColorDialog);
    kv::InstallTextLayout();
    // The "C" and "F" buttons of the formula and plot-style dialogs.
    InstallFormulaDialogRunners();
    kv::InstallFontSubstitutions();
    kv::win::InstallEscapePoll();
    InstallPrintServices();
}

}  // namespace kv::app
