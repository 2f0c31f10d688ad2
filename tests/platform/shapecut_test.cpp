// Cutting shapes at a rectangle: segments and polylines, rings by both fill rules
// (checked point by point against the ring itself), long rings split in two,
// the points that fill nothing taken out, and the outlines of curves, fine only
// near the rectangle.

#include "platform/shapecut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

using namespace kv::cut;

namespace {

using Segment = std::optional<std::pair<TPoint, TPoint>>;

// The part of a line inside the rectangle: ends inside kept exactly, crossings
// rounded to the unit on the line's own course, the edges inside.
TEST(CutSegment, EndsInsideKeptCrossingsOnTheLine) {
    const TRect k16(INT16_MIN, INT16_MIN, INT16_MAX, INT16_MAX), k(0, 0, 100, 100);
    struct Case {
        const char* what;
        TPoint a, b;
        TRect k;
        Segment cut;
    };
    const Case cases[] = {
        {"inside", {1, 2}, {99, 98}, k, std::pair{TPoint(1, 2), TPoint(99, 98)}},
        {"across a corner of the 16-bit range", {40000, -40000}, {-70000, 32767}, k16,
         std::pair{TPoint(29068, -32768), TPoint(-32768, 8137)}},
        {"out of one end", {50, 50}, {250, 150}, k, std::pair{TPoint(50, 50), TPoint(100, 75)}},
        {"along an edge", {-50, 0}, {200, 0}, k, std::pair{TPoint(0, 0), TPoint(100, 0)}},
        {"from one end of the int range to the other", {INT_MIN, 50}, {INT_MAX, 50}, k,
         std::pair{TPoint(0, 50), TPoint(100, 50)}},
        {"a point inside", {7, 7}, {7, 7}, k, std::pair{TPoint(7, 7), TPoint(7, 7)}},
        {"only touching a corner", {-10, 10}, {10, -10}, k, std::nullopt},
        {"beside it", {101, -5}, {101, 500}, k, std::nullopt},
        {"a point outside", {-1, 5}, {-1, 5}, k, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CutSegment(c.a, c.b, c.k), c.cut);
        // The other way along: the same part, turned.
        const Segment back = CutSegment(c.b, c.a, c.k);
        EXPECT_EQ(back ? Segment(std::pair{back->second, back->first}) : std::nullopt, c.cut);
    }
}

// A polyline's runs inside: each point of the polyline inside stays where it is,
// a run goes on while the polyline does not leave.
TEST(CutRuns, EachRunInsideAPolylineOfItsOwn) {
    const TRect k(0, 0, 100, 100);
    using Runs = std::vector<std::vector<TPoint>>;
    struct Case {
        const char* what;
        std::vector<TPoint> polyline;
        Runs runs;
    };
    const Case cases[] = {
        {"inside: one run", {{0, 0}, {50, 50}, {100, 0}}, {{{0, 0}, {50, 50}, {100, 0}}}},
        {"out and back in", {{10, 10}, {300, 10}, {300, 90}, {10, 90}},
         {{{10, 10}, {100, 10}}, {{100, 90}, {10, 90}}}},
        {"out and back in at the point it left", {{50, 50}, {150, 50}, {50, 50}, {50, 60}},
         {{{50, 50}, {100, 50}}, {{100, 50}, {50, 50}, {50, 60}}}},
        {"across, never stopping inside", {{-50, 50}, {150, 50}, {150, 60}, {-50, 60}},
         {{{0, 50}, {100, 50}}, {{100, 60}, {0, 60}}}},
        {"all outside", {{-50, -50}, {-50, 500}, {-10, 500}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CutRuns(c.polyline.data(), c.polyline.size(), k), c.runs);
    }
}

// Whether (x, y) lies inside the ring by the alternate rule (odd crossings) or
// the winding rule (a winding number other than 0).
bool InsideRing(const std::vector<TPoint>& ring, double x, double y, bool winding) {
    int crossings = 0, turns = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const TPoint a = ring[i], b = ring[(i + 1) % ring.size()];
        if ((a.y <= y) == (b.y <= y)) continue;
        const double at = a.x + (y - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y);
        if (at > x) {
            ++crossings;
            turns += b.y > a.y ? 1 : -1;
        }
    }
    return winding ? turns != 0 : crossings % 2 == 1;
}

// How far (x, y) lies from the ring's nearest edge.
double FromEdges(const std::vector<TPoint>& ring, double x, double y) {
    double best = INFINITY;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const double ax = ring[i].x, ay = ring[i].y;
        const double bx = ring[(i + 1) % ring.size()].x, by = ring[(i + 1) % ring.size()].y;
        const double dx = bx - ax, dy = by - ay, len = dx * dx + dy * dy;
        const double t = len > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / len, 0.0, 1.0) : 0.0;
        best = std::min(best, std::hypot(x - ax - t * dx, y - ay - t * dy));
    }
    return best;
}

