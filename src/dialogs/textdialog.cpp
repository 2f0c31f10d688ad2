/*
 * Edits one TText's string and style, and offers helpers that copy chosen style or font fields
 * from one text to another. TTextDialog keeps the font and foreground colour in WorkFont and
 * WorkColor, with the height in points. The string, angle, background and percentages stay in
 * their controls. Nothing reaches Text until CmOk has checked the string and the angle. CmDefault
 * saves the same style fields, without the string, into the host's DefaultText. TFontDialog runs
 * the font chooser on a copy of its data with the controls of switched-off FontItems disabled, and
 * copies back the font and colour only on OK.
 */
#include "dialogs/textdialog.h"

#include "dialogs/controls/colorbutton.h"
#include "dialogs/controls/combopercent.h"
#include "dialogs/controls/selectcolor.h"
#include "dialogs/dialoghost.h"
#include "dialogs/kit/controls.h"
#include "dialogs/kit/conventions.h"
#include "dialogs/kit/dlgtext.h"
#include "dialogs/styleitems.h"
#include "model/defaults.h"
#include "model/text.h"
#include "platform/messagebox.h"
#include "platform/stringtable.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// "テキストを入力してください。"
constexpr int kNoText = 70;
// "数値が大きすぎます。"
constexpr int kNumberTooLarge = 1152;

// Id of the orientation group box; the angle edit and its four preset buttons carry it so they sit
// inside the box.
constexpr int kAngleGroup = 106;

// The ids here are the ones the constructor binds, SetupWindow fills and kItemControls disables;
// 101 is the multiline text edit.
constexpr PControlSpec kTextRows[] = {
    {101, PKind::Edit, "ﾃｷｽﾄ(&T):", 0,
     pf::FullRow | pf::Multiline | pf::WantReturn | pf::VScroll | pf::HScroll},
    {104, PKind::PushButton, "ﾌｫﾝﾄ(&F)...", 0, pf::InBody},
    {IDC_STATIC, PKind::Static, "背景色(&B):", 0, pf::SameRow},
    {103, PKind::OwnerDraw, "背景色", 0, pf::SameRow},
    {105, PKind::CheckBox, "背景の塗りつぶし(&P)", 0, pf::SameRow},
    {114, PKind::ComboEdit, "行間(&S) (%):"},
    {113, PKind::ComboEdit, "凡例の長さ(&L):", 0, pf::SameRow},
    {kAngleGroup, PKind::GroupBox, "向き(&R)", 0, pf::FullRow},
    {107, PKind::Edit, nullptr, kAngleGroup},
    {108, PKind::PushButton, "&0", kAngleGroup, pf::InBody | pf::SameRow},
    {109, PKind::PushButton, "&90", kAngleGroup, pf::InBody | pf::SameRow},
    {110, PKind::PushButton, "1&80", kAngleGroup, pf::InBody | pf::SameRow},
    {111, PKind::PushButton, "&270", kAngleGroup, pf::InBody | pf::SameRow},
    {1, PKind::DefPushButton, "&OK"},
    {2, PKind::PushButton, "Cancel"},
    {102, PKind::PushButton, "ﾃﾞﾌｫﾙﾄ"},
};
const PDialogTemplate kTextTemplate{7, "ﾃｷｽﾄの編集/ｽﾀｲﾙ", kTextRows};

// The controls each TextStyleItems entry stands for (0 ends a row).
constexpr int kItemControls[TextStyleItemCount][5] = {
    {105, 103}, {114}, {107, 108, 109, 110, 111}, {113},
};

// The chooser's font controls each FontItems entry stands for.
constexpr int kFontItemControls[FontItemCount] = {FontFaceId,      FontStyleId,
                                                  FontSizeId,      FontStrikeOutId,
                                                  FontUnderlineId, FontColorId};

// A height in points as the document keeps it (twentieths), saturated.
LONG PointsToDocHeight(LONG points) {
    // Widens to 64 bits before multiplying by 20 so the product cannot overflow, then clamps it to
    // the 32-bit range. For example, 12 points give 240, while 200000000 points give 4000000000,
    // which is stored as INT32_MAX.
    const std::int64_t h = std::int64_t(points) * 20;
    return LONG(std::clamp<std::int64_t>(h, INT32_MIN, INT32_MAX));
}

}  // namespace

// Copies from templ only the groups whose items entry is exactly 1. Any other value, or a null
// items, leaves the group as it was. The angle travels as the font's lfEscapement alone.
void CopyTextStyleItems(TText& text, const TText& templ, const BYTE* items) {
    if (!items) return;
    using namespace TextStyleItem;
    if (items[Background] == 1) {
        text.BackColor = templ.BackColor;
        text.BackPaint = templ.BackPaint;
    }
    if (items[LineSpacing] == 1) text.LineSpacing = templ.LineSpacing;
    if (items[Angle] == 1) text.Font.lfEscapement = templ.Font.lfEscapement;
    if (items[LegendLength] == 1) text.LegendLength = templ.LegendLength;
}

