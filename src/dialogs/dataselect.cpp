/*
 * Three dialogs work on a BoxFrame's series and on reading several files. TDataSlectDialog lists
 * each series as "NNN : title" and moves its selection through the global TDataSlectDialogXfer at
 * set-up and on OK. TPlotShowHideDialog selects the lines of shown series and writes each line's
 * state back to Style.IsShown on OK. TMultiReadSetDialog chooses individual or common settings for
 * several files and keeps the choice in MultiReadChoice for the next opening. PlotList is indexed
 * from 1, while list lines count from 0.
 */
#include "dialogs/dataselect.h"

#include "dialogs/dataread.h"

#include "dialogs/kit/dlgtext.h"
#include "model/boxframe.h"
#include "platform/cformat.h"
#include "platform/stringtable.h"

#include <cstring>

// CmOk writes the list's selection here, and SetupWindow reads it back in at the next opening.
TListBoxData TDataSlectDialogXfer;
// At the start the first button, individual settings, is checked.
BYTE MultiReadChoice[2] = {1, 0};

namespace {

// Walks every line, so all of them end up selected or cleared, whatever state they had before.
void SelectAll(PListBox* list, bool on) {
    for (int i = 0; i < list->GetCount(); ++i) list->SetSel(i, on);
}

constexpr PControlSpec kSelectRows[] = {
    {101, PKind::ListBox, "ﾃﾞｰﾀ一覧(&D):", 0, pf::ListMultiple},
    {102, PKind::PushButton, "全選択(&S)", 0, pf::InBody},
    {103, PKind::PushButton, "全解除(&C)", 0, pf::InBody | pf::SameRow},
    {1, PKind::DefPushButton, "&OK"},
    {2, PKind::PushButton, "Cancel"},
};
const PDialogTemplate kSelectTemplate{17, "ﾃﾞｰﾀの選択", kSelectRows};

constexpr PControlSpec kShowHideRows[] = {
    {101, PKind::ListBox, "ﾃﾞｰﾀ一覧(&D):", 0, pf::ListMultiple},
    {102, PKind::PushButton, "全選択(&S)", 0, pf::InBody},
    {103, PKind::PushButton, "全解除(&C)", 0, pf::InBody | pf::SameRow},
    {1, PKind::DefPushButton, "OK"},
    {2, PKind::PushButton, "Cancel"},
};
const PDialogTemplate kShowHideTemplate{19, "ﾃﾞｰﾀの表示／非表示", kShowHideRows};

constexpr PControlSpec kMultiReadRows[] = {
    {104, PKind::Static, "Multi Files are selected"},
    {101, PKind::GroupBox, "設定方法"},
    {102, PKind::RadioButton, "個別の設定(&I)", 101},
    {103, PKind::RadioButton, "共通の設定(&C)", 101},
    {1, PKind::DefPushButton, "&OK"},
    {2, PKind::PushButton, "Cancel"},
};
const PDialogTemplate kMultiReadTemplate{13, "複数ﾌｧｲﾙの設定", kMultiReadRows};

}  // namespace

// Pads to three digits: series 7 reads "007 : " followed by its title.
QString SeriesLine(int n, const TPlot& plot) {
    return QString::fromStdString(kv::Format("%03d : ", n)) + SeriesTitle(plot);
}

// ---- TDataSlectDialog ----

TDataSlectDialog::TDataSlectDialog(QWidget* parent, BoxFrame* axisSet)
    : PDialog(parent, kSelectTemplate), AxisSet(axisSet), List(Control<PListBox>(101)) {
    OnCommand(102, [this] { SelectAll(List, true); });
    OnCommand(103, [this] { SelectAll(List, false); });
}

void TDataSlectDialog::SetupWindow() {
    PDialog::SetupWindow();
    TDataSlectDialogXfer.ToList(*List);  // the framework's transfer in
    FillPlotList();
}

void TDataSlectDialog::FillPlotList() {
    List->ClearList();
    if (!AxisSet) return;
    // With no BoxFrame the list stays empty. Line i - 1 shows PlotList[i].
    const int n = AxisSet->PlotList.GetItemsInContainer();
    for (int i = 1; i <= n; ++i) List->AddString(SeriesLine(i, *AxisSet->PlotList[i]));
}

void TDataSlectDialog::CmOk() {
    TDataSlectDialogXfer.FromList(*List);  // the framework's transfer out
    CloseWindow(IDOK);
}

// ---- TPlotShowHideDialog ----

TPlotShowHideDialog::TPlotShowHideDialog(QWidget* parent, BoxFrame* axisSet)
    : PDialog(parent, kShowHideTemplate), AxisSet(axisSet), List(Control<PListBox>(101)) {
    OnCommand(102, [this] { SelectAll(List, true); });
    OnCommand(103, [this] { SelectAll(List, false); });
}

void TPlotShowHideDialog::SetupWindow() {
    PDialog::SetupWindow();
    if (!AxisSet) return;
    const int n = AxisSet->PlotList.GetItemsInContainer();
    for (int i = 1; i <= n; ++i) {
        const TPlot& plot = *AxisSet->PlotList[i];
        List->AddString(SeriesLine(i, plot));
        // Line i - 1 starts selected only when IsShown is exactly 1.
        List->SetSel(i - 1, plot.Style.IsShown == 1);
    }
}

void TPlotShowHideDialog::CmOk() {
    if (AxisSet) {
        const int n = AxisSet->PlotList.GetItemsInContainer();
        // Bounded by both counts, so series beyond the list's lines keep their state. Every listed
        // series gets 1 or 0.
        for (int i = 1; i <= n && i <= List->GetCount(); ++i)
            AxisSet->PlotList[i]->Style.IsShown = List->GetSel(i - 1) ? 1 : 0;
    }
    CloseWindow(IDOK);
}

// ---- TMultiReadSetDialog ----

TMultiReadSetDialog::TMultiReadSetDialog(QWidget* parent, int fileCount)
    : PDialog(parent, kMultiReadTemplate), FileCount(fileCount) {}

void TMultiReadSetDialog::SetupWindow() {
    PDialog::SetupWindow();
    // String 71 is used as a format with FileCount as its one integer argument.
    SetItemText(104, QString::fromStdString(kv::Format(kv::LoadString(71).c_str(), FileCount)));
    CheckItem(102, MultiReadChoice[0] ? BF_CHECKED : BF_UNCHECKED);
    CheckItem(103, MultiReadChoice[1] ? BF_CHECKED : BF_UNCHECKED);
}

void TMultiReadSetDialog::CmOk() {
    MultiReadChoice[0] = IsItemChecked(102) == BF_CHECKED;
    MultiReadChoice[1] = IsItemChecked(103) == BF_CHECKED;
    // Returns MultiReadCommon whenever the first button is not checked, including when neither is.
    CloseWindow(MultiReadChoice[0] ? MultiReadIndividual : MultiReadCommon);
}
