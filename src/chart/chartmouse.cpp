// The left-button gestures of the page view: the press that starts one kind of
// drag (by the shown selection feedback and what lies under the point, else by
// the palette's tool), the moves that keep that drag's NOT-XOR shape under the
// mouse, the common entry of the release (its branches are in chartrelease.cpp),
// panning, the polyline's rubber segment, the watch read-out, and the double-click
// and right-button parts of the same state.

#include "chart/chartmouse.h"

#include "platform/cformat.h"
#include "platform/winmath.h"
#include "render/output.h"
#include "render/zukeidraw.h"

#include <cmath>
#include <cstdlib>

namespace chartmouse {

TPoint Origin(const TChartWindow& w) {
    if (!w.Document.Current) return TPoint();
    return TPoint(TruncToIntSaturated(w.Document.Current->Frame.OriginX),
                  TruncToIntSaturated(w.Document.Current->Frame.OriginY));
}

TPoint ToPageRaw(const TChartWindow& w, TPoint device) {
    // DPtoLP converts the point in place through the DC's current mapping. Without a window DC,
    // the client pixel comes back unchanged.
    if (w.WindowDC) w.WindowDC->DPtoLP(&device, 1);
    return device;
}

int PageLimit(const TChartWindow& w) {
    // Example: an off-page value 2500 beyond PageReach::SmallOffPage gives grow 2500, rounded down
    // to 2400, so the limit is 32400 + 2400 = 34800. A smaller off-page value makes grow negative,
    // and the division truncates toward zero: -2500 becomes -2400. Without a document environment,
    // a default PageReach is used.
    const int grow = (w.Document.Env ? w.Document.Env->Reach() : PageReach()).OffPage - PageReach::SmallOffPage;
    return SmallSheetPageLimit + grow / GridPitchesMultiple * GridPitchesMultiple;
}

TPoint ToPage(const TChartWindow& w, TPoint device) { return Limit(w, ToPageRaw(w, device)); }

// With a black pen, R2_NOTXORPEN inverts every pixel it covers. Drawing the same rectangle a
// second time therefore restores the page, which is how the move handler erases the old DragRect
// before drawing the new one.
void XorFrame(TDC& dc, const TRect& r) {
    const TPen pen = dc.GetPen();
    const TBrush brush = dc.GetBrush();
    dc.SetROP2(R2_NOTXORPEN);
    dc.SelectObject(TPen(RGB(0, 0, 0), 1, PS_SOLID));
    dc.SelectStockObject(NULL_BRUSH);
    dc.Rectangle(r);
    dc.SelectObject(pen);
    dc.SelectObject(brush);
    dc.SetROP2(R2_COPYPEN);
}

void XorSegment(TDC& dc, TPoint a, TPoint b) {
    const TPen pen = dc.GetPen();
    dc.SetROP2(R2_NOTXORPEN);
    // A pen width of 0 draws one device pixel wide whatever the mapping mode.
    dc.SelectObject(TPen(RGB(0, 0, 0), 0, PS_SOLID));
    dc.MoveToEx(a.x, a.y);
    dc.LineTo(b.x, b.y);
    dc.SelectObject(pen);
    dc.SetROP2(R2_COPYPEN);
}

void XorNewFigure(TChartWindow& w, TDC& dc) {
    // Nothing is drawn without a current axis set or a scratch figure, so the erase-and-redraw
    // pairs in the handlers stay balanced.
    if (!w.Document.Current || !w.ScratchZukei) return;
    dc.SetROP2(R2_NOTXORPEN);
    w.Document.Current->DrawZukei(OUT_DC, dc, w.ScratchZukei.get(), 0, nullptr, nullptr);
    dc.SetROP2(R2_COPYPEN);
}

TPoint NodePoint(TPoint o, const DoublePoint& node) {
    // The origin and the truncated node are summed in 64 bits and then saturated, so a node near
    // the int range cannot wrap to the opposite side.
    return TPoint(Sat(std::int64_t(o.x) + TruncToIntSaturated(node.X)),
                  Sat(std::int64_t(o.y) + TruncToIntSaturated(node.Y)));
}

TZukei* SelectedFigure(const TChartWindow& w) {
    if (!w.Document.Current) return nullptr;
    const SelectedFlags::IndexList& list = w.Document.Current->Selected.Zukeis;
    if (list.IsEmpty()) return nullptr;
    // The selection list holds indices into ZukeiList. Its LowerBound entry is the first one.
    return w.Document.Current->ZukeiList.At(list[list.LowerBound()]);
}

bool AnchoredDrag(const TChartWindow& w, int tool) {
    if (w.HandlesShown || w.TextFrameShown || w.LineHandlesShown || w.NodeHandlesShown) return true;
    // Any tool whose number lies from ToolLine to ToolAxisCut counts as drawing a new figure.
    return tool >= ToolLine && tool <= ToolAxisCut;
}

TPoint ShiftConstrained(const TChartWindow& w, UINT keys, int tool, TPoint lp) {
    // The axis is chosen by the distance from DragStart, but the fixed coordinate is taken from
    // Anchor. Example: DragStart (100,100) and lp (160,130) give dx 60 ≥ dy 30, so lp.y becomes
    // Anchor.y.
    if (!(keys & MK_SHIFT) || !AnchoredDrag(w, tool)) return lp;
    const std::int64_t dx = std::llabs(std::int64_t(lp.x) - w.DragStart.x);
    const std::int64_t dy = std::llabs(std::int64_t(lp.y) - w.DragStart.y);
    if (dx >= dy) lp.y = w.Anchor.y;
    else lp.x = w.Anchor.x;
    return lp;
}

TPoint CtrlConstrained(const TChartWindow& w, TPoint lp) {
    // The signed horizontal run is copied to the vertical. Example: DragStart (100,200) and lp
    // (150,400) give y = 200 + 50 = 250, still kept within the page limit.
    lp.y = Limit(w, std::int64_t(w.DragStart.y) + (std::int64_t(lp.x) - w.DragStart.x));
    return lp;
}

namespace {

// The shift along one axis that keeps [lo, hi] + d within the limit; a box that
// is already beyond it may move only back toward the page.
std::int64_t LimitShift(std::int64_t limit, std::int64_t d, std::int64_t a, std::int64_t b) {
    const std::int64_t lo = -limit - std::min(a, b);
    const std::int64_t hi = limit - std::max(a, b);
    // Example with limit 32400: a box from 32000 to 32300 asked to move by 500 gets hi = 100, so
    // the move is clamped to 100. A box from 33000 to 33100 gets hi = -700, whose bound becomes 0,
    // so only shifts of 0 or less pass.
    return std::clamp(d, std::min<std::int64_t>(lo, 0), std::max<std::int64_t>(hi, 0));
}

}  // namespace

TRect MovedBox(const TChartWindow& w, const TRect& r0, TPoint lp) {
    std::int64_t dx = std::int64_t(lp.x) - w.DragStart.x;
    std::int64_t dy = std::int64_t(lp.y) - w.DragStart.y;
    // The moved corner lands on the grid: the box keeps its size.
    const TPoint corner(Limit(w, std::int64_t(r0.left) + dx), Limit(w, std::int64_t(r0.top) + dy));
    const TPoint snapped = w.SnapToGrid(corner);
    const std::int64_t limit = PageLimit(w);
    // Each shift is recomputed from the snapped corner. Only one corner is snapped, so both edges
    // on each axis move by the same amount.
    dx = LimitShift(limit, std::int64_t(snapped.x) - r0.left, r0.left, r0.right);
    dy = LimitShift(limit, std::int64_t(snapped.y) - r0.top, r0.top, r0.bottom);
    return TRect(Sat(r0.left + dx), Sat(r0.top + dy), Sat(r0.right + dx), Sat(r0.bottom + dy));
}

// The result is not normalised: moving the left edge past the right leaves left greater than
// right.
TRect ResizedBox(TRect r, int hit, TPoint s) {
    switch (hit) {
    case HitTopLeft: r.left = s.x; r.top = s.y; break;
    case HitTopRight: r.right = s.x; r.top = s.y; break;
    case HitBottomRight: r.right = s.x; r.bottom = s.y; break;
    case HitBottomLeft: r.left = s.x; r.bottom = s.y; break;
    case HitLeft: r.left = s.x; break;
    case HitTop: r.top = s.y; break;
    case HitRight: r.right = s.x; break;
    case HitBottom: r.bottom = s.y; break;
    default: break;
    }
    return r;
}

TRect PickSquare(const TChartWindow& w, TPoint p) {
    const std::int64_t t = w.PickTolerance;
    // The square comes from the value passed in; the press handler passes the client pixel, not
    // the page point. Example: t = 3 around (10,10) gives (7,7)-(13,13).
    return TRect(Sat(p.x - t), Sat(p.y - t), Sat(p.x + t), Sat(p.y + t));
}

}  // namespace chartmouse

