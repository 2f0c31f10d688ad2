/*
 * Edits the Style of one TPlot in a dialog built from a row table, with a sample button redrawn
 * from that style. The constructor creates the percentage boxes, colour buttons and sample, and
 * binds each command id to a handler. SetupWindow fills the lists and then calls SetControls, so
 * selections are made on lists that already hold their items. Several handlers write into
 * Plot->Style as the user acts. CmOk runs Validate and only then GetControls, so a failed check
 * leaves the dialog open and the remaining fields unstored. The marker list reaches MarkerStyle
 * codes through a table, not by position.
 */
#include "dialogs/plotdialog.h"

#include "dialogs/controls/colorbutton.h"
#include "dialogs/controls/combopercent.h"
#include "dialogs/controls/plotbutton.h"
#include "dialogs/controls/selectcolor.h"
#include "dialogs/dataread.h"
#include "dialogs/dialoghost.h"
#include "dialogs/interset.h"
#include "dialogs/kit/controls.h"
#include "dialogs/kit/dlgtext.h"
#include "dialogs/userdialogs.h"
#include "model/boxframe.h"
#include "model/defaults.h"
#include "model/graphfile.h"
#include "model/plot.h"
#include "platform/messagebox.h"
#include "platform/stringtable.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// Negative ids name the four group boxes. Each row that follows a box carries the same id in its
// fourth field to sit inside it, and none of these ids equals a positive control id used in the
// table.
constexpr int kProcessGroup = -1001;
constexpr int kLineGroup = -1002;
constexpr int kConnectionGroup = -1003;
constexpr int kMarkerGroup = -1004;

// The numeric ids here are the ones the handlers, SetControls, GetControls and kItemControls look
// up, so renumbering a row means changing them all. 103 starts a new group with pf::GroupStart,
// and SetControls and GetControls treat the Y pair apart from the X pair.
constexpr PControlSpec kPlotRows[] = {
    {IDC_STATIC, PKind::Static, "&X-参照軸:"},
    {102, PKind::RadioButton, "X Axis", 0, pf::SameRow},
    {104, PKind::RadioButton, "Top Axis", 0, pf::SameRow},
    {125, PKind::CheckBox, "座標軸内にｸﾘｯﾌﾟ(&C)", 0, pf::SameRow},
    {IDC_STATIC, PKind::Static, "&Y-参照軸:"},
    {103, PKind::RadioButton, "Y Axis", 0, pf::SameRow | pf::GroupStart},
    {105, PKind::RadioButton, "Right Axis", 0, pf::SameRow},

    {kProcessGroup, PKind::GroupBox, "数値処理(&D)", 0, pf::FullRow},
    {126, PKind::CheckBox, "Xﾃﾞｰﾀ(&A)", kProcessGroup},
    {109, PKind::Edit, nullptr, kProcessGroup, pf::SameRow},
    {130, PKind::PushButton, "C", kProcessGroup, pf::SameRow},
    {127, PKind::CheckBox, "Yﾃﾞｰﾀ(&I)", kProcessGroup},
    {110, PKind::Edit, nullptr, kProcessGroup, pf::SameRow},
    {131, PKind::PushButton, "F", kProcessGroup, pf::SameRow},
    {101, PKind::Edit, "ﾏｽｸ行(&K):", 0, pf::FullRow},

    {kLineGroup, PKind::GroupBox, "ﾃﾞｰﾀ線(&L)", 0, pf::FullRow},
    {113, PKind::ComboList, "ｽﾀｲﾙ:", kLineGroup},
    {114, PKind::ComboEdit, "幅:", kLineGroup, pf::SameRow},
    {IDC_STATIC, PKind::Static, "線色:", kLineGroup, pf::SameRow},
    {115, PKind::OwnerDraw, "線色", kLineGroup, pf::SameRow},

    {kConnectionGroup, PKind::GroupBox, "ﾃﾞｰﾀ間の接続", 0, pf::FullRow},
    {117, PKind::ComboList, "接続方法:", kConnectionGroup},
    {124, PKind::PushButton, "設定(&S)...", kConnectionGroup, pf::SameRow},

    {kMarkerGroup, PKind::GroupBox, "ﾏｰｶ(&M)", 0, pf::FullRow},
    {118, PKind::ComboList, "ｽﾀｲﾙ:", kMarkerGroup},
    {119, PKind::ComboEdit, "ｻｲｽﾞ:", kMarkerGroup, pf::SameRow},
    {134, PKind::ComboEdit, "輪郭幅:", kMarkerGroup, pf::SameRow},
    {123, PKind::CheckBox, "中心ドット(&D)", kMarkerGroup},
    {122, PKind::CheckBox, "中空(&H)", kMarkerGroup, pf::SameRow},
    {133, PKind::CheckBox, "輪郭なし(&N)", kMarkerGroup, pf::SameRow},
    {IDC_STATIC, PKind::Static, "輪郭:", kMarkerGroup},
    {120, PKind::OwnerDraw, "輪郭", kMarkerGroup, pf::SameRow},
    {IDC_STATIC, PKind::Static, "内部:", kMarkerGroup, pf::SameRow},
    {121, PKind::OwnerDraw, "内部", kMarkerGroup, pf::SameRow},
    {132, PKind::Edit, "ﾍﾞｰｽ値:", kMarkerGroup, pf::SameRow},

    {IDC_STATIC, PKind::Static, "ｲﾒｰｼﾞ:"},
    {128, PKind::OwnerDraw, "ｲﾒｰｼﾞ", 0, pf::SameRow},

    {1, PKind::DefPushButton, "&OK"},
    {2, PKind::PushButton, "Cancel"},
    {129, PKind::PushButton, "ﾃﾞﾌｫﾙﾄ"},
};
const PDialogTemplate kPlotTemplate{4, "ﾌﾟﾛｯﾄｽﾀｲﾙ", kPlotRows};

