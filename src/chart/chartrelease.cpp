// The branches of the left-button release: the dialog after a double click; the
// selection by a click (text, figure, data point, frame edge) or by a rubber band;
// moving and resizing the shown selection (frames, texts, figures, multiple
// selections, polylines and their nodes) with the repaint of the changed areas;
// the new figure of a figure tool; trimming axis ranges to a dragged rectangle;
// and the end of panning.

#include "chart/chartmouse.h"

#include "dialogs/autoscaledialog.h"
#include "platform/cformat.h"
#include "platform/cp932.h"
#include "platform/messagebox.h"
#include "platform/stringtable.h"
#include "platform/winmath.h"
#include "render/hittest.h"
#include "render/markup.h"
#include "render/output.h"
#include "render/syncaxes.h"
#include "render/zukeidraw.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

using namespace chartmouse;

namespace {

// The text a selection record names by the first of its lists, axis labels of
// axes 1 to 4 then free texts, that holds exactly one entry; null when none does
// or the number is stale.
TText* SingleSelectedText(BoxFrame& set) {
    const SelectedFlags& sel = set.Selected;
    const std::pair<const SelectedFlags::IndexList*, TIArrayAsVector<TText>*> lists[] = {
        {&sel.AxisTexts1, &set.BottomAxis.LabelTexts}, {&sel.AxisTexts2, &set.LeftAxis.LabelTexts},
        {&sel.AxisTexts3, &set.TopAxis.LabelTexts},    {&sel.AxisTexts4, &set.RightAxis.LabelTexts},
        {&sel.Texts, &set.TextList}};
    // Lists with two or more entries are skipped, not stopped at. With AxisTexts1 holding two
    // indices and Texts holding one, the free text is returned. With the bottom labels and the
    // free texts each holding one, the bottom label wins.
    for (const auto& [list, items] : lists)
        if (list->GetItemsInContainer() == 1) return items->At((*list)[list->LowerBound()]);
    return nullptr;
}

// Same rule as SingleSelectedText, for the figure list alone: exactly one selected index, or null.
TZukei* SingleSelectedFigure(BoxFrame& set) {
    const SelectedFlags::IndexList& list = set.Selected.Zukeis;
    if (list.GetItemsInContainer() != 1) return nullptr;
    return set.ZukeiList.At(list[list.LowerBound()]);
}

// The sum is formed in 64 bits, so it cannot overflow before Sat brings each coordinate back to an
// int.
TPoint Shifted(TPoint p, TPoint d) {
    return TPoint(Sat(std::int64_t(p.x) + d.x), Sat(std::int64_t(p.y) + d.y));
}

}  // namespace

// ---- After a double click.

void TChartWindow::DoubleClickRelease() {
    // The flag is cleared first, so the next release takes the ordinary branches, and the capture
    // is let go before any dialog opens.
    DoubleClicked = false;
    ReleaseCapture();
    // The checks run in a fixed order (figure or polyline nodes, text, axis, series), and only the
    // first flag found set opens its dialog.
    if (NodeHandlesShown || ZukeiSelected) {
        CmZukeiStyle();
    } else if (TextSelected) {
        CmTextEdit();
    } else if (AxisSelected) {
        // An axis number other than the four opens nothing.
        switch (SelectedAxis) {
        case BottomAxisNo: CmXAxis(); break;
        case LeftAxisNo: CmYAxis(); break;
        case TopAxisNo: CmTopAxis(); break;
        case RightAxisNo: CmRightAxis(); break;
        default: break;
        }
    } else if (PlotSelected) {
        CmPlotStyle();
    }
}

// ---- Selection by a click or a rubber band.

void TChartWindow::ReleaseRubberBand(const TPoint& point, TPoint lp) {
    if (!WindowDC) return;
    // The band is taken off the window before either branch.
    XorFrame(*WindowDC, DragRect);
    // A release inside PickRect counts as a click: what lies under lp is selected instead of what
    // the band encloses.
    if (PickRect.Contains(point)) {
        SelectAtPoint(lp);
        return;
    }
    TRect united;
    // The united box is shown as a multiple selection only when the band caught something;
    // otherwise no flag is set and no feedback drawn.
    if (SelectInRect(DragRect, united)) {
        MultiSelected = 1;
        TextFrameShown = 1;
        FeedbackRect = united;
        DrawRubberRect(*WindowDC, FeedbackRect);
        SetHitCursor(lp);
    }
}

