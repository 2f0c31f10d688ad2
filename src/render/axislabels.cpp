#include "render/axislabels.h"

#include "model/boxframe.h"
#include "platform/cformat.h"
#include "platform/mathpolicy.h"
#include "platform/winmath.h"
#include "render/textlayout.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Label widths and precisions come from stored axis settings; a damaged file must
// not make one label megabytes long.
constexpr int kMaxFieldWidth = 99;

int ClampField(int v) { return std::clamp(v, -kMaxFieldWidth, kMaxFieldWidth); }

AxisUnit* AxisOf(BoxFrame& set, int axis) {
    switch (axis) {
    case BottomAxisNo: return &set.BottomAxis;
    case LeftAxisNo: return &set.LeftAxis;
    case TopAxisNo: return &set.TopAxis;
    case RightAxisNo: return &set.RightAxis;
    default: return nullptr;
    }
}

int Trunc(double v) { return TruncToIntSaturated(v); }

struct Size {
    int W = 0, H = 0;
};

Size SizeOf(const TText& t) {
    // A box laid out from a damaged font size may span the whole int range.
    const TRect& b = t.BoundingBox;
    return {Trunc(double(b.right) - b.left), Trunc(double(b.bottom) - b.top)};
}

// Where a label goes and what it is measured with: everything the placing reads.
struct Placing {
    BoxFrame* set = nullptr;
    AxisUnit* unit = nullptr;
    int axis = 0;
    int O = 0;  // outer tick end
    int A = 0;  // LabelPositionAdjust
};

std::unique_ptr<TText> NewLabel(const Placing& pl, const std::string& s) {
    auto t = std::make_unique<TText>();
    t->String = s;
    t->Font = pl.unit->LabelFont;
    t->ForColor = pl.unit->LabelFontColor;
    LayoutText(t.get(), pl.set);
    return t;
}

// The tick label position of the table: centred on the tick below or above the
// axis, or ending or starting a quarter height beside it.
TPoint TickLabelPosition(const Placing& pl, const Size& s, int p, int X) {
    const ::Frame& f = pl.set->Frame;
    double x = 0, y = 0;
    switch (pl.axis) {
    case BottomAxisNo:
        x = p - f.OriginX - s.W / 2;
        y = pl.O - f.OriginY + pl.A + X;
        break;
    case LeftAxisNo:
        x = pl.O - f.OriginX - s.W - s.H / 4 - pl.A;
        y = p - f.OriginY - s.H / 2;
        break;
    case TopAxisNo:
        x = p - f.OriginX - s.W / 2;
        y = pl.O - f.OriginY - s.H - pl.A;
        break;
    default:
        x = pl.O - f.OriginX + s.H / 4 + pl.A;
        y = p - f.OriginY - s.H / 2;
        break;
    }
    return TPoint(Trunc(x), Trunc(y));
}

TPoint FactorLabelPosition(const Placing& pl, const Size& s, int wmax) {
    const ::Frame& f = pl.set->Frame;
    double x = 0, y = 0;
    switch (pl.axis) {
    case BottomAxisNo:
        x = f.FrameLengthX - s.W;
        y = pl.O - f.OriginY + pl.A + s.H;
        break;
    case LeftAxisNo:
        x = pl.O - f.OriginX - s.W - s.H / 4 - pl.A - wmax - s.H / 4;
        y = 0;
        break;
    case TopAxisNo:
        x = f.FrameLengthX - s.W;
        y = pl.O - f.OriginY - pl.A - 2.0 * s.H;
        break;
    default:
        x = pl.O - f.OriginX + s.H / 4 + pl.A + wmax + s.H / 4;
        y = 0;
        break;
    }
    return TPoint(Trunc(x), Trunc(y));
}

// The decades of a logarithmic range: first decade d0, candidate count n + 1 and
// the tolerant bounds. False when the range has none that can be counted.
struct Decades {
    double d0 = 0, lo = 0, hi = 0;
    int n = 0;
};