using namespace chartmouse;

namespace {

// Box codes are taken from two numeric ranges of hit codes, the corners through HitInside and the
// four edge middles. Node codes are not in them.
bool IsBoxCode(int hit) { return (hit >= HitTopLeft && hit <= HitInside) || (hit >= HitLeft && hit <= HitBottom); }

// The handle the Shift rule keeps: the grabbed corner or edge middle of F, the
// press point for the inside, the unchanged anchor for any other code.
TPoint AnchorOf(const TRect& f, int hit, TPoint press, TPoint old) {
    // The midpoints are summed in 64 bits, so two large edges cannot overflow before halving.
    const int mx = int((std::int64_t(f.left) + f.right) / 2);
    const int my = int((std::int64_t(f.top) + f.bottom) / 2);
    switch (hit) {
    case HitTopLeft: return TPoint(f.left, f.top);
    case HitTopRight: return TPoint(f.right, f.top);
    case HitBottomRight: return TPoint(f.right, f.bottom);
    case HitBottomLeft: return TPoint(f.left, f.bottom);
    case HitInside: return press;
    case HitLeft: return TPoint(f.left, my);
    case HitTop: return TPoint(mx, f.top);
    case HitRight: return TPoint(f.right, my);
    case HitBottom: return TPoint(mx, f.bottom);
    default: return old;
    }
}

// The box of a handle drag under the pointer: moved whole from where the drag
// started, or resized by the grabbed handle at the snapped point (lp follows the
// snap).
TRect DraggedBox(const TChartWindow& w, TPoint& lp) {
    // A move always starts again from DragStartRect and DragStart, so rounding does not build up
    // over many moves. A resize only replaces the grabbed edges, so starting from the last shown
    // DragRect gives the same box.
    if (w.DragHit == HitInside) return MovedBox(w, w.DragStartRect, lp);
    lp = w.SnapToGrid(lp);
    return ResizedBox(w.DragRect, w.DragHit, lp);
}

}  // namespace