// Tries texts, figures, data points and then frame edges, stopping at the first hit; returns 1
// when something was selected, else 0. So a text lying over a curve takes the click.
int TChartWindow::SelectAtPoint(TPoint lp) {
    if (!WindowDC || !Document.Current) return 0;
    TDC& dc = *WindowDC;
    TRect r;
    if (HitText(lp, r)) {
        TextFrameShown = 1;
        FeedbackRect = r;
        DrawRubberRect(dc, FeedbackRect);
        SetHitCursor(lp);
        TextSelected = 1;
        return 1;
    }
    if (HitFigure(lp, r)) {
        const TZukei* figure = SelectedFigure(*this);
        // The kind picks the feedback: a line shows its end handles, a polyline its node handles,
        // and any other kind (or none found, kind 0) the box handles.
        const int kind = figure ? figure->Kind : 0;
        FeedbackRect = r;
        if (kind == ZukeiLine) {
            LineHandlesShown = 1;
            DrawRubberLine(dc, FeedbackRect);
        } else if (kind == ZukeiPolyline) {
            NodeHandlesShown = 1;
            DrawFigureHandles(dc, figure);
        } else {
            HandlesShown = 1;
            DrawRectHandles(dc, FeedbackRect);
        }
        SetHitCursor(lp);
        ZukeiSelected = 1;
        return 1;
    }
    int series = 0, row = 0;
    double x = 0.0, y = 0.0;
    // HitPlot reports the series, the row and the hit's data coordinates; only a result of 1
    // counts as a hit.
    if (::HitPlot(Document.Current, lp, HandleSize, Settings.DataHitAlgorithm, &series, &x, &y,
                  &row) == 1) {
        PlotSelected = 1;
        SelectedPlot = series;
        SelectedRow = row;
        DataCursor.X = x;
        DataCursor.Y = y;
        Document.Current->DrawDataPointMark(dc, x, y, series);
        ShowPlotReadout();
        return 1;
    }
    int setNo = 0;
    if (HitFrameEdge(lp, r, setNo)) {
        // setNo indexes Document.AxisSets; a null entry ends the search with nothing selected.
        BoxFrame* set = Document.AxisSets.At(setNo);
        if (!set) return 0;
        HandlesShown = 1;
        FeedbackRect = r;
        DrawRectHandles(dc, FeedbackRect);
        SetHitCursor(lp);
        AxisSelected = 1;
        UnselectAll();
        set->Selected.State = 1;
        // The frame selection is drawn for the old current set and again for the new one after
        // Current changes, so the marks of both frames follow the switch.
        DrawFrameSelection(dc, Document.Current);
        Document.Current = set;
        Document.CurrentNo = setNo;
        DrawFrameSelection(dc, Document.Current);
        ShowCurrentAxisSet();
        return 1;
    }
    return 0;
}

void TChartWindow::ShowPlotReadout() {
    if (!Document.Current || !StatusBar) return;
    const TPlot* plot = Document.Current->PlotList.At(SelectedPlot);
    if (!plot) return;
    char name[MAX_PATH] = "";
    GetFileNameExt(plot->DataFileName, name);
    // At most 20 bytes, cut on a character boundary.
    const char* end = name;
    // Advances by whole characters with CharNextA and stops before the one that would pass byte
    // 20. With 19 one-byte characters then a two-byte one, end stays at byte 19.
    for (const char* next = end; *end && (next = CharNextA(end)) - name <= 20;) end = next;
    // Only that prefix is converted from CP932 for the status bar.
    const std::string shown = kv::Cp932ToUtf8Lossy(std::string_view(name, std::size_t(end - name)));
    // The row is shown one-based: SelectedRow 0 appears as 1.
    StatusBar->SetMessage(kv::Format(PlotReadoutFormat, shown.c_str(), SelectedPlot, SelectedRow + 1,
                                     DataCursor.X, DataCursor.Y));
}