// Copies the chooser's result group by group wherever items holds 1. The face name is terminated
// at the buffer's last byte whatever the source held, and it carries the character set,
// precisions, quality and pitch with it. The size arrives in points and is stored in twentieths.
void CopyFontItems(TText& text, const TChooseFontData& chosen, const BYTE* items) {
    if (!items) return;
    using namespace FontItem;
    const LOGFONT& lf = chosen.LogFont;
    LOGFONT& f = text.Font;
    if (items[FaceName] == 1) {
        std::memcpy(f.lfFaceName, lf.lfFaceName, sizeof f.lfFaceName);
        f.lfFaceName[sizeof f.lfFaceName - 1] = '\0';
        f.lfCharSet = lf.lfCharSet;
        f.lfOutPrecision = lf.lfOutPrecision;
        f.lfClipPrecision = lf.lfClipPrecision;
        f.lfQuality = lf.lfQuality;
        f.lfPitchAndFamily = lf.lfPitchAndFamily;
    }
    if (items[Style] == 1) {
        f.lfWeight = lf.lfWeight;
        f.lfItalic = lf.lfItalic;
    }
    if (items[Size] == 1) f.lfHeight = PointsToDocHeight(lf.lfHeight);
    if (items[StrikeOut] == 1) f.lfStrikeOut = lf.lfStrikeOut;
    if (items[Underline] == 1) f.lfUnderline = lf.lfUnderline;
    if (items[Color] == 1) text.ForColor = chosen.Color;
}

// ---- TTextDialog ----

TTextDialog::TTextDialog(QWidget* parent, TText* text, TText* second, const BYTE* items)
    : PDialog(parent, kTextTemplate), Text(text), Second(second), Items(items) {
    // The background button shows white until SetupWindow loads the text's colour. Each preset
    // button only writes its degrees into the angle edit 107, which is read at OK or Default.
    BackColor = new TColorButton(this, 103, 0xFFFFFF);
    LegendLength = new TComboPercent(this, 113, 1);
    LineSpacing = new TComboPercent(this, 114, 1);

    OnCommand(104, &TTextDialog::CmFont);
    OnCommand(103, &TTextDialog::CmBackColor);
    OnCommand(108, [this] { SetItemText(107, QStringLiteral("0")); });
    OnCommand(109, [this] { SetItemText(107, QStringLiteral("90")); });
    OnCommand(110, [this] { SetItemText(107, QStringLiteral("180")); });
    OnCommand(111, [this] { SetItemText(107, QStringLiteral("270")); });
    OnCommand(102, &TTextDialog::CmDefault);
    LegendLength->AnswerDropDownAndKillFocus();
    LineSpacing->AnswerDropDownAndKillFocus();
}

// Text must not be null here, because it is dereferenced at once.
void TTextDialog::SetupWindow() {
    PDialog::SetupWindow();
    const TText& t = *Text;
    CheckItem(105, t.BackPaint == 1 ? BF_CHECKED : BF_UNCHECKED);
    SetItemDocText(101, t.String);
    // Captured after the document text is placed in the edit, so CmOk compares against exactly
    // what the edit showed.
    ShownString = ItemText(101);
    // Tenths of a degree become whole degrees by truncating division, so 455 shows as 45.
    SetItemInt(107, t.Font.lfEscapement / 10);
    BackColor->SetColor(t.BackColor);
    WorkFont = t.Font;
    // The working height is in points, for example 240 twentieths become 12. CmOk and CmDefault
    // multiply it back by 20.
    WorkFont.lfHeight = t.Font.lfHeight / 20;
    WorkColor = t.ForColor;
    // Clearing first keeps a repeated setup from appending a second set of standard entries.
    LegendLength->ClearList();
    LegendLength->AddStandardPercents();
    LegendLength->SetPercent(t.LegendLength);
    LineSpacing->ClearList();
    LineSpacing->AddStandardPercents();
    LineSpacing->SetPercent(t.LineSpacing);

    // For a multiple selection the text edit, the font button and Default are always disabled.
    // Each style group whose entry is not 1 has its controls disabled too, and the zero slots that
    // end a row are skipped.
    if (Items) {
        for (int id : {101, 104, 102}) EnableControl(id, false);
        for (int entry : {TextStyleItem::Background, TextStyleItem::LineSpacing,
                          TextStyleItem::LegendLength, TextStyleItem::Angle}) {
            if (Items[entry] == 1) continue;
            for (int id : kItemControls[entry])
                if (id) EnableControl(id, false);
        }
    }
}

// An overflow flagged by ItemInt, or a degree count whose tenths would not fit in 32 bits, shows
// the "number too large" message and returns false. The bound is INT32_MAX / 10 = 214748364, so
// 214748365 degrees is refused.
bool TTextDialog::ReadAngle(LONG* tenths) {
    bool overflow = false;
    const int degrees = ItemInt(107, &overflow);
    if (overflow || degrees > INT32_MAX / 10 || degrees < INT32_MIN / 10) {
        kv::MessageBox(this, kv::LoadString(kNumberTooLarge), nullptr, MB_OK | MB_ICONSTOP);
        return false;
    }
    *tenths = LONG(degrees) * 10;
    return true;
}

