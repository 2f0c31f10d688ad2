// Grid lines: long lines across the frame at the major and minor tick positions of
// an axis, under everything else of the axis set.

#include "model/boxframe.h"
#include "platform/escape.h"
#include "render/axisdraw.h"
#include "render/output.h"
#include "render/styledline.h"
#include "render/ticks.h"

#include <cmath>

namespace {

// Only a return of 1 from the escape check counts as an abort.
bool Escaped() { return CheckEscapeAbort() == 1; }

}  // namespace

void BoxFrame::DrawGrids(int mode, int quality, TDC& dc, FILE* file, TRect* extent) const {
    // FrameType 0 and 1 hide every grid when the bottom axis is invisible; 0 draws all axes from
    // bottom to right, 1 only bottom and left, 2 each visible axis on its own; other types draw
    // none.
    switch (Frame.FrameType) {
    case 0:
        if (BottomAxis.IsVisible != 1) return;
        for (int n = BottomAxisNo; n <= RightAxisNo; ++n)
            DrawAxisGrid(mode, n, quality, dc, file, extent);
        break;
    case 1:
        if (BottomAxis.IsVisible != 1) return;
        DrawAxisGrid(mode, BottomAxisNo, quality, dc, file, extent);
        DrawAxisGrid(mode, LeftAxisNo, quality, dc, file, extent);
        break;
    case 2:
        for (int n = BottomAxisNo; n <= RightAxisNo; ++n)
            if (AxisOfNumber(*this, n)->IsVisible == 1)
                DrawAxisGrid(mode, n, quality, dc, file, extent);
        break;
    default: break;
    }
}

void BoxFrame::DrawAxisGrid(int mode, int axisNo, int quality, TDC& dc, FILE* file,
                            TRect* extent) const {
    const AxisUnit* axis = AxisOfNumber(*this, axisNo);
    if (!axis) return;
    const AxisUnit& a = *axis;
    const ::Frame& f = Frame;
    // The bottom and top axes' grid lines run vertically.
    const bool vertical = axisNo == BottomAxisNo || axisNo == TopAxisNo;

    // Vertical lines span the left axis's display region, horizontal ones the
    // bottom axis's, whichever axis they belong to.
    const AxisUnit& across = vertical ? LeftAxis : BottomAxis;
    const double origin = vertical ? f.OriginY : f.OriginX;
    const double length = vertical ? f.FrameLengthY : f.FrameLengthX;
    // With origin 1000, length 5000 and a display region of 10 to 90, s = trunc(1000 + 500) = 1500
    // and e = 1500 + trunc(5000 × 80 × 0.01) = 5500.
    const double s = std::trunc(origin + length * across.DispRegionStart * 0.01);
    const double e = s + std::trunc(length * (double(across.DispRegionEnd) - across.DispRegionStart) * 0.01);
    // Integer end points feed the plain lines; the dashed path keeps the doubles s and e.
    const int si = AxisCoord(s, Reach.OffPage), ei = AxisCoord(e, Reach.OffPage);

    const AxisTickPlan plan = PlanAxisTicks(a);
    int style = 0, width = 0;
    // Only the plain-line branch consults it, skipping a line whose ends it reports as repeated.
    RepeatedLines repeated(mode, dc);
    auto line = [&](double v) {
        const int q = ValueToPageInt(v, axisNo);
        // Style 1 draws a plain two-point path, any other nonzero style goes through
        // DrawStyledPolyline, and style 0 draws nothing.
        if (style == 1) {
            const TPoint from = vertical ? TPoint(q, si) : TPoint(si, q);
            const TPoint to = vertical ? TPoint(q, ei) : TPoint(ei, q);
            if (repeated.Repeats(from, to)) return;
            OutBeginPath(mode, dc, file);
            OutMoveTo(mode, from, dc, file, extent, width, true);
            OutLineTo(mode, to, dc, file, extent, width);
            OutEndPath(mode, dc, file);
            OutStrokePath(mode, dc, file);
        } else if (style != 0) {
            // The dash pattern starts afresh at s on every line.
            const DoublePoint pts[2] = {vertical ? DoublePoint(q, s) : DoublePoint(s, q),
                                        vertical ? DoublePoint(q, e) : DoublePoint(e, q)};
            OutBeginPath(mode, dc, file);
            DrawStyledPolyline(mode, dc, pts, 1, style, width, 0, nullptr, file, extent, Reach.Unclipped);
            OutEndPath(mode, dc, file);
            OutStrokePath(mode, dc, file);
        }
    };

    style = a.MajorTickLineStyle;
    // A pen width is computed only for quality 1; otherwise width 0 is used.
    width = quality == 1 ? ScaledBaseSize(f.TickThickRate, a.MajorTickLineWidth) : 0;
    OutSelectPen(mode, dc, TColor(a.MajorTickLineColor), width, file);
    const bool majorDone = WalkMajorTicks(plan, line, Escaped);
    OutRestorePen(mode, dc);
    // An abort skips the minor grid; the latch stops the rest of the drawing.
    if (!majorDone) return;

    style = a.MinorTickLineStyle;
    width = quality == 1 ? ScaledBaseSize(f.TickThickRate, a.MinorTickLineWidth) : 0;
    OutSelectPen(mode, dc, TColor(a.MinorTickLineColor), width, file);
    // Repeat tracking starts over for the minor pass.
    repeated.Restart();
    // The minor walk's result is not checked; the pen is restored either way.
    WalkMinorTicks(plan, line, Escaped);
    OutRestorePen(mode, dc);
}