// ---- Moving and resizing the shown selection.

void TChartWindow::ReleaseSelectionDrag(TPoint lp) {
    if (!WindowDC || !Document.Current) return;
    TDC& dc = *WindowDC;
    // drawShape draws the outline matching the shown feedback: box handles, text frame or line.
    auto drawShape = [&](const TRect& r) {
        if (HandlesShown) DrawRectHandles(dc, r);
        else if (TextFrameShown) DrawRubberRect(dc, r);
        else DrawRubberLine(dc, r);
    };
    // Drawn at DragRect to remove the drag feedback last drawn there, before the final box is
    // drawn at r.
    drawShape(DragRect);

    const TRect r0 = DragStartRect;
    const TPoint s = SnapToGrid(lp);
    // A move goes through MovedBox with the raw point; a resize uses the grid-snapped point for
    // the grabbed handle.
    const TRect r = DragHit == HitInside ? MovedBox(*this, r0, lp) : ResizedBox(r0, DragHit, s);
    drawShape(r);
    FeedbackRect = r;

    bool unchanged = false;
    // Each handle is compared with Anchor only along the axes it moves. A side handle ignores the
    // other coordinate, so dragging the left handle straight up applies nothing.
    switch (DragHit) {
    case HitTopLeft:
    case HitTopRight:
    case HitBottomRight:
    case HitBottomLeft: unchanged = Anchor == s; break;
    case HitInside: unchanged = r == r0; break;
    case HitLeft:
    case HitRight: unchanged = Anchor.x == s.x; break;
    case HitTop:
    case HitBottom: unchanged = Anchor.y == s.y; break;
    default: unchanged = true; break;  // no handle of the shape: nothing to apply
    }
    if (unchanged) return;

    // d is the shift of the box's top-left corner: with r0.left 100 and r.left 160, d.x is 60.
    const TPoint d(Sat(std::int64_t(r.left) - r0.left), Sat(std::int64_t(r.top) - r0.top));
    if (AxisSelected) {
        // The frame takes the normalized box, so a frame dragged inside-out still gets positive
        // lengths: left 500, right 200 gives origin 200 and length 300.
        const TRect n = r.Normalized();
        ::Frame& frame = Document.Current->Frame;
        frame.OriginX = n.left;
        frame.OriginY = n.top;
        frame.FrameLengthX = double(std::int64_t(n.right) - n.left);
        frame.FrameLengthY = double(std::int64_t(n.bottom) - n.top);
        // Labels are made again for the new frame size, and the whole window is repainted.
        UpdateAxisLabels(Document.Current);
        Document.Modified = 1;
        Invalidate(true);
        return;
    }
    int applied = 0;
    // Each axis set contributes at most its one singly-selected text, shifted by d.
    if (TextSelected) {
        for (BoxFrame* set : Document.AxisSets)
            if (TText* text = SingleSelectedText(*set)) {
                text->Position = Shifted(text->Position, d);
                ++applied;
            }
    } else if (ZukeiSelected) {
        for (BoxFrame* set : Document.AxisSets) {
            TZukei* figure = SingleSelectedFigure(*set);
            // Only the two-node kinds are boxes; a polyline is edited by its nodes.
            if (!figure || !IsTwoNodeZukei(figure->Kind)) continue;
            // Figure nodes are stored relative to the set's frame origin taken as an int, so the
            // box corners are turned back into node coordinates by subtracting it.
            const double ox = TruncToIntSaturated(set->Frame.OriginX);
            const double oy = TruncToIntSaturated(set->Frame.OriginY);
            // A damaged figure with a node too few or too many gets exactly two.
            figure->Nodes.Flush();
            // Top-left corner first, bottom-right second; r is used as it is, not normalized.
            figure->Nodes.Add(DoublePoint{r.left - ox, r.top - oy});
            figure->Nodes.Add(DoublePoint{r.right - ox, r.bottom - oy});
            figure->UpdateBounds();
            ++applied;
        }
    } else if (MultiSelected) {
        // Here every index of every list moves, not only single ones, and figures of any kind,
        // polylines included, are shifted node by node.
        for (BoxFrame* set : Document.AxisSets) {
            SelectedFlags& sel = set->Selected;
            const std::pair<SelectedFlags::IndexList*, TIArrayAsVector<TText>*> lists[] = {
                {&sel.AxisTexts1, &set->BottomAxis.LabelTexts},
                {&sel.AxisTexts2, &set->LeftAxis.LabelTexts},
                {&sel.AxisTexts3, &set->TopAxis.LabelTexts},
                {&sel.AxisTexts4, &set->RightAxis.LabelTexts},
                {&sel.Texts, &set->TextList}};
            for (const auto& [list, items] : lists)
                for (int i = list->LowerBound(); i <= list->UpperBound(); ++i)
                    if (TText* text = items->At((*list)[i])) {
                        text->Position = Shifted(text->Position, d);
                        ++applied;
                    }
            for (int i = sel.Zukeis.LowerBound(); i <= sel.Zukeis.UpperBound(); ++i) {
                TZukei* figure = set->ZukeiList.At(sel.Zukeis[i]);
                if (!figure) continue;
                for (int k = figure->Nodes.LowerBound(); k <= figure->Nodes.UpperBound(); ++k) {
                    figure->Nodes[k].X += d.x;
                    figure->Nodes[k].Y += d.y;
                }
                figure->UpdateBounds();
                ++applied;
            }
        }
    }
    // applied counts each text and figure actually moved.
    if (!applied) {
        // The selection names nothing that still exists (its objects went without
        // the selection being dropped): nothing to move, so the selection goes.
        ClearFeedback();
        return;
    }
    // The old box is repainted to clear where the objects stood, the new one to show them.
    InvalidatePageRect(r0);
    InvalidatePageRect(FeedbackRect);
    Document.Modified = 1;
    // UpdateWindow paints the invalidated areas now rather than at the next paint.
    UpdateWindow();
}