bool DecadesOf(double S, double E, Decades& d) {
    using namespace kv::math;
    d.d0 = Pow(10.0, Floor(Log10(S)));
    const double d1 = Pow(10.0, Floor(Log10(E))) + 1.0;
    const double count = Log10(d1 / d.d0);
    const double eps = (Log10(E) - Log10(S)) * 1e-7;
    d.lo = S / Pow(10.0, eps);
    d.hi = E * Pow(10.0, eps);
    if (!std::isfinite(d.d0) || !std::isfinite(count) || !std::isfinite(d.lo) ||
        !std::isfinite(d.hi) || !(count >= -2 && count + 2 <= MaxLabelTicks))
        return false;
    d.n = int(count) + 2;
    return true;
}

// The tick a label stands for, the same on every sheet: its candidate's place in
// the walk over the range, with the multiple of an intermediate tick of a decade
// (0 for the decade itself); the common factor is kFactorKey.
using LabelKey = std::pair<int, int>;
constexpr LabelKey kFactorKey{-1, 0};

}  // namespace

void FormatTickLabel(std::string& text, std::string& factorText, double rangeStart,
                     double rangeEnd, double rangeInc, double value, int linear, int labelFormat,
                     int addPlus, char manualPrecision, int intPrecision, int decimalPrecision) {
    using namespace kv::math;
    text.clear();
    const double I = rangeInc;
    if (linear != 1) {
        const double m = Floor(Log10(value) / Log10(I) - 0.001) + 1;
        if (labelFormat == 1)
            text = addPlus == 1 ? kv::Format("%+.15lg", Pow(10.0, m)) : kv::Format("%.15lg", Pow(10.0, m));
        else if (labelFormat == 2)
            text = addPlus == 1 ? kv::Format("10^%+d", Trunc(m)) : kv::Format("10^%d", Trunc(m));
        return;
    }

    const double m = Floor(value / I - 0.001) + 1;
    // A common power-of-ten factor when the larger end needs the exponent form.
    const double M = std::max(std::fabs(rangeStart), std::fabs(rangeEnd));
    double F = 1.0;
    const bool factor = kv::Format("%lg", M).find('e') != std::string::npos;
    if (factor) F = Pow(10.0, Floor(Log10(M)));

    // Automatic decimals: everything after the point of the increment's text.
    const std::string inc = kv::Format("%.15lg", I / F);
    const std::size_t dot = inc.find('.');
    const int D = dot == std::string::npos ? 0 : int(inc.size() - dot - 1);

    const double shown = m * I / F;
    if (manualPrecision == 1) {
        if (decimalPrecision == -1)
            text = addPlus == 1 ? kv::Format("%+.*lf", D, shown) : kv::Format("%.*lf", D, shown);
        else
            text = addPlus == 1
                       ? kv::Format("%+*.*lf", ClampField(intPrecision), ClampField(decimalPrecision), shown)
                       : kv::Format("%*.*lf", ClampField(intPrecision), ClampField(decimalPrecision), shown);
    } else {
        text = addPlus == 1 ? kv::Format("%+.15lg", shown) : kv::Format("%.15lg", shown);
    }

    // "(", the Symbol font's multiplication sign 0xB4, the own face again, then
    // 10 with a raised exponent.
    factorText = factor ? kv::Format("(%%G\xB4%%F10^%d@)", Trunc(Floor(Log10(F) + 0.5))) : std::string();
}

void FormatLogTickLabel(std::string& text, double rangeInc, double value, int labelFormat,
                        int addPlus) {
    using namespace kv::math;
    text.clear();
    const double k = Floor(Log10(value) / Log10(rangeInc) - 0.001);
    if (labelFormat == 1) {
        text = addPlus == 1 ? kv::Format("%+.15lg", value) : kv::Format("%.15lg", value);
    } else if (labelFormat == 2) {
        const long digit = Trunc(Floor(value / Pow(10.0, Trunc(k)) + 0.1));
        text = addPlus == 1 ? kv::Format("%+ld", digit) : kv::Format("%ld", digit);
    }
}