void TTextDialog::CmOk() {
    // An edit left as it was gives the text's own bytes back.
    const std::string string = ItemText(101) == ShownString ? Text->String : ItemDocText(101);
    // An empty string is refused only for a single text. With Items set, an empty edit passes and
    // is stored. Both checks run before any write, so a refusal leaves Text unchanged and the
    // dialog open.
    if (string.empty() && !Items) {
        kv::MessageBox(this, kv::LoadString(kNoText), nullptr, MB_OK | MB_ICONSTOP);
        return;
    }
    LONG angle = 0;
    if (!ReadAngle(&angle)) return;

    TText& t = *Text;
    // Font is assigned whole first, and its height and lfEscapement are replaced afterwards.
    // Assigning Font after those two lines would undo them.
    t.Font = WorkFont;
    t.Font.lfHeight = PointsToDocHeight(WorkFont.lfHeight);
    t.BackPaint = IsItemChecked(105);
    t.String = string;
    t.Font.lfEscapement = angle;
    t.ForColor = WorkColor;
    t.BackColor = BackColor->GetColor();
    t.LegendLength = LegendLength->GetPercent();
    t.LineSpacing = LineSpacing->GetPercent();
    CloseWindow(IDOK);
}

// The chooser works on a local copy, so a cancel leaves WorkFont and WorkColor untouched. Even
// after OK, nothing reaches Text until CmOk.
void TTextDialog::CmFont() {
    TChooseFontData data;
    data.Flags = ChooseFontFlags;
    data.LogFont = WorkFont;
    data.Color = WorkColor;
    data.FontType = SCREEN_FONTTYPE;
    data.SizeMin = 0;
    data.SizeMax = 0;
    if (kv::RunFontChooser(this, data) != IDOK) return;
    WorkColor = data.Color;
    WorkFont = data.LogFont;
}

// The palette writes into a local copy, so the background colour reaches Text only through the
// button at OK.
void TTextDialog::CmBackColor() {
    COLORREF c = BackColor->GetColor();
    kv::RunColorPalette(this, &c, BackColor);
    BackColor->SetColor(c);
}

// Reads the box's raw text rather than GetPercent, so the value is kept as typed. Only an overflow
// is refused, with the "number too large" message.
bool TTextDialog::ReadPercentAsTyped(const TComboPercent* box, int* percent) {
    bool overflow = false;
    *percent = kv::ReadInt(QString::fromStdString(box->GetPercentText()), &overflow);
    if (overflow) {
        kv::MessageBox(this, kv::LoadString(kNumberTooLarge), nullptr, MB_OK | MB_ICONSTOP);
        return false;
    }
    return true;
}

// All three numbers are read before the confirmation, so a bad value stops the save without
// asking.
void TTextDialog::CmDefault() {
    // Unlike OK, the percentages are kept as typed, 0, 1 and negatives included:
    // the layout and the drawing bound whatever a text holds where they use it.
    LONG angle = 0;
    int spacing = 0, legend = 0;
    if (!ReadAngle(&angle) || !ReadPercentAsTyped(LineSpacing, &spacing) ||
        !ReadPercentAsTyped(LegendLength, &legend))
        return;
    if (!kv::ConfirmSaveAsDefault(this)) return;
    kv::DialogHost* host = kv::FindDialogHost(this);
    if (!host) return;
    // Only style fields of DefaultText are written: its String is left as it was, and this dialog
    // stays open.
    TText& d = host->HostDefaults().DefaultText;
    d.Font = WorkFont;
    d.Font.lfHeight = PointsToDocHeight(WorkFont.lfHeight);
    d.BackPaint = IsItemChecked(105);
    d.Font.lfEscapement = angle;
    d.LineSpacing = spacing;
    d.ForColor = WorkColor;
    d.BackColor = BackColor->GetColor();
    d.LegendLength = legend;
}

// ---- TFontDialog ----

TFontDialog::TFontDialog(QWidget* parent, TChooseFontData& data, const BYTE* items)
    : Parent(parent), Data(data), Items(items) {}

// The chooser runs on run, a copy of Data. Each FontItems entry other than exactly 1 adds its
// control id to the disabled list, and an id already listed is not added again. Only on IDOK are
// LogFont and Color copied back, so Data's other fields, its disabled list included, stay as the
// caller set them; the chooser's code is returned either way.
int TFontDialog::Execute() {
    TChooseFontData run = Data;
    if (Items) {
        for (int i = 0; i < FontItemCount; ++i) {
            if (Items[i] == 1) continue;
            const int id = kFontItemControls[i];
            if (std::find(run.DisabledControls.begin(), run.DisabledControls.end(), id) ==
                run.DisabledControls.end())
                run.DisabledControls.push_back(id);
        }
    }
    const int code = kv::RunFontChooser(Parent, run);
    if (code == IDOK) {
        Data.LogFont = run.LogFont;
        Data.Color = run.Color;
    }
    return code;
}