void TChartWindow::ReleasePolylineDrag(TPoint lp) {
    if (!WindowDC || !Document.Current) return;
    TZukei* figure = SelectedFigure(*this);
    TDC& dc = *WindowDC;
    // box covers the corner handles through HitInside and the four side handles; this rests on the
    // order of the hit codes. Codes from HitNode on name a node.
    const bool box = (DragHit >= HitTopLeft && DragHit <= HitInside) || (DragHit >= HitLeft && DragHit <= HitBottom);
    if (!figure) {
        // The figure went without the selection being dropped: drop it now.
        if (box) DrawRectHandles(dc, DragRect);
        ClearFeedback();
        return;
    }
    // Takes down the feedback of the drag: the box handles, or the dotted polyline outline for a
    // node drag.
    if (box) DrawRectHandles(dc, DragRect);
    else if (DragHit >= HitNode) DrawPolylineOutline(Document.Current, dc, figure, PS_DOT, 0);

    const TRect r0 = DragStartRect;
    const TPoint o = Origin(*this);
    const TPoint q = SnapToGrid(lp);
    TArrayAsVector<DoublePoint>& nodes = figure->Nodes;
    bool changed = true;
    if (box && DragHit != HitInside) {
        // Scaling about the side opposite the grabbed one.
        const bool scaleX = DragHit != HitTop && DragHit != HitBottom && r0.right != r0.left;
        const bool scaleY = DragHit != HitLeft && DragHit != HitRight && r0.bottom != r0.top;
        const bool grabLeft = DragHit == HitTopLeft || DragHit == HitBottomLeft || DragHit == HitLeft;
        const bool grabTop = DragHit == HitTopLeft || DragHit == HitTopRight || DragHit == HitTop;
        const double fx = grabLeft ? r0.right : r0.left, mx = grabLeft ? r0.left : r0.right;
        const double fy = grabTop ? r0.bottom : r0.top, my = grabTop ? r0.top : r0.bottom;
        for (int k = nodes.LowerBound(); k <= nodes.UpperBound(); ++k) {
            // Example: r0.left 100, r0.right 300, the right side dragged to q.x 500. Then fx is
            // 100, mx 300 and the factor 400/200 = 2, so a node at page x 200 goes to 300. The
            // node is offset by o before scaling and back after.
            if (scaleX) nodes[k].X = ((nodes[k].X + o.x) - fx) * ((q.x - fx) / (mx - fx)) + fx - o.x;
            if (scaleY) nodes[k].Y = ((nodes[k].Y + o.y) - fy) * ((q.y - fy) / (my - fy)) + fy - o.y;
        }
    } else if (DragHit == HitInside) {
        const TRect r = MovedBox(*this, r0, lp);
        const double dx = double(std::int64_t(r.left) - r0.left);
        const double dy = double(std::int64_t(r.top) - r0.top);
        for (int k = nodes.LowerBound(); k <= nodes.UpperBound(); ++k) {
            nodes[k].X += dx;
            nodes[k].Y += dy;
        }
    } else if (DragHit >= HitNode && DragHit - HitNode < nodes.GetItemsInContainer()) {
        NodeIndex = DragHit - HitNode;
        // The dragged node takes the snapped point relative to the current set's frame origin.
        nodes[nodes.LowerBound() + NodeIndex] = DoublePoint{q.x - Document.Current->Frame.OriginX,
                                                            q.y - Document.Current->Frame.OriginY};
    } else {
        changed = false;
    }
    // The bounds are recomputed only when a node moved, but the areas are repainted and the
    // document marked either way.
    if (changed) figure->UpdateBounds();
    InvalidatePageRect(r0);
    // GetFigureRect is read after UpdateBounds, so the new area of the figure is repainted.
    InvalidatePageRect(GetFigureRect(Document.Current, figure));
    Document.Modified = 1;
    UpdateWindow();
}

