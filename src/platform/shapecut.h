#pragma once
// Cutting shapes at a rectangle, for a device whose coordinates cannot hold the
// whole drawing (the metafile recorder): lines and polylines cut where they cross
// it, rings (the outlines of filled polygons) cut to what they cover inside it by
// either fill rule (Sutherland-Hodgman, one side at a time), a ring too long for
// one record split along a line across it, and the outlines of ellipses and
// rounded rectangles as points, fine only where they come near the rectangle.
//
// The rectangle is closed: its edges are inside. An end of a line inside keeps
// its own coordinates; where a shape crosses an edge the point is rounded to the
// nearest unit. The arithmetic is in doubles, so a shape may span the whole int
// range.

#include "geometry.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace kv::cut {

// v rounded to the nearest int, held within the int range.
int RoundToInt(double v);

// The box of n > 0 points (its edges are points of theirs).
TRect BoundsOf(const TPoint* pts, std::size_t n);

// The part of the line from a to b inside k, where it has length (a line of one
// point inside is that point); none where it misses k or only touches it.
std::optional<std::pair<TPoint, TPoint>> CutSegment(const TPoint& a, const TPoint& b, const TRect& k);

// The runs of the polyline pts that lie inside k, each a polyline of its own.
std::vector<std::vector<TPoint>> CutRuns(const TPoint* pts, std::size_t n, const TRect& k);

// The ring pts cut at k: what it covers inside k, by either fill rule, with the
// edges of k where it crosses them. Empty where it covers nothing there.
std::vector<TPoint> CutRingTo(const TPoint* pts, std::size_t n, const TRect& k);

// A ring of points, none the same as the one before it, cut by the line x = at
// (vertical) or y = at: the part on its low side (coordinates <= at) or its high
// side (>= at). Filled by either rule it covers what the ring covers on that side.
void CutRing(const std::vector<TPoint>& ring, bool vertical, int at, bool low, std::vector<TPoint>& out);

// A line across a ring too long for one record, for CutRing: its two parts.
struct RingCut {
    bool vertical = true;
    int low = 0;   // the low part: coordinates <= low
    int high = 0;  // the high part: coordinates >= high
    // The number of points CutRing gives each part at most: the ring's points
    // on that side and one for each edge the line crosses.
    std::size_t lowSize = 0;
    std::size_t highSize = 0;
    std::size_t Larger() const { return std::max(lowSize, highSize); }
};

// A cut at the median of the ring's points across x (an area's run) or, where
// that leaves a part much larger than half, whichever of x and y leaves the
// larger part smaller; the parts overlap by twice `overlap` where that still
// leaves them shorter. None where no cut leaves both parts an eighth shorter
// than the ring: a ring that crosses itself throughout.
std::optional<RingCut> ChooseCut(const std::vector<TPoint>& ring, int overlap);

// Takes from a ring the points that repeat the one before and those inside each
// run along one vertical or horizontal line: a path there and back along a line
// encloses nothing, so the ring fills what it filled, by either rule. A dense
// area, many points to a unit of x, keeps two a unit.
void DropRunInsides(std::vector<TPoint>& ring);

// The outline of the ellipse inscribed in box (as the page view draws it), or of
// the rectangle box with corners of an ellipse cw by ch, as points (y downward):
// chords that stray less than a quarter unit from the curve wherever they come
// near k, and elsewhere as long as that leaves them.
std::vector<TPoint> EllipseOutline(const TRect& box, const TRect& k);
std::vector<TPoint> RoundRectOutline(const TRect& box, int cw, int ch, const TRect& k);

}  // namespace kv::cut