namespace {

// MakeAxisLabels, naming in keys (when given) the tick of each label made, in the
// order of the labels.
void MakeLabels(BoxFrame* set, int axis, std::vector<LabelKey>* keys) {
    if (!set) return;
    AxisUnit* unit = AxisOf(*set, axis);
    if (!unit || unit->IsAutoLabel == 0) return;
    unit->LabelTexts.Flush();
    if (unit->LabelFormat == 0) return;

    const ::Frame& f = set->Frame;
    const AxisUnit& bottom = set->BottomAxis;
    const AxisUnit& left = set->LeftAxis;
    if ((f.FrameType == 0 || f.FrameType == 1) && bottom.IsVisible == 0) return;
    if (f.FrameType == 2 && unit->IsVisible == 0) return;

    const int T = Trunc(f.TickLengthRate * double(unit->TickLength) * 0.01);

    const int frameLeft = Trunc(f.OriginX);
    const int frameBottom = Trunc(f.OriginY + f.FrameLengthY);
    // In X-Y and independent frames each axis stands where the other one crosses.
    const int bottomLine = (f.FrameType == 0 || left.AutoCrossPoint == 1)
                               ? frameBottom
                               : set->ValueToPageInt(left.CrossPointValue, LeftAxisNo);
    const int leftLine = (f.FrameType == 0 || bottom.AutoCrossPoint == 1)
                             ? frameLeft
                             : set->ValueToPageInt(bottom.CrossPointValue, BottomAxisNo);
    bool crossAtZero = false;
    if (f.FrameType == 0 || f.FrameType == 1)
        crossAtZero = leftLine == set->ValueToPageInt(0.0, BottomAxisNo) &&
                      bottomLine == set->ValueToPageInt(0.0, LeftAxisNo);

    int L = 0;
    switch (axis) {
    case BottomAxisNo: L = bottomLine; break;
    case LeftAxisNo: L = leftLine; break;
    case TopAxisNo: L = Trunc(f.OriginY); break;
    default: L = Trunc(f.OriginX + f.FrameLengthX); break;
    }
    int O = L;
    if (unit->TickOutside == 1)
        O = Trunc((axis == BottomAxisNo || axis == RightAxisNo) ? double(L) + T : double(L) - T);

    Placing pl;
    pl.set = set;
    pl.unit = unit;
    pl.axis = axis;
    pl.O = O;
    pl.A = unit->LabelPositionAdjust;

    const double S = unit->RangeStart, E = unit->RangeEnd, I = unit->RangeInc;
    // A range or increment that cannot be counted in ticks gets no labels.
    if (!std::isfinite(S) || !std::isfinite(E) || !std::isfinite(I) || !(I > 0)) return;

    std::string text, factorText;
    int wmax = 0;
    const int scaling = unit->Scaling;
    if (scaling == 0 || scaling == 3 || scaling == 4) {
        const double first = std::floor(S / I) * I;
        const double last = std::floor(E / I) * I + I;
        const double eps = (E - S) * 1e-7;
        const double count = (last - first) / I;
        // A reversed range holds no tick; a count beyond the cap gets no labels.
        if (!std::isfinite(first) || !std::isfinite(last) ||
            !(count >= -2 && count + 2 <= MaxLabelTicks))
            return;
        const int n = int(count) + 2;
        for (int i = 0; i <= n; ++i) {
            const double v = i * I + first;
            if (!(S - eps <= v && v <= E + eps)) continue;
            FormatTickLabel(text, factorText, S, E, I, v, 1, unit->LabelFormat, unit->LabelAddPlus,
                            char(unit->ManualNumPrecision), unit->IntPrecision,
                            unit->DecimalPrecision);
            auto label = NewLabel(pl, text);
            const Size s = SizeOf(*label);
            wmax = std::max(wmax, s.W);
            const int p = set->ValueToPageInt(v, axis);
            label->Position = TickLabelPosition(pl, s, p, 0);
            // One zero where the axes cross serves both: it stands where a left
            // label would, at the bottom labels' height.
            if (v == 0.0 && bottom.ZeroCommon == 1 && f.FrameType != 2 && crossAtZero) {
                if (axis == LeftAxisNo) continue;
                if (axis == BottomAxisNo) {
                    const int T2 = left.TickOutside == 1 ? T : 0;
                    label->Position.x = Trunc(p - f.OriginX - s.W - T2 - s.H / 4 -
                                              double(left.LabelPositionAdjust));
                }
            }
            if (keys) keys->emplace_back(i, 0);
            unit->LabelTexts.Add(label.release());
        }
    } else if (scaling == 1 || scaling == 2) {
        Decades d;
        if (!DecadesOf(S, E, d)) return;
        int k = unit->LabelSkip;
        if (k == 0) {
            const double span = kv::math::Log10(E) - kv::math::Log10(S);
            k = span >= 60 ? 10 : span >= 18 ? 5 : span >= 12 ? 3 : span >= 7 ? 2 : 1;
        }
        for (int i = 0; i <= d.n; ++i) {
            const double v = kv::math::Pow(10.0, i) * d.d0;
            if (!(d.lo <= v && v <= d.hi)) continue;
            const int e = Trunc(std::floor(kv::math::Log10(v) + 0.4));
            if (e % k != 0) continue;
            FormatTickLabel(text, factorText, S, E, I, v, 0, unit->LabelFormat, unit->LabelAddPlus,
                            0, 0, 0);
            auto label = NewLabel(pl, text);
            const Size s = SizeOf(*label);
            wmax = std::max(wmax, s.W);
            const int p = set->ValueToPageInt(v, axis);
            label->Position = TickLabelPosition(pl, s, p, unit->LabelFormat == 2 ? s.H / 4 : 0);
            if (keys) keys->emplace_back(i, 0);
            unit->LabelTexts.Add(label.release());
        }
    }

    if (!factorText.empty()) {
        auto label = NewLabel(pl, factorText);
        label->Position = FactorLabelPosition(pl, SizeOf(*label), wmax);
        if (keys) keys->push_back(kFactorKey);
        unit->LabelTexts.Add(label.release());
    }

    if ((scaling == 1 || scaling == 2) &&
        kv::math::Log10(E) - kv::math::Log10(S) <= 1.0) {
        Decades d;
        if (!DecadesOf(S, E, d)) return;
        static const int kHalf[] = {5};
        static const int kEven[] = {2, 4, 6, 8};
        static const int kAll[] = {2, 3, 4, 5, 6, 7, 8, 9};
        const int* mult = kAll;
        int count = 8;
        if (unit->MinorTickDivision == 1) count = 0;
        else if (unit->MinorTickDivision == 2) mult = kHalf, count = 1;
        else if (unit->MinorTickDivision == 5) mult = kEven, count = 4;
        for (int i = 0; i <= d.n; ++i)
            for (int j = 0; j < count; ++j) {
                const double v = kv::math::Pow(10.0, i) * d.d0 * mult[j];
                if (!(d.lo <= v && v <= d.hi)) continue;
                FormatLogTickLabel(text, I, v, unit->LabelFormat, unit->LabelAddPlus);
                auto label = NewLabel(pl, text);
                const Size s = SizeOf(*label);
                const int p = set->ValueToPageInt(v, axis);
                label->Position = TickLabelPosition(pl, s, p, unit->LabelFormat == 2 ? s.H / 4 : 0);
                if (keys) keys->emplace_back(i, mult[j]);
                unit->LabelTexts.Add(label.release());
            }
    }
}

}  // namespace

