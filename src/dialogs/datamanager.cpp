/*
 * Runs a dialog that manages the data series of one axis frame: it lists them, shows a selected
 * file series' folder and a style sample, and deletes, duplicates, reorders, restyles, re-reads
 * and relocates them, or opens a file series in an external editor. List line n always stands for
 * series n + 1, since the frame's PlotList counts from 1. Changes to many series go through a
 * scratch series: the first selected series is copied into it, a dialog edits it, and only the
 * fields flagged in a per-item byte array are copied back to each selected series. Re-reading goes
 * through ReloadSeriesData, so a failed read leaves a series' old data in place.
 * RunDataManagerCommandDialog opens the dialog on the document's current frame and marks the
 * document modified afterwards.
 */
#include "dialogs/datamanager.h"

#include "dialogs/controls/plotbutton.h"
#include "dialogs/dataread.h"
#include "dialogs/dialoghost.h"
#include "dialogs/kit/dlgtext.h"
#include "dialogs/mesdialog.h"
#include "dialogs/plotdialog.h"
#include "dialogs/styleitems.h"
#include "model/boxframe.h"
#include "model/chartsettings.h"
#include "model/datafile.h"
#include "model/graphfile.h"
#include "model/plot.h"
#include "platform/cformat.h"
#include "platform/folderdialog.h"
#include "platform/messagebox.h"
#include "platform/paths.h"
#include "platform/safefile.h"
#include "platform/stringtable.h"
#include "render/textlayout.h"

#include <QDir>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace {

// Id of the group box holding the four drawing-order buttons; those rows name it as their group.
constexpr int kOrderGroup = 109;

// Each row gives the control id, kind, caption, the id of the group it sits in (0 for none) and
// layout flags. Id 1 is the Windows IDOK value, so the default Style button reaches CmStyle
// through the constructor's IDOK binding. Id 2 is IDCANCEL and closes the dialog.
constexpr PControlSpec kManageRows[] = {
    {101, PKind::ListBox, "ﾃﾞｰﾀ一覧(&D):", 0,
     pf::FullRow | pf::ListExtended | pf::VScroll | pf::HScroll},
    {102, PKind::Edit, "ﾊﾟｽ:", 0, pf::ReadOnly},
    {116, PKind::PushButton, "Bro&wse...", 0, pf::SameRow | pf::InBody},
    {IDC_STATIC, PKind::Static, "ｲﾒｰｼﾞ:"},
    {104, PKind::OwnerDraw, "ｲﾒｰｼﾞ", 0, pf::SameRow},
    {114, PKind::PushButton, "ｴﾃﾞｨﾀ(&I)", 0, pf::InBody},
    {113, PKind::PushButton, "情報(&M)", 0, pf::SameRow | pf::InBody},
    {103, PKind::PushButton, "削除(&R)", 0, pf::SameRow | pf::InBody},
    {115, PKind::PushButton, "複製(&N)", 0, pf::SameRow | pf::InBody},
    {kOrderGroup, PKind::GroupBox, "表示順", 0, pf::FullRow},
    {105, PKind::PushButton, "最上位(&T)", kOrderGroup, pf::InBody},
    {106, PKind::PushButton, "上(&U)", kOrderGroup, pf::SameRow | pf::InBody},
    {107, PKind::PushButton, "下(&O)", kOrderGroup, pf::SameRow | pf::InBody},
    {108, PKind::PushButton, "最下位(&B)", kOrderGroup, pf::SameRow | pf::InBody},
    {111, PKind::PushButton, "全選択(&E)", 0, pf::InBody},
    {112, PKind::PushButton, "全解除(&A)", 0, pf::SameRow | pf::InBody},
    {1, PKind::DefPushButton, "ｽﾀｲﾙ(&S)..."},
    {110, PKind::PushButton, "再読込(&L)..."},
    {2, PKind::PushButton, "閉じる(&C)"},
};
const PDialogTemplate kManageTemplate{5, "ﾃﾞｰﾀﾏﾈｰｼﾞｬ", kManageRows};