// A line's position is the LineStyle value itself: SetControls selects index st.LineStyle and
// GetControls stores the selected index, so "Solid" is 1.
constexpr const char* kLineStyles[] = {"Null",  "Solid",         "Long Dash",
                                       "Dash",  "Short Dash",    "Dot",
                                       "Dash Dot Dash", "Dash Dot Dot Dash"};
// Likewise a line's position is the LineInterpolate value: 0 is "Polyline" and 6 is "Closed
// BSpline".
constexpr const char* kConnections[] = {"Polyline",        "Closed Polyline", "Spline",
                                        "P-Spline",        "Closed P-Spline", "BSpline",
                                        "Closed BSpline"};
// The display order of the marker list, which is not the order of the MarkerStyle codes;
// kMarkerCodes gives the code of each line.
constexpr const char* kMarkerTexts[PlotDialogMarkerCount] = {
    "NULL",   "Rectangle", "Triangle", "Rev. Triangle", "Diamond", "Circle",
    "Cross",  "Diag. Cross", "V-Area", "H-Area",        "V-Bar1",  "H-Bar1",
    "V-Bar2", "H-Bar2",    "V-Step",   "H-Step"};
constexpr int kMarkerCodes[PlotDialogMarkerCount] = {0, 1, 2,  3,  4,  5,  14, 15,
                                                     6, 7, 8, 9, 12, 13, 10, 11};

// The controls each PlotStyleItems entry stands for.
constexpr int kItemControls[19][2] = {
    {102, 104}, {103, 105}, {125}, {126, 109}, {127, 110}, {113}, {114}, {115}, {117},
    {118},      {123},      {122}, {119},      {120},      {121}, {133}, {132}, {134},
    {101},
};

// True for connection indices 1 to 6, which is every entry of kConnections except 0, "Polyline";
// it decides whether the divisions button 124 is enabled. A list without a selection (-1) gives
// false.
bool IsCurvedConnection(int index) { return index >= 1 && index <= 6; }

}  // namespace

// Maps a list line to its code. No selection (-1) or an index past the table gives -1, which both
// callers take as "leave MarkerStyle as it is".
int PlotDialogMarkerCode(int index) {
    return index >= 0 && index < PlotDialogMarkerCount ? kMarkerCodes[index] : -1;
}

int PlotDialogMarkerIndex(int code) {
    for (int i = 0; i < PlotDialogMarkerCount; ++i)
        if (kMarkerCodes[i] == code) return i;
    return -1;
}

// Copies only the fields the dialog and its caption read. DataFileName is a fixed-size array and
// is copied byte for byte across its full size.
void CopyForStyle(const TPlot& source, TPlot& scratch) {
    scratch.Style = source.Style;
    std::memcpy(scratch.DataFileName, source.DataFileName, sizeof scratch.DataFileName);
    scratch.PlotFile.SearchMethod = source.PlotFile.SearchMethod;
}