void MakeAxisLabels(BoxFrame* set, int axis) { MakeLabels(set, axis, nullptr); }

void UpdateAxisLabels(BoxFrame* set) {
    if (!set) return;
    for (int axis : {BottomAxisNo, LeftAxisNo, TopAxisNo, RightAxisNo}) {
        AxisUnit* unit = AxisOf(*set, axis);
        if (unit->IsAutoLabel == 1) MakeAxisLabels(set, axis);
    }
}

namespace {

// Equal where nothing the user can change of a label differs: a stored label
// equal to one a sheet makes is as that sheet made it.
bool SameLabel(const TText& a, const TText& b) {
    return a.String == b.String && a.Position == b.Position && a.Font == b.Font &&
           a.ForColor == b.ForColor && a.BackColor == b.BackColor && a.BackPaint == b.BackPaint &&
           a.LineSpacing == b.LineSpacing && a.LegendLength == b.LegendLength;
}

// The labels of an axis as a sheet of some reach makes them, each with its tick,
// found by its tick and by what it says where it stands.
struct SheetLabels {
    TIArrayAsVector<TText> texts{1, 10};
    std::vector<LabelKey> keys;
    std::map<LabelKey, std::size_t> byKey;
    std::multimap<std::tuple<std::string, int, int>, std::size_t> byPlace;