// ---- Press.

void TChartWindow::EvLButtonDown(UINT modKeys, const TPoint& point) {
    TWindow::EvLButtonDown(modKeys, point);
    const int tool = GetCurrentTool();
    // A polyline still being entered when another tool presses would otherwise
    // have its figure overwritten by that tool's figure and be added in its
    // place; it is finished as it stands first.
    if (PolylineActive && tool != ToolPolyline) FinishPolylineEntry(*this);
    ButtonDown = 1;
    // The capture makes moves and the release outside the client area still reach this window.
    SetCapture();

    const TPoint o = Origin(*this);
    // lp is the limited page point. Every branch below that snaps it first uses this unsnapped
    // value for the hit cursor.
    TPoint lp = ToPage(*this, point);
    SetHitCursor(lp);

    // Drops the selection and starts a rubber band from the snapped point.
    auto dropAndRubberBand = [&] {
        SetHitCursor(lp);
        DragStart = DragPoint = lp;
        ClearFeedback();
        lp = SnapToGrid(lp);
        SetHitCursor(lp);
        DragStart = DragPoint = lp;
        // PickRect is built from the client pixel point, not from the snapped page point.
        PickRect = PickSquare(*this, point);
        DragRect = TRect(lp, lp);
    };

    if (PlotSelected) {
        // A selected plot starts a rubber band at the unsnapped point, without the grid step that
        // dropAndRubberBand takes.
        ClearFeedback();
        SetHitCursor(lp);
        DragStart = DragPoint = lp;
        PickRect = PickSquare(*this, point);
        DragRect = TRect(lp, lp);
    } else if (HandlesShown || TextFrameShown || LineHandlesShown) {
        if (CurrentHit == HitNone) {
            dropAndRubberBand();
        } else {
            SetHitCursor(lp);
            DragStart = DragPoint = lp;
            DragHit = CurrentHit;
            // DragStartRect keeps the box as it was at the press for MovedBox. DragRect holds
            // whatever feedback is currently on screen and gets erased at the next move.
            DragStartRect = DragRect = FeedbackRect;
            lp = SnapToGrid(lp);
            // The inside anchor is the snapped press point. A corner or edge anchor comes from
            // FeedbackRect.
            Anchor = AnchorOf(FeedbackRect, DragHit, lp, Anchor);
        }
    } else if (NodeHandlesShown) {
        TZukei* figure = SelectedFigure(*this);
        const int nodes = figure ? figure->Nodes.GetItemsInContainer() : 0;
        // A node code is HitNode plus the node's index. Example: HitNode + 2 names the third node,
        // which a two-node figure does not have.
        const bool onNode = CurrentHit >= HitNode;
        // A selection that names no figure any more, or a node the figure does
        // not have, cannot be dragged: it is dropped like a press off it.
        if (CurrentHit == HitNone || !figure || (onNode && CurrentHit - HitNode >= nodes)) {
            dropAndRubberBand();
        } else {
            SetHitCursor(lp);
            DragStart = DragPoint = lp;
            DragHit = CurrentHit;
            DragStartRect = DragRect = FeedbackRect;
            Anchor = AnchorOf(FeedbackRect, DragHit, lp, Anchor);
            if (onNode && WindowDC) {
                NodeIndex = DragHit - HitNode;
                // The node's index is counted from the container's LowerBound. The Shift rule then
                // keeps the node level with where it was.
                Anchor = NodePoint(o, figure->Nodes[figure->Nodes.LowerBound() + NodeIndex]);
                // While the node moves, the dotted outline is the feedback; the
                // handles come back with the repaint after the release.
                DrawPolylineOutline(Document.Current, *WindowDC, figure, PS_DOT, 0);
                DrawFigureHandles(*WindowDC, figure);
            }
        }
    } else if (WindowDC && Document.Current) {
        TDC& dc = *WindowDC;
        // The whole tool switch draws in NOT-XOR, and the DC is set back to R2_COPYPEN after it.
        dc.SetROP2(R2_NOTXORPEN);
        switch (tool) {
        case ToolDragWindow:
            SetHitCursor(lp);
            DragStart = DragPoint = lp;
            // PanPoint keeps the client pixel, because PanView works on pixel differences from one
            // move to the next.
            PanPoint = point;
            DragRect = TRect(lp, lp);
            Scrolling = 1;
            break;
        case ToolTrimming:
            SetHitCursor(lp);
            DragStart = DragPoint = lp;
            DragRect = TRect(lp, lp);
            break;
        case ToolWatch:
            // The cross at the old WatchPoint is drawn again to erase it, unless it is hidden. The
            // new cross is then drawn and recorded.
            if (!WatchHidden) DrawCrossCursor(dc, WatchPoint.x, WatchPoint.y);
            WatchHidden = 0;
            DrawCrossCursor(dc, lp.x, lp.y);
            WatchPoint = lp;
            ShowWatchReadout();
            break;
        case ToolLine:
        case ToolRectangle:
        case ToolRoundRect:
        case ToolEllipse:
        case ToolAxisCut: {
            lp = SnapToGrid(lp);
            SetHitCursor(lp);
            // Anchor is the snapped start, so the Shift rule holds the new figure level with its
            // first point.
            DragStart = DragPoint = Anchor = lp;
            *ScratchZukei = Defaults.DefaultZukei;
            ScratchZukei->Kind = tool;
            ScratchZukei->Nodes.Flush();
            const DoublePoint node{double(std::int64_t(lp.x) - o.x), double(std::int64_t(lp.y) - o.y)};
            ScratchZukei->Nodes.Add(node);
            // Two equal nodes make the start and end of the figure. The move handler rewrites only
            // the second one.
            ScratchZukei->Nodes.Add(node);
            XorNewFigure(*this, dc);
            break;
        }
        case ToolPolyline: {
            lp = SnapToGrid(lp);
            SetHitCursor(lp);
            const DoublePoint node{double(std::int64_t(lp.x) - o.x), double(std::int64_t(lp.y) - o.y)};
            if (!PolylineActive) {
                DragStart = DragPoint = Anchor = lp;
                *ScratchZukei = Defaults.DefaultZukei;
                PolylineActive = 1;
                ScratchZukei->Kind = ZukeiPolyline;
                ScratchZukei->Nodes.Flush();
                ScratchZukei->Nodes.Add(node);
            } else {
                TArrayAsVector<DoublePoint>& nodes = ScratchZukei->Nodes;
                // The rubber segment last drawn from the final node to DragPoint is erased before
                // the click's node is added.
                if (!nodes.IsEmpty()) XorSegment(dc, NodePoint(o, nodes[nodes.UpperBound()]), DragPoint);
                DragPoint = lp;
                DrawPolylineOutline(Document.Current, dc, ScratchZukei.get(), PS_SOLID, 1);
                nodes.Add(node);
                // Both outline calls are made with the DC in NOT-XOR, one before the node is added
                // and one after.
                DrawPolylineOutline(Document.Current, dc, ScratchZukei.get(), PS_SOLID, 1);
            }
            break;
        }
        case ToolSelect:
            lp = SnapToGrid(lp);
            SetHitCursor(lp);
            DragStart = DragPoint = lp;
            PickRect = PickSquare(*this, point);
            DragRect = TRect(lp, lp);
            break;
        default:
            break;
        }
        dc.SetROP2(R2_COPYPEN);
    }
    // Dragging is set for every press, including the watch and polyline clicks, which the release
    // switch then passes over.
    Dragging = 1;
}

