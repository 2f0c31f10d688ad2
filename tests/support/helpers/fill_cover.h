#pragma once
// What polygons filled by the alternate rule cover, compared twip by twip: a
// polygon against the polygons a metafile fills it with, at the centres of the
// twips of rows across it.

#include "platform/geometry.h"

#include <vector>

namespace kvtest {

struct FillCover {
    int inside = 0;  // twips the polygon covers
    int wrong = 0;   // twips covered by the one and not the other, further than
                     // half a twip from the polygon's edges
    int twice = 0;   // twips covered by more than one of the parts
};

// Up to maxRows rows spread over the polygon's height.
FillCover CompareFill(const std::vector<TPoint>& polygon, const std::vector<std::vector<TPoint>>& parts,
                      int maxRows = 97);

}  // namespace kvtest
