/*
 * Compares, row by row, which unit cells a polygon covers under even-odd filling with which cells
 * a set of part polygons covers. CompareFill finds the polygon's bounding box and samples up to
 * maxRows rows spread over its height. For each row, RowCrossings gives each ring's sorted edge
 * crossings, and MarkInside turns them into per-column counts. RingEdges files the polygon's edges
 * by 64-unit column bands, so that a mismatch whose cell centre lies within half a unit of an edge
 * is not counted.
 */
#include "support/helpers/fill_cover.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kvtest {

namespace {

// Where row y + 1/2 crosses a ring's edges, sorted: inside from the first to the
// second, the third to the fourth, ...
std::vector<double> RowCrossings(const std::vector<TPoint>& ring, int y) {
    std::vector<double> xs;
    // Sampling at y + 0.5 keeps the row off integer vertex heights. A horizontal edge is therefore
    // never crossed, and a vertex is counted once.
    const double row = y + 0.5;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const TPoint a = ring[i], b = ring[(i + 1) % ring.size()];
        // An edge counts only when its ends lie on opposite sides of the row, so b.y - a.y is
        // never zero in the division.
        if ((a.y < row) != (b.y < row)) xs.push_back(a.x + (row - a.y) * double(b.x - a.x) / double(b.y - a.y));
    }
    std::sort(xs.begin(), xs.end());
    return xs;
}

// Counts in the columns x0, x0 + 1, ... of a row whose centres x + 1/2 lie inside.
void MarkInside(const std::vector<double>& xs, int x0, std::vector<int>& row) {
    for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
        // A column counts when its centre x + 0.5 is at or past the entry crossing, and ceil(xs -
        // 0.5) is the first such x. For example, a crossing at 3.2 gives ceil(2.7) = 3, whose
        // centre is 3.5.
        const long long from = std::max<long long>(x0, std::llround(std::ceil(xs[k] - 0.5)));
        // This is the first column whose centre is not before the exit crossing. An exit at 7.5
        // gives 7, so with the entry above, columns 3 to 6 are counted.
        const long long to =
            std::min<long long>(x0 + (long long)row.size(), std::llround(std::ceil(xs[k + 1] - 0.5)));
        for (long long x = from; x < to; ++x) ++row[std::size_t(x - x0)];
    }
}

// The edges of a ring by the columns of 64 units they pass, to tell whether a
// point lies near one.
class RingEdges {
public:
    explicit RingEdges(const std::vector<TPoint>& ring) : ring_(ring) {
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const TPoint a = ring[i], b = ring[(i + 1) % ring.size()];
            // Each edge is filed under every column its x range spans, widened by one unit on each
            // side. Because x >> 6 floors, -1 falls in column -1.
            for (int c = Column(std::min(a.x, b.x) - 1); c <= Column(std::max(a.x, b.x) + 1); ++c)
                columns_[c].push_back(i);
        }
    }
    bool Near(double x, double y, double d) const {
        // Only the column of x is searched. The one-unit padding makes this enough for any
        // distance d up to 1.
        const auto it = columns_.find(Column(int(std::floor(x))));
        if (it == columns_.end()) return false;
        for (const std::size_t i : it->second) {
            const TPoint a = ring_[i], b = ring_[(i + 1) % ring_.size()];
            const double dx = b.x - a.x, dy = b.y - a.y, len = dx * dx + dy * dy;
            // Projects the point onto the segment, clamped to its ends. A zero-length edge from a
            // repeated vertex falls back to its start point.
            const double t = len > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len, 0.0, 1.0) : 0.0;
            const double ex = a.x + t * dx - x, ey = a.y + t * dy - y;
            if (ex * ex + ey * ey <= d * d) return true;
        }
        return false;
    }

private:
    static int Column(int x) { return x >> 6; }
    // Held by reference, so the ring must outlive the RingEdges object.
    const std::vector<TPoint>& ring_;
    std::map<int, std::vector<std::size_t>> columns_;
};

}  // namespace

FillCover CompareFill(const std::vector<TPoint>& polygon, const std::vector<std::vector<TPoint>>& parts,
                      int maxRows) {
    FillCover cover;
    if (polygon.empty()) return cover;
    TRect box(polygon[0], polygon[0]);
    for (const TPoint& p : polygon)
        box = TRect(std::min(box.left, p.x), std::min(box.top, p.y), std::max(box.right, p.x),
                    std::max(box.bottom, p.y));
    const RingEdges edges(polygon);
    // Always at least one row, even for a flat polygon. A height of 1000 with maxRows 97 gives 97
    // rows.
    const int rows = std::max(1, std::min(box.bottom - box.top, maxRows));
    for (int k = 0; k < rows; ++k) {
        // Computed in 64-bit to avoid overflow. With height 1000 and 97 rows, k = 1 gives 10 and k
        // = 96 gives 989, so the bottom edge itself is never sampled.
        const int y = box.top + int((long long)(box.bottom - box.top) * k / rows);
        std::vector<int> want(std::size_t(box.right - box.left + 1)), got(want.size());
        MarkInside(RowCrossings(polygon, y), box.left, want);
        for (const auto& part : parts) MarkInside(RowCrossings(part, y), box.left, got);
        for (std::size_t i = 0; i < want.size(); ++i) {
            cover.inside += want[i];
            // Where parts overlap, got exceeds 1. The comparison below clamps it to 1, so an
            // overlap shows up only in twice.
            cover.twice += got[i] > 1;
            if (want[i] != std::min(got[i], 1) && !edges.Near(box.left + double(i) + 0.5, y + 0.5, 0.5))
                ++cover.wrong;
        }
    }
    return cover;
}

}  // namespace kvtest