// ---- Move.

void TChartWindow::EvMouseMove(UINT modKeys, const TPoint& point) {
    TWindow::EvMouseMove(modKeys, point);
    const int tool = GetCurrentTool();
    const TPoint o = Origin(*this);
    TPoint lp = ToPage(*this, point);

    // The rubber segment of a polyline follows the mouse, dragged or not.
    if (PolylineActive && WindowDC) {
        lp = SnapToGrid(lp);
        const TArrayAsVector<DoublePoint>& nodes = ScratchZukei->Nodes;
        if (!nodes.IsEmpty()) {
            const TPoint last = NodePoint(o, nodes[nodes.UpperBound()]);
            // The segment to the previous DragPoint is drawn again to erase it, then the segment
            // to the new point is drawn.
            XorSegment(*WindowDC, last, DragPoint);
            XorSegment(*WindowDC, last, lp);
        }
        DragPoint = lp;
    }

    if (!Dragging) {
        // Without a drag, a move only updates the cursor for what lies under the point.
        UpdateHitCursor(lp);
        return;
    }
    if (!WindowDC || !Document.Current) return;
    TDC& dc = *WindowDC;
    // The Shift rule is applied before any branch, so every kind of feedback follows the
    // constrained point.
    lp = ShiftConstrained(*this, modKeys, tool, lp);

    bool formed = false;
    TRect r;
    if (NodeHandlesShown) {
        TZukei* figure = SelectedFigure(*this);
        if (figure && IsBoxCode(DragHit)) {
            DrawRectHandles(dc, DragRect);
            // DraggedBox may snap lp, which then becomes the stored DragPoint.
            r = DraggedBox(*this, lp);
            DrawRectHandles(dc, r);
            FeedbackRect = r;
            formed = true;
        } else if (figure && DragHit >= HitNode) {
            NodeIndex = DragHit - HitNode;
            // This check keeps a node index the figure no longer has from reaching the node array.
            if (NodeIndex < figure->Nodes.GetItemsInContainer()) {
                DrawPolylineOutline(Document.Current, dc, figure, PS_DOT, 0);
                lp = SnapToGrid(lp);
                DoublePoint& node = figure->Nodes[figure->Nodes.LowerBound() + NodeIndex];
                // The figure's node itself is rewritten while the drag goes on, between two dotted
                // outline draws.
                node.X = lp.x - Document.Current->Frame.OriginX;
                node.Y = lp.y - Document.Current->Frame.OriginY;
                DrawPolylineOutline(Document.Current, dc, figure, PS_DOT, 0);
            }
        }
    } else if (HandlesShown) {
        if (IsBoxCode(DragHit)) {
            DrawRectHandles(dc, DragRect);
            r = DraggedBox(*this, lp);
            DrawRectHandles(dc, r);
            FeedbackRect = r;
            formed = true;
        }
    } else if (TextFrameShown) {
        if (DragHit == HitInside) {
            DrawRubberRect(dc, DragRect);
            r = MovedBox(*this, DragStartRect, lp);
            DrawRubberRect(dc, r);
            FeedbackRect = r;
            formed = true;
        }
    } else if (LineHandlesShown) {
        // A line's handles are only its two end codes and its inside.
        if (DragHit == HitTopLeft || DragHit == HitBottomRight || DragHit == HitInside) {
            DrawRubberLine(dc, DragRect);
            r = DraggedBox(*this, lp);
            DrawRubberLine(dc, r);
            FeedbackRect = r;
            formed = true;
        }
    } else {
        switch (tool) {
        case ToolDragWindow:
            PanView(point);
            break;
        case ToolTrimming:
            XorFrame(dc, DragRect);
            r = TRect(DragStart, lp);
            XorFrame(dc, r);
            formed = true;
            break;
        case ToolLine:
        case ToolRectangle:
        case ToolRoundRect:
        case ToolEllipse:
        case ToolAxisCut:
            // The Ctrl rule is applied before snapping, so the end lands on the grid afterwards.
            if (modKeys & MK_CONTROL) lp = CtrlConstrained(*this, lp);
            lp = SnapToGrid(lp);
            // This guard keeps the second-node access from running on a scratch figure with fewer
            // than two nodes.
            if (ScratchZukei->Nodes.GetItemsInContainer() >= 2) {
                XorNewFigure(*this, dc);
                DoublePoint& end = ScratchZukei->Nodes[ScratchZukei->Nodes.LowerBound() + 1];
                end.X = double(std::int64_t(lp.x) - o.x);
                end.Y = double(std::int64_t(lp.y) - o.y);
                XorNewFigure(*this, dc);
            }
            break;
        case ToolSelect:
            XorFrame(dc, DragRect);
            lp = SnapToGrid(lp);
            r = TRect(DragStart, lp);
            XorFrame(dc, r);
            formed = true;
            break;
        default:
            break;
        }
    }
    // DragRect changes only when a new shape was drawn, so the next move erases exactly what is on
    // screen.
    if (formed) DragRect = r;
    DragPoint = lp;
}