    // The i-th label made, from 0.
    const TText& At(std::size_t i) const { return *texts[texts.LowerBound() + int(i)]; }
    // The label of the tick, or null where the sheet makes none for it.
    const TText* Of(const LabelKey& key) const {
        const auto it = byKey.find(key);
        return it == byKey.end() ? nullptr : &At(it->second);
    }
};

std::tuple<std::string, int, int> PlaceOf(const TText& t) { return {t.String, t.Position.x, t.Position.y}; }

SheetLabels LabelsOnSheet(BoxFrame& set, int axis, AxisUnit& unit, const PageReach& reach) {
    SheetLabels made;
    set.Reach = reach;
    MakeLabels(&set, axis, &made.keys);
    made.texts = std::move(unit.LabelTexts);
    for (std::size_t i = 0; i < made.keys.size(); ++i) {
        made.byKey.emplace(made.keys[i], i);
        made.byPlace.emplace(PlaceOf(made.At(i)), i);
    }
    return made;
}

}  // namespace

void UpdateAxisLabelsFromSheet(BoxFrame* set, const PageReach& from) {
    if (!set) return;
    const PageReach own = set->Reach;
    // No sheet reaches further: where it places a label, the label is at its tick.
    const PageReach unlimited = PageReach::ForSheet(PageReach::MostSheet);
    for (int axis : {BottomAxisNo, LeftAxisNo, TopAxisNo, RightAxisNo}) {
        AxisUnit* unit = AxisOf(*set, axis);
        if (unit->IsAutoLabel == 0) continue;
        TIArrayAsVector<TText> stored = std::move(unit->LabelTexts);
        SheetLabels old, atTicks, made;
        try {
            old = LabelsOnSheet(*set, axis, *unit, from);
            atTicks = LabelsOnSheet(*set, axis, *unit, unlimited);
            made = LabelsOnSheet(*set, axis, *unit, own);
        } catch (...) {
            set->Reach = own;
            unit->LabelTexts = std::move(stored);
            throw;
        }
        set->Reach = own;
        unit->LabelTexts = std::move(stored);
        TIArrayAsVector<TText>& labels = unit->LabelTexts;

        // A stored label is made again only when it is as the old sheet made it,
        // the old sheet put it off its tick (where it clamped the tick or the axis
        // line to its reach) and the new sheet puts it at its tick; where the new
        // sheet has no label for that tick, as none that reaches it has, it goes.
        // Every other label stays as stored: the user's, and those the new sheet
        // can place no better, to stand at their ticks again on a larger one.
        // The new labels are copied before the list changes, so that without
        // memory for them the axis keeps the texts it had.
        std::vector<bool> matched(old.keys.size());
        std::vector<std::pair<int, std::unique_ptr<TText>>> changes;
        for (int k = labels.LowerBound(); k <= labels.UpperBound(); ++k) {
            const TText& label = *labels[k];
            const TText* was = nullptr;
            LabelKey key;
            for (auto [it, end] = old.byPlace.equal_range(PlaceOf(label)); it != end && !was; ++it)
                if (!matched[it->second] && SameLabel(old.At(it->second), label)) {
                    matched[it->second] = true;
                    was = &old.At(it->second);
                    key = old.keys[it->second];
                }
            if (!was) continue;
            const TText* atTick = atTicks.Of(key);
            if (atTick && SameLabel(*was, *atTick)) continue;
            const TText* now = made.Of(key);
            if (now ? !(atTick && SameLabel(*now, *atTick)) : atTick != nullptr) continue;
            changes.emplace_back(k, now ? std::make_unique<TText>(*now) : nullptr);
        }
        // From the end, so that a label taken out moves none still to change.
        for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
            labels.Destroy(it->first);
            if (it->second) labels.AddAt(it->second.release(), it->first);
        }
    }
}