// A ring cut at the rectangle fills, by either rule, what the ring fills there
// (away from the ring's edges, where a crossing rounded to the unit may fall on
// either side), and nothing outside it.
TEST(CutRingTo, FillsWhatTheRingFillsInsideByEitherRule) {
    const TRect k(0, 0, 600, 600);
    struct Case {
        const char* what;
        std::vector<TPoint> ring;
        bool empty;
    };
    const Case cases[] = {
        {"a comb whose teeth cross the right edge",
         {{100, 50}, {900, 50}, {900, 150}, {300, 150}, {300, 250}, {900, 250}, {900, 350}, {300, 350},
          {300, 450}, {950, 480}, {950, 550}, {100, 550}},
         false},
        {"a star crossing itself, over a corner", {{300, 700}, {480, 150}, {660, 700}, {190, 360}, {770, 360}}, false},
        {"a ring going twice around, which the rules fill apart",
         {{100, 100}, {700, 100}, {700, 500}, {100, 500}, {150, 150}, {650, 150}, {650, 450}, {150, 450}},
         false},
        {"a triangle across the whole int range", {{INT_MIN, INT_MIN}, {INT_MAX, 300}, {INT_MIN, INT_MAX}}, false},
        {"around the rectangle", {{-100, -100}, {700, -100}, {700, 700}, {-100, 700}}, false},
        {"beside it", {{700, 0}, {900, 0}, {800, 600}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<TPoint> cut = CutRingTo(c.ring.data(), c.ring.size(), k);
        EXPECT_EQ(cut.empty(), c.empty);
        if (cut.empty()) continue;
        for (const TPoint& p : cut) {
            EXPECT_TRUE(p.x >= k.left && p.x <= k.right && p.y >= k.top && p.y <= k.bottom) << p.x << "," << p.y;
        }
        int wrong = 0, inside = 0;
        for (const bool winding : {false, true}) {
            for (double y = k.top - 40.5; y < k.bottom + 40; y += 7) {
                for (double x = k.left - 40.5; x < k.right + 40; x += 7) {
                    const bool inK = x > k.left && x < k.right && y > k.top && y < k.bottom;
                    const bool want = inK && InsideRing(c.ring, x, y, winding);
                    inside += want;
                    if (InsideRing(cut, x, y, winding) != want && FromEdges(c.ring, x, y) > 1.0) ++wrong;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "of " << inside << " points inside";
        EXPECT_GT(inside, 0);
    }
}

// Points taken out of a ring: those repeating the one before, and those inside
// runs along one vertical or horizontal line; the ends of each run stay.
TEST(DropRunInsides, RunsAlongALineKeepTheirEnds) {
    struct Case {
        const char* what;
        std::vector<TPoint> ring, kept;
    };
    const Case cases[] = {
        {"a vertical run back and forth", {{0, 0}, {0, 5}, {0, 3}, {0, 9}, {4, 9}, {4, 0}},
         {{0, 0}, {0, 9}, {4, 9}, {4, 0}}},
        {"a horizontal run", {{0, 0}, {3, 0}, {1, 0}, {6, 0}, {6, 4}}, {{0, 0}, {6, 0}, {6, 4}}},
        {"repeated points", {{1, 1}, {1, 1}, {2, 5}, {2, 5}, {7, 3}}, {{1, 1}, {2, 5}, {7, 3}}},
        {"a dense area: two points a unit", {{0, 4}, {0, 9}, {0, 2}, {1, 8}, {1, 3}, {1, 7}, {2, 5}},
         {{0, 4}, {0, 2}, {1, 8}, {1, 7}, {2, 5}}},
        {"nothing to take", {{0, 0}, {5, 1}, {2, 7}}, {{0, 0}, {5, 1}, {2, 7}}},
    };
    for (const Case& c : cases) {
        std::vector<TPoint> ring = c.ring;
        DropRunInsides(ring);
        EXPECT_EQ(ring, c.kept) << c.what;
    }
}

// A long ring is cut at its middle into two parts an eighth shorter at least,
// which overlap by twice what is asked, and no part is longer than counted; a
// ring crossing itself throughout has no such cut.
TEST(ChooseCut, TwoShorterPartsOrNone) {
    std::vector<TPoint> area;
    for (int i = 0; i < 100000; ++i) area.emplace_back(i / 2 - 25000, 1000 + (i % 89) * 3);
    area.emplace_back(area.back().x, 0);
    area.emplace_back(area.front().x, 0);
    const std::optional<RingCut> line = ChooseCut(area, 30);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->low - line->high, 60);
    std::vector<TPoint> part;
    for (const bool low : {true, false}) {
        CutRing(area, line->vertical, low ? line->low : line->high, low, part);
        EXPECT_LE(part.size(), low ? line->lowSize : line->highSize);
        EXPECT_LE(part.size(), area.size() - area.size() / 8);
        EXPECT_GE(part.size(), area.size() / 4);
        for (const TPoint& p : part) {
            const int v = line->vertical ? p.x : p.y;
            EXPECT_TRUE(low ? v <= line->low : v >= line->high) << v;
        }
    }

    std::vector<TPoint> toAndFro;
    for (int i = 0; i < 40000; ++i) toAndFro.push_back(i % 2 ? TPoint(300, 700) : TPoint(-200, 100));
    EXPECT_FALSE(ChooseCut(toAndFro, 30));
}

// How far (x, y) lies from the outline of an ellipse in box, or of a rounded
// rectangle with corners of cw by ch.
double FromCurve(const TRect& box, int cw, int ch, double x, double y) {
    const TRect n = box.Normalized();
    const double cx = (double(n.left) + n.right) / 2, cy = (double(n.top) + n.bottom) / 2;
    double ex = x - cx, ey = y - cy, a = (double(n.right) - n.left) / 2, e = (double(n.bottom) - n.top) / 2;
    if (cw) {
        // Along the straight parts of the sides the distance to the side; at a
        // corner, to its ellipse.
        const double rx = std::min(cw / 2.0, a), ry = std::min(ch / 2.0, e);
        const double sx = std::max(0.0, std::abs(ex) - (a - rx)), sy = std::max(0.0, std::abs(ey) - (e - ry));
        if (sx == 0.0) return std::abs(std::abs(ey) - e);
        if (sy == 0.0) return std::abs(std::abs(ex) - a);
        ex = sx, ey = sy, a = rx, e = ry;
    }
    const double f = ex * ex / (a * a) + ey * ey / (e * e) - 1;
    return std::abs(f) / std::hypot(2 * ex / (a * a), 2 * ey / (e * e));
}

// A curve's outline: every point is a point of the curve rounded to the unit,
// every chord that comes near the rectangle strays less than a quarter unit more
// than that from the curve, and a curve that never comes near it takes eight
// chords, however large.
TEST(CurveOutline, FineNearTheRectangleCoarseElsewhere) {
    struct Case {
        const char* what;
        TRect box;
        int cw, ch;  // 0: an ellipse
        TRect k;
        std::size_t most;  // points
    };
    const Case cases[] = {
        {"a wide ellipse, its right end near", TRect(-60000, -20000, 60000, 20000), 0, 0,
         TRect(59000, -3000, 61000, 3000), 200},
        {"an ellipse given from right to left", TRect(60000, 20000, -60000, -20000), 0, 0,
         TRect(59000, -3000, 61000, 3000), 200},
        {"a rounded rectangle, a corner near", TRect(-50000, 1000, 5000, 9000), 4000, 3000,
         TRect(3000, 0, 32767, 2000), 200},
        {"corners wider than the rectangle", TRect(0, 0, 3000, 1000), 5000, 5000, TRect(0, 0, 3000, 1000), 2000},
        {"an ellipse of a billion far from the rectangle", TRect(-1000000000, -1000000000, 1000000000, 1000000000),
         0, 0, TRect(0, 0, 100, 100), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<TPoint> out = c.cw ? RoundRectOutline(c.box, c.cw, c.ch, c.k) : EllipseOutline(c.box, c.k);
        EXPECT_LE(out.size(), c.most);
        const TRect b = BoundsOf(out.data(), out.size());
        EXPECT_EQ(b, c.box.Normalized()) << "the outline reaches the box's edges";
        for (const TPoint& p : out) EXPECT_LE(FromCurve(c.box, c.cw, c.ch, p.x, p.y), 0.71) << p.x << "," << p.y;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const TPoint p = out[i], q = out[(i + 1) % out.size()];
            const TRect chord = TRect(p, q).Normalized();
            if (chord.right < c.k.left - 1 || chord.left > c.k.right + 1 || chord.bottom < c.k.top - 1 ||
                chord.top > c.k.bottom + 1)
                continue;
            for (double t : {0.25, 0.5, 0.75}) {
                const double x = p.x + t * (q.x - p.x), y = p.y + t * (q.y - p.y);
                EXPECT_LT(FromCurve(c.box, c.cw, c.ch, x, y), 0.96) << x << "," << y;
            }
        }
    }
}

}  // namespace