// ---- Panning: the view centre moves against the mouse, each direction only
// while it stays inside its scroll range.

void TChartWindow::PanView(const TPoint& point) {
    const TRect client = GetClientRect();
    const TPoint lp = ToPageRaw(*this, point);
    const TPoint q = ToPageRaw(*this, PanPoint);
    // The view centre moves by the page distance the mouse travelled since the last call. Example:
    // centre 5000, previous page x 1200, current 1300 gives nx 4900.
    const std::int64_t nx = std::int64_t(Document.Env->ViewCenterX) - lp.x + q.x;
    const std::int64_t ny = std::int64_t(Document.Env->ViewCenterY) - lp.y + q.y;
    auto allowed = [](std::int64_t n, const SCROLLINFO& s) {
        // A centre is allowed from nMin up to nMax - nPage. Example: nMin 0, nMax 10000 and nPage
        // 2000 allow 0 to 8000.
        return n >= s.nMin && n <= std::int64_t(s.nMax) - std::int64_t(s.nPage);
    };
    const bool h = allowed(nx, HScrollInfo);
    const bool v = allowed(ny, VScrollInfo);
    const int dx = h ? Sat(std::int64_t(point.x) - PanPoint.x) : 0;
    const int dy = v ? Sat(std::int64_t(point.y) - PanPoint.y) : 0;
    TRect shifted(Sat(std::int64_t(client.left) - dx), Sat(std::int64_t(client.top) - dy),
                  Sat(std::int64_t(client.right) - dx), Sat(std::int64_t(client.bottom) - dy));
    // This is the part of the client area that stays valid after the shift, so only it is
    // scrolled.
    TRect a = client.Intersected(shifted);
    if (a.IsEmpty()) a = TRect();
    if (h) {
        Document.Env->ViewCenterX = int(nx);
        // The scroll bar position follows the new view centre.
        HScrollInfo.nPos = Document.Env->ViewCenterX;
        SetScrollInfo(SB_HORZ, HScrollInfo, true);
    }
    if (v) {
        Document.Env->ViewCenterY = int(ny);
        VScrollInfo.nPos = Document.Env->ViewCenterY;
        SetScrollInfo(SB_VERT, VScrollInfo, true);
    }
    if (h || v) ScrollWindow(dx, dy, &a, nullptr);
    // PanPoint advances even when a direction is blocked, so a blocked stretch of movement is not
    // applied later.
    PanPoint = point;
}

