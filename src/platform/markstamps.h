#pragma once
// Stamps of small shapes for the QPainter backend of TDC (private to it, see
// dcpainter.cpp): the pixels that a marker's fill and outline cover, worked out
// once by drawing the shape and copied wherever the same shape recurs. A series
// draws thousands of markers of a few shapes, and every repaint draws them all
// again; copying a few runs of pixels costs a fraction of rasterising each
// polygon or ellipse anew. So the stamps are kept from one drawing to the next,
// up to a bound, and per thread: a context drawing on another thread (an image
// may be drawn on any) shares nothing and needs no lock.
// kv::ReleaseDrawingStamps gives them back. A stamp is made by the drawing
// itself, so a stamped shape has exactly the pixels that drawing it gives.
//
// Two levels: the stamp of one shape, spans of its fill and of its outline that
// the painter writes with any raster operation; and the whole stamp of a mark of
// TDC::Marks, its parts one over the other in their colours, copied a row at a
// time in plain copying.

#include "platform/dc.h"

#include <QRect>

#include <utility>
#include <vector>

class QColor;

namespace kv::detail {

// The pixels x0..x1 of row y.
struct StampSpan {
    int y, x0, x1;
};

// The pixels that a shape's fill and its outline cover, relative to the
// top-left corner of its points' box.
struct ShapeStamp {
    std::vector<StampSpan> fill, outline;
};

// The shapes that have stamps.
enum StampKind : int {
    kStampPolygon = 0,      // the polygon through the points
    kStampEllipse = 1,      // the ellipse in the rectangle of points 0 and 1
    kStampStrokes = 2,      // the strokes of TDC::Strokes; no fill
    kStampEllipseFill = 3,  // the fill of the ellipse alone
};

// What the stamps ask of the painter they stand in for.
class StampPainter {
public:
    // Strokes the wide outline of the ellipse in box (device pixels) with the
    // pen of dc but in colour, on painter, as the painter's own ellipse does
    // where it stands.
    virtual void StrokeEllipseOutline(QPainter& painter, const TDC& dc, const TRect& box,
                                      const QColor& colour) const = 0;
    // Mark k of marks through its parts' own calls: a mark without a stamp.
    virtual void DrawMarkParts(const TDC& dc, const TDCMarks& marks, int k) = 0;

protected:
    ~StampPainter() = default;
};

// The whole stamp of a mark (markstamps.cpp).
struct MarkStamp;

// A stamp kept with its key (the store's entry).
using StampEntry = std::pair<const std::vector<int>, ShapeStamp>;

// The stamps of one painter on a 32-bit image whose pixels it writes directly,
// where every solid pen draws by the painter's exact line rules.
class ShapeStamps {
public:
    // info and the resolutions are those of the painter's device.
    ShapeStamps(StampPainter& painter, const TDeviceInfo& info, int dpiX, int dpiY);

    // The stamp of the shape of kind through pts[0..n-1] (strokes: groups of
    // counts[g] points) with the pen and brush of dc, made when new, and the
    // device point its spans are relative to; null when the shape or the pen
    // and brush do not allow one.
    const ShapeStamp* Find(const TDC& dc, StampKind kind, const TPoint* pts, int n,
                           const int* counts, int groups, TPoint& origin);
    // The marks of marks in plain copying into the image at bits (stride bytes
    // a row), within windows (the device's rectangles that are drawn): each
    // whole from its stamp, or through the painter where it has none.
    void Put(const TDC& dc, const TDCMarks& marks, uchar* bits, qsizetype stride, const std::vector<QRect>& windows);

private:
    // The whole stamp of mark k of marks, made when new; null when one of its
    // parts has no stamp.
    const MarkStamp* FindMark(const TDC& dc, const TDCMarks& marks, int k);

    StampPainter& painter_;
    // The device of the scratch images that stamps are drawn on.
    TDeviceInfo scratch_;
    // The stamp used last (markers of a series mostly repeat it), while the
    // store's generation is the one it was found in.
    StampEntry* last_ = nullptr;
    unsigned lastGeneration_ = 0;
    std::vector<int> key_;
};

// Gives back the stamps of this thread.
void ReleaseStamps();

}  // namespace kv::detail