// The three Control<PComboBox> lookups run in the member initialisers. They rely on the PDialog
// base, which is constructed first, already holding the controls of kPlotTemplate.
TPlotDialog::TPlotDialog(QWidget* parent, TPlot* plot, int plotNo, const BYTE* items)
    : PDialog(parent, kPlotTemplate), Plot(plot), PlotNo(plotNo), Items(items),
      LineStyleList(Control<PComboBox>(113)), ConnectionList(Control<PComboBox>(117)),
      MarkerList(Control<PComboBox>(118)) {
    LineWidth = new TComboPercent(this, 114, 1);
    MarkerSize = new TComboPercent(this, 119, 1);
    OutlineWidth = new TComboPercent(this, 134, 1);
    // The last argument is the colour shown until SetControls loads the style's own: 0 for the
    // line and outline, 0xFFFFFF (white) for the fill.
    LineColor = new TColorButton(this, 115, 0);
    EdgeColor = new TColorButton(this, 120, 0);
    FillColor = new TColorButton(this, 121, 0xFFFFFF);
    Sample = new TPlotButton(this, 128, nullptr);
    Sample->setMinimumSize(160, 40);
    // The sample only draws: it takes neither the focus nor a click of its own.
    Sample->setFocusPolicy(Qt::NoFocus);

    // The colour buttons and the three marker check boxes act on Plot->Style at once and redraw
    // the sample. The line-style and marker list notifications do the same, while the connection
    // list only enables its settings button.
    OnCommand(115, &TPlotDialog::CmLineColor);
    OnCommand(120, &TPlotDialog::CmOutlineColor);
    OnCommand(121, &TPlotDialog::CmFillColor);
    OnCommand(123, &TPlotDialog::CmCenterDot);
    OnCommand(122, &TPlotDialog::CmHollow);
    OnCommand(133, &TPlotDialog::CmNoOutline);
    OnNotify(113, CBN_SELCHANGE, &TPlotDialog::EvLineStyleChange);
    OnNotify(118, CBN_SELCHANGE, &TPlotDialog::EvMarkerChange);
    OnNotify(117, CBN_SELCHANGE, &TPlotDialog::EvConnectionChange);
    OnCommand(124, &TPlotDialog::CmConnectionSettings);
    OnCommand(129, &TPlotDialog::CmDefault);
    OnCommand(130, &TPlotDialog::CmUserConstants);
    OnCommand(131, &TPlotDialog::CmUserFunctions);
    LineWidth->AnswerDropDownAndKillFocus();
    MarkerSize->AnswerDropDownAndKillFocus();
    OutlineWidth->AnswerDropDownAndKillFocus();
}

// With no series the dialog closes as cancelled right after the base setup, before any list is
// filled. The lists are filled before SetControls, because selecting an index needs its items
// present.
void TPlotDialog::SetupWindow() {
    PDialog::SetupWindow();
    if (!Plot) {
        CloseWindow(IDCANCEL);
        return;
    }
    for (const char* s : kLineStyles) LineStyleList->AddString(QString::fromLatin1(s));
    LineWidth->AddStandardPercents();
    for (const char* s : kConnections) ConnectionList->AddString(QString::fromLatin1(s));
    for (const char* s : kMarkerTexts) MarkerList->AddString(QString::fromLatin1(s));
    MarkerSize->AddStandardPercents();
    OutlineWidth->AddStandardPercents();
    SetCaption(DataFileTitle(Plot->DataFileName, Plot->PlotFile.SearchMethod));
    SetControls();
}