void TChartWindow::ShowWatchReadout() {
    if (!Document.Current || !StatusBar) return;
    // The watch point is read against the bottom axis for x and the left axis for y.
    const double x = Document.Current->PageToValue(WatchPoint.x, BottomAxisNo);
    const double y = Document.Current->PageToValue(WatchPoint.y, LeftAxisNo);
    StatusBar->SetMessage(kv::Format(WatchReadoutFormat, x, y));
}

// ---- Release: the common entry. The branches are in chartrelease.cpp.

void TChartWindow::EvLButtonUp(UINT modKeys, const TPoint& point) {
    TWindow::EvLButtonUp(modKeys, point);
    const int tool = GetCurrentTool();
    // A polyline keeps the capture from click to click, so only other drags release it here.
    ButtonDown = 0;
    // A polyline keeps the capture from click to click.
    if (!PolylineActive) ReleaseCapture();
    if (DoubleClicked) {
        DoubleClickRelease();
        return;
    }
    TPoint lp = ToPage(*this, point);
    SetHitCursor(lp);
    // A release with no drag in progress only updates the cursor.
    if (!Dragging) return;
    // The same Shift rule as in the move handler is applied, so the release acts on the point the
    // feedback showed.
    lp = ShiftConstrained(*this, modKeys, tool, lp);
    // The drag ends here, before a branch may run a modal dialog.
    Dragging = 0;
    if (NodeHandlesShown) {
        ReleasePolylineDrag(lp);
    } else if (HandlesShown || TextFrameShown || LineHandlesShown) {
        ReleaseSelectionDrag(lp);
    } else {
        switch (tool) {
        case ToolSelect: ReleaseRubberBand(point, lp); break;
        case ToolDragWindow: ReleasePan(); break;
        case ToolTrimming: ReleaseTrimming(); break;
        case ToolLine:
        case ToolRectangle:
        case ToolRoundRect:
        case ToolEllipse:
        case ToolAxisCut: ReleaseNewFigure(modKeys, lp, tool); break;
        default: break;  // polyline clicks, the watch, the text tool, no tool
        }
    }
}

namespace chartmouse {

void FinishPolylineEntry(TChartWindow& w) {
    if (!w.PolylineActive) return;
    // The capture that the polyline's clicks kept since its first press is released here.
    w.ReleaseCapture();
    w.PolylineActive = 0;
    const TPoint o = Origin(w);
    TZukei& scratch = *w.ScratchZukei;
    TArrayAsVector<DoublePoint>& nodes = scratch.Nodes;
    if (w.WindowDC && w.Document.Current) {
        // The last rubber segment is erased before the outline call.
        if (!nodes.IsEmpty()) XorSegment(*w.WindowDC, NodePoint(o, nodes[nodes.UpperBound()]), w.DragPoint);
        // The pen is fetched before the outline is drawn and selected back afterwards.
        const TPen pen = w.WindowDC->GetPen();
        DrawPolylineOutline(w.Document.Current, *w.WindowDC, &scratch, PS_SOLID, 1);
        w.WindowDC->SelectObject(pen);
    }
    // One node makes no line: nothing is added.
    if (!w.Document.Current || nodes.GetItemsInContainer() < 2) return;
    // The figure's bounds are recomputed from its final nodes before it is appended.
    scratch.UpdateBounds();
    w.AppendFigure(scratch);
}

}  // namespace chartmouse