// ---- The end of panning, trimming and new figures.

void TChartWindow::ReleasePan() {
    // Paint skips the graph while Scrolling is set; clearing it and invalidating brings back the
    // full picture.
    Scrolling = 0;
    Invalidate(true);
}

void TChartWindow::ReleaseTrimming() {
    int result;
    {
        TTrimmingdialog dialog(this);
        // The dialog is closed and destroyed before Document.Current is checked and the axes are
        // touched.
        result = dialog.Execute();
    }
    if (!Document.Current) return;
    if (result != IDOK) {
        // On cancel the dragged rectangle is taken off the window and no range changes.
        if (WindowDC) XorFrame(*WindowDC, DragRect);
        return;
    }
    const TRect n = DragRect.Normalized();
    // A rectangle without width or height trims nothing, but the graph is
    // marked and repainted as after any trimming.
    if (n.left != n.right && n.top != n.bottom) {
        struct Side {
            int entry;
            AxisUnit* axis;
            int axisNo;
            int first, second;  // page coordinates of lo and hi on a normal axis
        };
        // first and second are the page coordinates at the low and high ends. The vertical axes
        // take n.bottom first because page y grows downward, as the shadow drawn below the sheet
        // at larger y shows.
        const Side sides[] = {
            {TrimmingSide::Bottom, &Document.Current->BottomAxis, BottomAxisNo, n.left, n.right},
            {TrimmingSide::Left, &Document.Current->LeftAxis, LeftAxisNo, n.bottom, n.top},
            {TrimmingSide::Top, &Document.Current->TopAxis, TopAxisNo, n.left, n.right},
            {TrimmingSide::Right, &Document.Current->RightAxis, RightAxisNo, n.bottom, n.top},
        };
        for (const Side& side : sides) {
            if (!TrimmingSides[side.entry]) continue;
            AxisUnit& axis = *side.axis;
            // A reversed axis swaps which page coordinate gives lo and which gives hi.
            const bool reversed = axis.ScaleInv != 0;
            const double lo =
                Document.Current->PageToValue(reversed ? side.second : side.first, side.axisNo);
            const double hi =
                Document.Current->PageToValue(reversed ? side.first : side.second, side.axisNo);
            // A DBL_MAX from PageToValue marks a coordinate it could not convert, and that side
            // keeps its range.
            if (lo == DBL_MAX || hi == DBL_MAX) continue;
            const double oldStart = axis.RangeStart, oldEnd = axis.RangeEnd, oldInc = axis.RangeInc;
            axis.RangeStart = lo;
            axis.RangeEnd = hi;
            axis.AutoScale(lo, hi, 0, Settings.AutoScaleMargin);
            // The autoscale leaves the increment alone for a range it cannot show
            // (equal ends after rounding, an end beyond the doubles); the axis then
            // keeps its old range rather than one the drawing cannot handle.
            const double span = axis.RangeEnd - axis.RangeStart;
            // On scalings 0, 3 and 4, more than 100 ticks also restores the old range: a span of
            // 10 with an increment of 0.05 gives 200.
            const bool linearTicks = axis.Scaling == 0 || axis.Scaling == 3 || axis.Scaling == 4;
            if (!std::isfinite(axis.RangeStart) || !std::isfinite(axis.RangeEnd) || !(span > 0.0) ||
                !std::isfinite(axis.RangeInc) || !(axis.RangeInc > 0.0) ||
                (linearTicks && span / axis.RangeInc > 100.0)) {
                axis.RangeStart = oldStart;
                axis.RangeEnd = oldEnd;
                axis.RangeInc = oldInc;
            }
        }
        ::SyncAxes(&Document.Current->Frame, &Document.Current->LeftAxis,
                   &Document.Current->RightAxis, &Document.Current->TopAxis,
                   &Document.Current->BottomAxis);
        // Once all chosen sides are set, the four axes are synced and the labels made once for the
        // set.
        UpdateAxisLabels(Document.Current);
    }
    // The document is marked and repainted even when no side was trimmed.
    Document.Modified = 1;
    Invalidate(true);
}