// The selection is read as the list box reports it: ascending, at most 1000 lines
// (an axis set holds at most 999 series).
constexpr int kMaxSelection = 1000;

// The heading of the Browse command's report of files not found.
constexpr const char* kMissingHeading =
    "Cannot find following files!!\r\n------------------------------\r\n";

// Names of failed files shown in one message; the rest are counted.
constexpr std::size_t kMaxNamesShown = 10;

// DataFileName is a fixed MAX_PATH buffer that may lack a terminator. strnlen stops at MAX_PATH
// bytes, so the copy never reads past the buffer. The bytes stay in the document's encoding;
// callers decode them with kv::FromDoc.
std::string StoredName(const TPlot& plot) {
    return std::string(plot.DataFileName, ::strnlen(plot.DataFileName, MAX_PATH));
}

// Shows a string-table entry in an OK-only box with the stop icon and the default title.
void ShowStop(QWidget* owner, int stringId) {
    kv::MessageBox(owner, kv::LoadString(stringId), nullptr, MB_OK | MB_ICONSTOP);
}

// A function-local static, so it exists from first use. While it is empty, EditDataFile falls back
// to QProcess::startDetached. SetDetachedStarter replaces it.
kv::DetachedStarter& Starter() {
    static kv::DetachedStarter starter;
    return starter;
}