// Loads every control from Plot->Style. A stored line-style or connection value outside its list
// leaves that list without a selection.
void TPlotDialog::SetControls() {
    const TPlotStyle& st = Plot->Style;
    // Any non-zero field counts as checked, so a stored 2 ticks the box just as 1 does.
    auto tick = [](int field) { return field != 0 ? BF_CHECKED : BF_UNCHECKED; };
    CheckItem(125, tick(st.Clipping));
    CheckItem(126, tick(st.IsXFormula));
    CheckItem(127, tick(st.IsYFormula));
    CheckItem(122, tick(st.MarkerInsidePaint));
    CheckItem(123, tick(st.MarkerCenterDot));
    LineStyleList->SetSelIndex(st.LineStyle);
    LineWidth->SetPercent(st.LineWidth);
    ConnectionList->SetSelIndex(st.LineInterpolate);
    EnableControl(124, IsCurvedConnection(st.LineInterpolate));
    MarkerList->SetSelIndex(PlotDialogMarkerIndex(st.MarkerStyle));
    MarkerSize->SetPercent(st.MarkerSize);
    SetItemDocText(109, st.XFormula);
    SetItemDocText(110, st.YFormula);
    SetItemDocText(101, st.MaskRows);
    EdgeColor->SetColor(st.MarkerEdgeColor);
    FillColor->SetColor(st.MarkerInsideColor);
    LineColor->SetColor(st.LineColor);
    // Only 1 checks the "X Axis" or "Y Axis" button. Any other value, 0 or otherwise, checks "Top
    // Axis" or "Right Axis". GetControls writes back only 1 or 0, so such a value returns as 0.
    CheckItem(102, st.RefAxisX == 1 ? BF_CHECKED : BF_UNCHECKED);
    CheckItem(104, st.RefAxisX == 1 ? BF_UNCHECKED : BF_CHECKED);
    CheckItem(103, st.RefAxisY == 1 ? BF_CHECKED : BF_UNCHECKED);
    CheckItem(105, st.RefAxisY == 1 ? BF_UNCHECKED : BF_CHECKED);
    CheckItem(133, tick(st.NullOutLine));
    SetItemReal(132, st.BaseValue);
    OutlineWidth->SetPercent(st.OutLineWidth);
    Sample->SetPlotStyle(&st);

    // For a multiple selection, each PlotStyleItems entry that is 0 disables its one or two
    // controls from kItemControls, and the zero second slot of single-control entries is skipped.
    // Each of the 19 entries is visited once, so the visiting order does not change which controls
    // end up disabled. Default and the divisions button are disabled whatever the switches hold,
    // overriding the enable set for 124 above.
    if (Items) {
        // Items 0-4, the mask rows, then 5-17, as a multiple selection lists them.
        const int order[19] = {0, 1, 2, 3, 4, 18, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
        for (int item : order)
            if (!Items[item])
                for (int id : kItemControls[item])
                    if (id) EnableControl(id, false);
        EnableControl(129, false);
        EnableControl(124, false);
    }
}

// Copies every control back into Plot->Style without any check. CmOk calls it only after Validate
// succeeds, while CmDefault calls it unvalidated.
void TPlotDialog::GetControls() {
    TPlotStyle& st = Plot->Style;
    st.Clipping = IsItemChecked(125);
    st.IsXFormula = IsItemChecked(126);
    st.IsYFormula = IsItemChecked(127);
    st.MarkerInsidePaint = IsItemChecked(122);
    st.MarkerCenterDot = IsItemChecked(123);
    // A line-style or connection list without a selection (opened on a code it
    // does not show) stores -1, which draws no line and no connection; the marker
    // list keeps its field instead.
    st.LineStyle = LineStyleList->GetSelIndex();
    st.LineWidth = LineWidth->GetPercent();
    st.LineInterpolate = ConnectionList->GetSelIndex();
    if (const int code = PlotDialogMarkerCode(MarkerList->GetSelIndex()); code >= 0)
        st.MarkerStyle = code;
    st.MarkerSize = MarkerSize->GetPercent();
    // Texts come back whole: the edit limit restricts typing only.
    st.XFormula = ItemDocText(109);
    st.YFormula = ItemDocText(110);
    st.MaskRows = ItemDocText(101);
    st.MarkerEdgeColor = EdgeColor->GetColor();
    st.MarkerInsideColor = FillColor->GetColor();
    st.LineColor = LineColor->GetColor();
    // The radios map back as 1 when "X Axis" or "Y Axis" is checked and 0 otherwise.
    st.RefAxisX = IsItemChecked(102) == BF_CHECKED ? 1 : 0;
    st.RefAxisY = IsItemChecked(103) == BF_CHECKED ? 1 : 0;
    st.NullOutLine = IsItemChecked(133);
    // Unchecked, as atof reads it: a number too large for a double is stored as
    // the infinity of its sign.
    st.BaseValue = ItemReal(132);
    st.OutLineWidth = OutlineWidth->GetPercent();
}

// Test-compiles the formula in editId and throws its numeric result away; only success counts. It
// uses the host's current axis set when there is one. Otherwise it uses a fresh BoxFrame owned by
// scratch, which is freed on return. On failure it shows string stringId with a stop icon and
// returns false.
bool TPlotDialog::CheckFormula(int editId, int stringId) {
    kv::DialogHost* host = kv::FindDialogHost(this);
    std::unique_ptr<BoxFrame> scratch;
    BoxFrame* set = host ? host->HostDocument().Current : nullptr;
    if (!set) {
        scratch = std::make_unique<BoxFrame>();
        set = scratch.get();
    }
    double result = 0.0;
    if (set->Evaluate(ItemDocText(editId), result, BoxFrame::EvalCompile, Plot, 1, PlotNo,
                      BoxFrame::ComponentValue))
        return true;
    kv::MessageBox(this, kv::LoadString(stringId), nullptr, MB_OK | MB_ICONSTOP);
    return false;
}

// A formula whose check box is unticked is not compiled, whatever its text holds. The mask rows
// are checked every time.
bool TPlotDialog::Validate() {
    if (IsItemChecked(126) == BF_CHECKED && !CheckFormula(109, 67)) return false;
    if (IsItemChecked(127) == BF_CHECKED && !CheckFormula(110, 68)) return false;
    // The mask text goes through the series' own ApplyMask. A false return shows message 111 and
    // keeps the dialog open.
    if (!Plot->ApplyMask(ItemDocText(101).c_str(), 1)) {
        kv::MessageBox(this, kv::LoadString(111), nullptr, MB_OK | MB_ICONSTOP);
        return false;
    }
    return true;
}

// Validation comes first, so a failed check returns with the dialog open and the fields that only
// GetControls stores left as they were.
void TPlotDialog::CmOk() {
    if (!Validate()) return;
    GetControls();
    CloseWindow(IDOK);
}

void TPlotDialog::RefreshSample() { Sample->SetPlotStyle(&Plot->Style); }

// The palette gets the style field's address, so a choice lands in the style at once. The button
// and the sample are then reloaded from that field, which keeps all three in step whether or not
// the colour changed.
void TPlotDialog::RunColor(TColorButton* button, COLORREF* field) {
    // The palette writes the chosen colour straight into the style.
    kv::RunColorPalette(this, field, button);
    button->SetColor(*field);
    RefreshSample();
}

void TPlotDialog::CmLineColor() { RunColor(LineColor, &Plot->Style.LineColor); }
void TPlotDialog::CmOutlineColor() { RunColor(EdgeColor, &Plot->Style.MarkerEdgeColor); }
void TPlotDialog::CmFillColor() { RunColor(FillColor, &Plot->Style.MarkerInsideColor); }

// The box's current state goes into the style immediately, and GetControls writes the same value
// again at OK; the same holds for the hollow and no-outline handlers.
void TPlotDialog::CmCenterDot() {
    Plot->Style.MarkerCenterDot = IsItemChecked(123);
    RefreshSample();
}

void TPlotDialog::CmHollow() {
    Plot->Style.MarkerInsidePaint = IsItemChecked(122);
    RefreshSample();
}

void TPlotDialog::CmNoOutline() {
    Plot->Style.NullOutLine = IsItemChecked(133);
    RefreshSample();
}

// CB_ERR, meaning no selection, keeps the stored line style; the sample is redrawn either way.
void TPlotDialog::EvLineStyleChange() {
    if (const int i = LineStyleList->GetSelIndex(); i != CB_ERR) Plot->Style.LineStyle = i;
    RefreshSample();
}

// Only a code found in the table is stored, so a list without a selection keeps MarkerStyle.
void TPlotDialog::EvMarkerChange() {
    if (const int code = PlotDialogMarkerCode(MarkerList->GetSelIndex()); code >= 0)
        Plot->Style.MarkerStyle = code;
    RefreshSample();
}

void TPlotDialog::EvConnectionChange() {
    // The method itself is stored at OK; only the divisions button follows it.
    EnableControl(124, IsCurvedConnection(ConnectionList->GetSelIndex()));
}

// The connection settings dialog runs modally on Plot->Style itself, and its return value is
// ignored.
void TPlotDialog::CmConnectionSettings() {
    TInterSetDialog dlg(this, &Plot->Style);
    dlg.Execute();
}

// The default-type chooser runs first, and its answer picks which of the host's two defaults
// receives the style. GetControls runs even when the answer saves nothing. Without a chart window,
// nothing is saved after that.
void TPlotDialog::CmDefault() {
    const int choice = TSelectDefaultDataType(this).Execute();
    // The controls reach the edited style whatever the choice, unchecked.
    GetControls();
    kv::DialogHost* host = kv::FindDialogHost(this);
    if (!host) return;
    // Any answer other than these two types saves no default.
    if (choice == DefaultTypeDiskFile)
        host->HostDefaults().DefaultPlotStyle = Plot->Style;
    else if (choice == DefaultTypeMemory)
        host->HostDefaults().DefaultMemoryPlotStyle = Plot->Style;
}

void TPlotDialog::CmUserConstants() { kv::RunUserConstDialog(this); }
void TPlotDialog::CmUserFunctions() { kv::RunUserFunctionDialog(this); }