void TChartWindow::ReleaseNewFigure(UINT modKeys, TPoint lp, int tool) {
    // The scratch figure needs at least two nodes; its second node is overwritten with the release
    // point.
    if (!WindowDC || !Document.Current || ScratchZukei->Nodes.GetItemsInContainer() < 2) return;
    const TPoint o = Origin(*this);
    // Ctrl constrains the point before it is snapped to the grid.
    if (modKeys & MK_CONTROL) lp = CtrlConstrained(*this, lp);
    lp = SnapToGrid(lp);
    // The rubber figure is taken off the window before its end node moves.
    XorNewFigure(*this, *WindowDC);

    DoublePoint& end = ScratchZukei->Nodes[ScratchZukei->Nodes.LowerBound() + 1];
    // Node coordinates are relative to Origin: a release at x 1500 with origin x 1000 gives X 500.
    end.X = double(std::int64_t(lp.x) - o.x);
    end.Y = double(std::int64_t(lp.y) - o.y);
    ScratchZukei->UpdateBounds();
    // A click without a move still gives these a box that shows and can be hit.
    if (tool == ToolRoundRect || tool == ToolEllipse) {
        TRect& b = ScratchZukei->Bounds;
        if (b.left == b.right) b.right = Sat(std::int64_t(b.right) + HandleSize);
        if (b.top == b.bottom) b.bottom = Sat(std::int64_t(b.bottom) + HandleSize);
    }
    // The tool returns to selection after each new figure.
    if (ToolBar) ToolBar->SetButtonDown(ToolSelect);
    SetToolCursor();
    AppendFigure(*ScratchZukei);
}

// Copies source into a new figure that the current set's list takes. When allocation fails or the
// list refuses it, the user is told and null is returned; otherwise the returned pointer is the
// list's figure.
TZukei* TChartWindow::AppendFigure(const TZukei& source) {
    if (!Document.Current) return nullptr;
    TZukei* figure = nullptr;
    try {
        auto made = std::make_unique<TZukei>();
        *made = source;
        // The raw pointer is taken before Add, which is handed the owning pointer.
        figure = made.get();
        if (!Document.Current->ZukeiList.Add(made)) figure = nullptr;
    } catch (const std::bad_alloc&) {
        figure = nullptr;
    }
    if (!figure) {
        kv::MessageBox(static_cast<QWidget*>(this), kv::LoadString(17), nullptr, MB_OK | MB_ICONSTOP);
        return nullptr;
    }
    // Only the new figure's area is repainted.
    InvalidatePageRect(GetFigureRect(Document.Current, figure));
    Document.Modified = 1;
    UpdateWindow();
    return figure;
}