// A profile value is UTF-8 when it reads as such, else the document's code page.
QString ProfileText(const char* text) {
    // QString::fromUtf8 puts U+FFFD in place of any byte sequence that is not valid UTF-8. For
    // example, a CP932 editor path turns into replacement characters, so the bytes are decoded
    // again with FromDoc.
    const QByteArray bytes(text);
    const QString utf8 = QString::fromUtf8(bytes);
    if (!utf8.contains(QChar::ReplacementCharacter)) return utf8;
    return kv::FromDoc(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers

void CopyPlotStyleItems(const TPlotStyle& from, TPlotStyle& to, const BYTE* items) {
    using namespace PlotStyleItem;
    // items must hold at least PlotStyleItemCount flags. Only a flag of exactly 1 copies its
    // field; 0 or any other value leaves the target as it is.
    for (int i = 0; i < PlotStyleItemCount; ++i) {
        if (items[i] != 1) continue;
        switch (i) {
        case RefAxisX: to.RefAxisX = from.RefAxisX; break;
        case RefAxisY: to.RefAxisY = from.RefAxisY; break;
        case Clipping: to.Clipping = from.Clipping; break;
        case XFormula:
            // The switch and the formula text travel together, so a copied formula is never left
            // with the target's old on/off state.
            to.IsXFormula = from.IsXFormula;
            to.XFormula = from.XFormula;
            break;
        case YFormula:
            to.IsYFormula = from.IsYFormula;
            to.YFormula = from.YFormula;
            break;
        case LineStyle: to.LineStyle = from.LineStyle; break;
        case LineWidth: to.LineWidth = from.LineWidth; break;
        case LineColor: to.LineColor = from.LineColor; break;
        case LineInterpolate: to.LineInterpolate = from.LineInterpolate; break;
        case MarkerStyle: to.MarkerStyle = from.MarkerStyle; break;
        case MarkerCenterDot: to.MarkerCenterDot = from.MarkerCenterDot; break;
        case MarkerInsidePaint: to.MarkerInsidePaint = from.MarkerInsidePaint; break;
        case MarkerSize: to.MarkerSize = from.MarkerSize; break;
        case MarkerEdgeColor: to.MarkerEdgeColor = from.MarkerEdgeColor; break;
        case MarkerInsideColor: to.MarkerInsideColor = from.MarkerInsideColor; break;
        case NullOutLine: to.NullOutLine = from.NullOutLine; break;
        case BaseValue: to.BaseValue = from.BaseValue; break;
        case OutLineWidth: to.OutLineWidth = from.OutLineWidth; break;
        case MaskRows: to.MaskRows = from.MaskRows; break;
        }
    }
}

void CopyReloadItems(const TPlotFile& from, TPlotFile& to, const BYTE* items) {
    using namespace ReloadItem;
    // Same scheme as CopyPlotStyleItems, over ReloadItemCount flags. The error-bar items copy only
    // the switch; their columns come with the Max/Min items.
    for (int i = 0; i < ReloadItemCount; ++i) {
        if (items[i] != 1) continue;
        switch (i) {
        case XColumn: to.XColumn = from.XColumn; break;
        case XErrorBar: to.IsXErrorBar = from.IsXErrorBar; break;
        case XMaxMin:
            to.XMaxColumn = from.XMaxColumn;
            to.XMinColumn = from.XMinColumn;
            break;
        case YColumn: to.YColumn = from.YColumn; break;
        case YErrorBar: to.IsYErrorBar = from.IsYErrorBar; break;
        case YMaxMin:
            to.YMaxColumn = from.YMaxColumn;
            to.YMinColumn = from.YMinColumn;
            break;
        // Only the parameter column list is copied. The derived ParamColumns switches are set by
        // the next read (see ReloadSeriesData).
        case ParamColumns: to.ParamColumnSpec = from.ParamColumnSpec; break;
        case StartRow: to.StartRow = from.StartRow; break;
        case EndRow: to.EndRow = from.EndRow; break;
        case RowSkip: to.RowSkip = from.RowSkip; break;
        case CommentMode: to.CommentMode = from.CommentMode; break;
        case SearchMethod: to.SearchMethod = from.SearchMethod; break;
        }
    }
}

bool ReloadSeriesData(TPlot& plot) {
    // A memory series has no file to read and counts as a success with nothing changed.
    if (plot.IsFileData != 1) return true;
    // The reader empties the columns before it fills them, and a file that fails
    // after that point (a column it lacks, a read error, no memory) would leave the
    // series empty: the file is read into a series of its own first.
    std::unique_ptr<TPlot> fresh;
    // Allocating the temporary series or copying its settings may throw bad_alloc. That is
    // reported as a failed read, and the series keeps its data.
    try {
        fresh = std::make_unique<TPlot>();
        fresh->PlotFile = plot.PlotFile;
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Copies the whole fixed name buffer, so an unterminated name reaches the reader exactly as
    // stored.
    std::memcpy(fresh->DataFileName, plot.DataFileName, sizeof plot.DataFileName);
    fresh->IsFileData = plot.IsFileData;
    // ReadData reports success only as 1. Any other result returns here, before anything in plot
    // has been touched.
    if (fresh->ReadData() != 1) return false;

    // Swapping hands the new columns to plot and leaves the old ones in fresh, which goes away
    // when this function returns. No column data is copied.
    std::swap(plot.XData, fresh->XData);
    std::swap(plot.XMinData, fresh->XMinData);
    std::swap(plot.XMaxData, fresh->XMaxData);
    std::swap(plot.YData, fresh->YData);
    std::swap(plot.YMinData, fresh->YMinData);
    std::swap(plot.YMaxData, fresh->YMaxData);
    for (int c = 0; c < ParamColumnCount; ++c) std::swap(plot.ParamData[c], fresh->ParamData[c]);
    // The switches the read derived from the parameter list and the file's columns.
    std::copy(std::begin(fresh->PlotFile.ParamColumns), std::end(fresh->PlotFile.ParamColumns),
              std::begin(plot.PlotFile.ParamColumns));
    // The ranges come from the read, so axis scaling follows the new data. Style and mask are not
    // touched here; Reload applies the mask afterwards.
    plot.XMin = fresh->XMin;
    plot.XMax = fresh->XMax;
    plot.YMin = fresh->YMin;
    plot.YMax = fresh->YMax;
    return true;
}

namespace kv {

// Installs a new starter and returns the old one so the caller can put it back. An empty starter
// restores QProcess::startDetached.
DetachedStarter SetDetachedStarter(DetachedStarter starter) {
    return std::exchange(Starter(), std::move(starter));
}

}  // namespace kv

// A null plot does nothing. A memory series shows message 41, and a file that cannot be opened as
// a regular file shows 27, before any program is started.
void EditDataFile(QWidget* owner, const char* editor, const TPlot* plot) {
    if (!plot) return;
    if (plot->IsFileData != 1) {
        ShowStop(owner, 41);
        return;
    }
    const std::string path = DataFileLocalPath(plot->DataFileName, 0);
    {
        // The file is opened only to prove it is there. It is closed at the end of this block,
        // before the editor runs.
        kv::UniqueFile file(kv::OpenRegularFile(path));
        if (!file) {
            ShowStop(owner, 27);
            return;
        }
    }
    // splitCommand honours quotes. For example, "C:\Tools\ed.exe" -n gives the program
    // C:\Tools\ed.exe and the argument -n, and the data file path is appended as the last
    // argument. A null or empty editor yields no words, so nothing starts and message 1301 is
    // shown.
    QStringList args = QProcess::splitCommand(ProfileText(editor ? editor : ""));
    bool started = false;
    if (!args.isEmpty()) {
        const QString program = args.takeFirst();
        args << QString::fromStdString(path);
        started = Starter() ? Starter()(program, args) : QProcess::startDetached(program, args);
    }
    if (!started) ShowStop(owner, 1301);
}

// ---------------------------------------------------------------------------
// The dialog

TPlotManageDialog::TPlotManageDialog(QWidget* parent, BoxFrame* set, const char* editor)
    : PDialog(parent, kManageTemplate), Set(set) {
    // An explicit editor wins. Otherwise the host's fixed-size Editor field is read up to its
    // size. With neither, Editor stays empty and CmEditor ends in message 1301.
    if (editor) {
        Editor = editor;
    } else if (kv::DialogHost* host = kv::FindDialogHost(parent)) {
        const char* own = host->HostSettings().Editor;
        Editor.assign(own, ::strnlen(own, sizeof host->HostSettings().Editor));
    }
    List = Control<PListBox>(101);
    List->setMinimumSize(360, 240);
    // The owner-drawn control 104 shows a sample of the caret series' style.
    Sample = new TPlotButton(this, 104, nullptr);
    Sample->setMinimumSize(160, 40);

    // Binding IDOK to CmStyle means the default button and Enter open the style dialog instead of
    // closing.
    OnCommand(IDOK, &TPlotManageDialog::CmStyle);
    OnNotify(101, LBN_SELCHANGE, &TPlotManageDialog::EvListSelChange);
    OnCommand(103, &TPlotManageDialog::CmDelete);
    OnCommand(105, &TPlotManageDialog::CmToTop);
    OnCommand(106, &TPlotManageDialog::CmUp);
    OnCommand(107, &TPlotManageDialog::CmDown);
    OnCommand(108, &TPlotManageDialog::CmToBottom);
    OnCommand(110, &TPlotManageDialog::CmReload);
    OnCommand(111, &TPlotManageDialog::CmSelectAll);
    OnCommand(112, &TPlotManageDialog::CmClearAll);
    OnNotify(101, LBN_DBLCLK, &TPlotManageDialog::EvListDblClk);
    OnCommand(113, &TPlotManageDialog::CmInformation);
    OnCommand(114, &TPlotManageDialog::CmEditor);
    OnCommand(115, &TPlotManageDialog::CmDuplicate);
    OnCommand(116, &TPlotManageDialog::CmChangeDataPath);
}

void TPlotManageDialog::SetupWindow() {
    // The base call must come first so the list box exists before it is filled. EvListSelChange
    // then sets the path box, sample and buttons for the initial caret.
    PDialog::SetupWindow();
    FillList();
    EvListSelChange();
}

// Converts a 0-based list line to the frame's 1-based series number. There is no series without a
// frame or for a negative line.
TPlot* TPlotManageDialog::SeriesAt(int line) const {
    if (!Set || line < 0) return nullptr;
    return Set->PlotList.At(line + 1);
}

TPlot* TPlotManageDialog::SingleCaretSeries() const {
    const int caret = List->GetCaretIndex();
    // Returns a series only when exactly one line is selected and the caret lies within the list.
    if (caret >= List->GetCount() || List->GetSelCount() != 1) return nullptr;
    return SeriesAt(caret);
}

void TPlotManageDialog::FillList() {
    // The caret is read before the list is cleared and restored afterwards if it is still in
    // range, with only that line selected. MoveCaretSeries relies on this by setting the caret
    // just before calling here.
    const int caret = List->GetCaretIndex();
    List->ClearList();
    const int count = Set ? Set->PlotList.GetItemsInContainer() : 0;
    for (int n = 1; n <= count; ++n) {
        const TPlot* plot = Set->PlotList[n];
        // A series made in memory shows the whole name it keeps.
        const QString name = plot->IsFileData == 1 ? SeriesTitle(*plot) : kv::FromDoc(StoredName(*plot));
        // Each line is numbered with three digits, so series 7 shows as "007 : " and its name.
        List->AddString(QString::fromStdString(kv::Format("%03d : ", n)) + name);
    }
    if (caret >= 0 && caret < List->GetCount()) {
        List->SetCaretIndex(caret);
        List->SetSel(caret, true);
    }
}

void TPlotManageDialog::EvListSelChange() {
    const int caret = List->GetCaretIndex();
    // A caret at or past the line count, as with an empty list, selects nothing.
    const TPlot* plot = caret < List->GetCount() ? SeriesAt(caret) : nullptr;
    if (!plot) {
        // Reload and Editor keep their state: there is nothing they could act on.
        SetItemText(102, QString());
        Sample->SetPlotStyle(nullptr);
        return;
    }
    if (plot->IsFileData == 1) {
        // The path box shows only the drive and folder: a stored C:\data\a.csv shows as C:\data\.
        const kv::SplitPath parts = kv::SplitFilePathCp932(StoredName(*plot));
        SetItemDocText(102, parts.drive + parts.dir);
        EnableControl(110, true);
        EnableControl(114, true);
    } else {
        SetItemText(102, QString());
        // Reload and Editor need a file, so a memory series disables them.
        EnableControl(110, false);
        EnableControl(114, false);
    }
    Sample->SetPlotStyle(&plot->Style);
}

// ---- Delete, duplicate, drawing order, selection

void TPlotManageDialog::CmDelete() {
    // The indexes arrive ascending; at most kMaxSelection are read.
    const std::vector<int> sel = List->GetSelIndexes(kMaxSelection);
    if (sel.empty() || !Set) return;
    // Only an OK answer to message 36 deletes anything.
    if (kv::MessageBox(this, kv::LoadString(36), "CAUTION", MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    // From the highest number down, so the numbers still to delete stay valid.
    for (auto it = sel.rbegin(); it != sel.rend(); ++it)
        if (Set->DeletePlot(*it + 1)) Set->RenumberAllTextRefs();
    LayoutFrameTexts(Set);
    FillList();
    EvListSelChange();
}

// Moves only the caret's series, and only while some line is selected. op takes the 1-based number
// and returns 0 when it cannot move, such as a series already at the top, in which case nothing
// changes. newCaret maps the line count and old caret to the series' new line.
void TPlotManageDialog::MoveCaretSeries(int (BoxFrame::*op)(int), int (*newCaret)(int, int)) {
    if (!Set || List->GetSelCount() == 0) return;
    const int caret = List->GetCaretIndex();
    if (!(Set->*op)(caret + 1)) return;
    Set->RenumberAllTextRefs();
    LayoutFrameTexts(Set);
    // The list box refuses a caret past its last line and keeps the old one.
    List->SetCaretIndex(newCaret(Set->PlotList.GetItemsInContainer(), caret));
    FillList();
    EvListSelChange();
}

void TPlotManageDialog::CmToTop() {
    MoveCaretSeries(&BoxFrame::PlotToTop, [](int count, int) { return count - 1; });
}

void TPlotManageDialog::CmUp() {
    // Drawing one place higher is one line lower in the list: caret 2 becomes 3.
    MoveCaretSeries(&BoxFrame::PlotUp, [](int, int caret) { return caret + 1; });
}

void TPlotManageDialog::CmDown() {
    // Caret 0 is kept as it is, so it never goes negative.
    MoveCaretSeries(&BoxFrame::PlotDown, [](int, int caret) { return caret > 0 ? caret - 1 : caret; });
}

void TPlotManageDialog::CmToBottom() {
    MoveCaretSeries(&BoxFrame::PlotToBottom, [](int, int) { return 0; });
}

// Index -1 applies to every line of the list box.
void TPlotManageDialog::CmSelectAll() { List->SetSel(-1, true); }

void TPlotManageDialog::CmClearAll() { List->SetSel(-1, false); }

// Each selected line is duplicated by its 1-based number, and every refusal is remembered.
// Afterwards the original lines are selected again where they still exist, and message 1180 is
// shown once however many were refused.
void TPlotManageDialog::CmDuplicate() {
    const std::vector<int> sel = List->GetSelIndexes(kMaxSelection);
    if (sel.empty() || !Set) return;
    bool refused = false;
    for (int line : sel) {
        if (!SeriesAt(line)) continue;
        if (!Set->DuplicatePlot(line + 1)) refused = true;  // the list is full
    }
    FillList();
    EvListSelChange();
    for (int line : sel)
        if (line < List->GetCount()) List->SetSel(line, true);
    if (refused) ShowStop(this, 1180);
}

void TPlotManageDialog::CmInformation() {
    // Shows the information of a series only when exactly one line is selected.
    if (TPlot* plot = SingleCaretSeries()) {
        TInfoDialog info(this, &plot->Info);
        info.Execute();
    }
}

void TPlotManageDialog::CmEditor() {
    if (TPlot* plot = SingleCaretSeries()) EditDataFile(this, Editor.c_str(), plot);
}

// ---- Style

void TPlotManageDialog::CmStyle() {
    // If the scratch series cannot be allocated, message 17 is shown and no dialog opens. The
    // scratch series is freed when this returns, after every dialog has closed.
    std::unique_ptr<TPlot> scratch;
    try {
        scratch = std::make_unique<TPlot>();
    } catch (const std::bad_alloc&) {
        ShowStop(this, 17);
        return;
    }
    ApplyStyleToSelection(scratch.get());
}

void TPlotManageDialog::ApplyStyleToSelection(TPlot* scratch) {
    const std::vector<int> sel = List->GetSelIndexes(kMaxSelection);
    if (sel.empty()) return;
    // The selection is ascending, so the lowest selected line supplies the starting style for
    // every dialog.
    const int first = sel.front();
    TPlot* source = SeriesAt(first);
    if (!source) return;
    CopyForStyle(*source, *scratch);

    // One series gets the full style dialog and its whole style back. Its mask is re-applied
    // because MaskRows may have changed.
    if (sel.size() == 1) {
        TPlotDialog dlg(this, scratch, first + 1);
        if (dlg.Execute() != IDOK) return;
        source->Style = scratch->Style;
        source->ApplyMask(source->Style.MaskRows.c_str(), 0);
        EvListSelChange();
        return;
    }

    // PlotStyleItems is a member, so the fields chosen here are kept for the next use of this
    // dialog. Cancelling either dialog leaves every series unchanged.
    TPlotStyleItemDialog items(this, PlotStyleItems);
    if (items.Execute() != IDOK) return;
    TPlotDialog dlg(this, scratch, first + 1, PlotStyleItems);
    if (dlg.Execute() != IDOK) return;
    for (int line : sel) {
        TPlot* plot = SeriesAt(line);
        if (!plot) continue;
        // Only the chosen fields are copied, and the mask is re-applied only when MaskRows was
        // among them.
        CopyPlotStyleItems(scratch->Style, plot->Style, PlotStyleItems);
        // A list naming rows beyond this series is refused part way; the others go on.
        if (PlotStyleItems[PlotStyleItem::MaskRows] == 1)
            plot->ApplyMask(plot->Style.MaskRows.c_str(), 0);
    }
    EvListSelChange();
}

void TPlotManageDialog::EvListDblClk() {
    std::unique_ptr<TPlot> scratch;
    try {
        scratch = std::make_unique<TPlot>();
    } catch (const std::bad_alloc&) {
        ShowStop(this, 17);
        return;
    }
    EditSeriesStyle(scratch.get());
}

void TPlotManageDialog::EditSeriesStyle(TPlot* scratch) {
    // Works on the caret line alone, whatever else is selected, and always edits the whole style.
    const int caret = List->GetCaretIndex();
    TPlot* plot = caret < List->GetCount() ? SeriesAt(caret) : nullptr;
    if (!plot) return;
    CopyForStyle(*plot, *scratch);
    TPlotDialog dlg(this, scratch, caret + 1);
    if (dlg.Execute() != IDOK) return;
    plot->Style = scratch->Style;
    plot->ApplyMask(plot->Style.MaskRows.c_str(), 0);
    EvListSelChange();
}

// ---- Reading the data files again

void TPlotManageDialog::Reload(TPlot* plot) {
    // A failed read is recorded under the stored name and reported later by ReportReadFailures.
    // The mask is applied either way, over the new rows or the kept old ones.
    if (!ReloadSeriesData(*plot)) ReadFailures.push_back(StoredName(*plot));
    plot->ApplyMask(plot->Style.MaskRows.c_str(), 0);
}

void TPlotManageDialog::ReportReadFailures() {
    if (ReadFailures.empty()) return;
    std::string text = kv::LoadString(35);
    // Up to kMaxNamesShown names are listed after message 35, and the rest are counted: 13
    // failures show 10 names and "... (+3)".
    for (std::size_t i = 0; i < ReadFailures.size() && i < kMaxNamesShown; ++i)
        text += "\n" + kv::FromDoc(ReadFailures[i]).toStdString();
    if (ReadFailures.size() > kMaxNamesShown)
        text += kv::Format("\n... (+%d)", int(ReadFailures.size() - kMaxNamesShown));
    // Cleared before the box is shown, so the next batch starts empty.
    ReadFailures.clear();
    kv::MessageBox(this, text, nullptr, MB_OK | MB_ICONSTOP);
}

void TPlotManageDialog::CmReload() {
    std::unique_ptr<TPlot> scratch;
    try {
        scratch = std::make_unique<TPlot>();
    } catch (const std::bad_alloc&) {
        ShowStop(this, 17);
        return;
    }
    ReloadSelection(scratch.get());
}

void TPlotManageDialog::ReloadSelection(TPlot* scratch) {
    const std::vector<int> sel = List->GetSelIndexes(kMaxSelection);
    if (sel.empty()) return;
    const int first = sel.front();
    TPlot* source = SeriesAt(first);
    if (!source) return;
    // The first selected line decides: memory data cannot be read again.
    if (source->IsFileData != 1) {
        ShowStop(this, 69);
        return;
    }
    // The scratch series gets the first series' read settings and name, so the read dialog starts
    // from them.
    scratch->PlotFile = source->PlotFile;
    std::memcpy(scratch->DataFileName, source->DataFileName, sizeof scratch->DataFileName);
    scratch->IsFileData = source->IsFileData;

    if (sel.size() == 1) {
        TDataReadDialog dlg(this, scratch);
        if (dlg.Execute() != IDOK) return;
        // With one series the dialog may also change the file name. The name is copied back and
        // then forced to end within the buffer.
        source->PlotFile = scratch->PlotFile;
        std::memcpy(source->DataFileName, scratch->DataFileName, sizeof source->DataFileName);
        source->DataFileName[MAX_PATH - 1] = '\0';
        Reload(source);
    } else {
        // ReloadItems, like PlotStyleItems, keeps the choice between uses. File names are never
        // changed for a multiple selection.
        TReloadItemDialog items(this, ReloadItems);
        if (items.Execute() != IDOK) return;
        TDataReadDialog dlg(this, scratch, ReloadItems);
        if (dlg.Execute() != IDOK) return;
        // Memory series of the selection have no file; they are passed over.
        for (int line : sel) {
            TPlot* plot = SeriesAt(line);
            if (!plot || plot->IsFileData != 1) continue;
            CopyReloadItems(scratch->PlotFile, plot->PlotFile, ReloadItems);
            Reload(plot);
        }
    }
    FillList();
    EvListSelChange();
    // FillList has already selected the caret line; the first selected line is added to it.
    List->SetSel(first, true);
    if (Set) LayoutFrameTexts(Set);
    ReportReadFailures();
}

// ---- Moving the data files to another folder

void TPlotManageDialog::CmChangeDataPath() {
    const std::vector<int> sel = List->GetSelIndexes(kMaxSelection);
    if (sel.empty()) return;
    kv::FolderDialogRequest request;
    request.owner = this;
    request.title = "Change Data Path";
    // BIF_RETURNONLYFSDIRS limits the choice to file-system folders.
    request.flags = BIF_RETURNONLYFSDIRS;
    const kv::FolderDialogResult chosen = kv::RunFolderDialog(request);
    if (!chosen.chosen || chosen.folder.empty()) return;

    // The folder as the document stores names: the system's separators, CP932.
    std::string folder;
    // A folder name that cannot be written exactly in the document's encoding is refused with
    // message 1162, before any series is touched.
    if (!kv::ToDocExact(QDir::toNativeSeparators(QString::fromStdString(chosen.folder)), &folder)) {
        ShowStop(this, 1162);
        return;
    }
    // A folder that already ends in a separator (a drive's root) takes none more.
    const char last = folder.back();
    if (last != '/' && last != '\\') folder += QDir::separator().toLatin1();

    // Each file series' new name: the chosen folder with its file name and extension.
    auto candidate = [&](const TPlot& plot) {
        const kv::SplitPath parts = kv::SplitFilePathCp932(StoredName(plot));
        return folder + parts.name + parts.ext;
    };

    // Check pass: every file must be there, and its new name must fit the document.
    std::string missing;
    std::string tooLong;
    for (int line : sel) {
        const TPlot* plot = SeriesAt(line);
        if (!plot || plot->IsFileData != 1) continue;
        const std::string path = candidate(*plot);
        // The new name needs room for its terminator in the MAX_PATH buffer, so a name of MAX_PATH
        // bytes or more is refused.
        if (path.size() >= std::size_t(MAX_PATH))
            tooLong += StoredName(*plot) + "\r\n";
        else if (!kv::FileExists(DataFileLocalPath(path.c_str(), 0)))
            missing += StoredName(*plot) + "\r\n";
    }
    // Any missing or over-long file stops the whole command before a single name changes, and both
    // lists are shown under their headings.
    if (!missing.empty() || !tooLong.empty()) {
        std::string report;
        if (!missing.empty()) report = kMissingHeading + missing;
        if (!tooLong.empty()) {
            if (!report.empty()) report += "\r\n";
            report += kv::ToDoc(QString::fromStdString(kv::LoadString(1161))) + "\r\n" +
                      std::string(30, '-') + "\r\n" + tooLong;
        }
        TInfoDialog info(this, &report);
        info.Execute();
        return;
    }

    bool changed = false;
    for (int line : sel) {
        TPlot* plot = SeriesAt(line);
        if (!plot || plot->IsFileData != 1) continue;
        const std::string path = candidate(*plot);
        // The copy includes the terminator; the check pass already proved it fits.
        std::memcpy(plot->DataFileName, path.c_str(), path.size() + 1);
        Reload(plot);
        changed = true;
    }
    if (changed) {
        FillList();
        EvListSelChange();
    }
    // The layout is refreshed and failures reported even when no file series was selected.
    if (Set) LayoutFrameTexts(Set);
    ReportReadFailures();
}

int RunDataManagerCommandDialog(kv::DialogHost& host, const std::function<void()>& clearFeedback) {
    // clearFeedback runs only when a callable was passed.
    if (clearFeedback) clearFeedback();
    GraphDocument& document = host.HostDocument();
    // The dialog works on the document's current frame, using the host's editor setting.
    TPlotManageDialog dlg(host.HostWindow(), document.Current, host.HostSettings().Editor);
    const int answer = dlg.Execute();
    // Every command of the dialog changes the document at once.
    document.Modified = 1;
    host.HostRepaint();
    return answer;
}
