#pragma once
// The page on the clipboard and numeric text from it.
//
// The page goes to the clipboard twice: as a Windows metafile (placeable, 1440
// units per inch, under MetafileMimeType) for programs that take vector
// pictures, and as a raster image (PNG, with the picture's physical size in its
// resolution) for every other program. Both show the drawing's extent widened by
// the metafile margin; the paper and the grid are not part of the picture.

#include "platform/geometry.h"

#include <functional>

class TDC;

// The clipboard format of the metafile.
inline constexpr const char* MetafileMimeType = "image/x-wmf";

// The picture of a drawing extent (page twips) widened by margin twips on every
// side, in the window the metafile export takes (MetafileWindowFor with the
// drawing, draw: cut where the drawing spans more than 16-bit coordinates, and
// there ending at the ink inside): its logical window, and its size in
// hundredths of a millimetre as the metafile picture suggests it (the window's
// twips times 1.76, truncated). The image shows the same window; where the
// metafile is refused (FitsMetafile false), the window it would take without the
// 16-bit limit: the sheet's drawing with its margin, ending at its ink, and far
// figures left out along a side where that drawing is longer than 16 bits hold.
struct ClipboardPictureGeometry {
    TRect Window;
    int XExt = 0;
    int YExt = 0;
    // The window spans no more than the metafile format's signed 16-bit coordinates.
    bool FitsMetafile = true;
    // The window leaves part of the drawing out.
    bool Cut = false;
    // Escape stopped the drawing that chose the window.
    bool Stopped = false;
};
ClipboardPictureGeometry ClipboardPictureFor(const TRect& extent, int margin, const TRect& sheet,
                                             const std::function<bool(TDC&)>& draw = {});

// The raster image's resolution, dots per inch, and the largest side it may take
// in pixels: a picture whose longer side would be more (only one whose metafile is
// refused, longer than 31.25 inches) is drawn at the resolution that makes that
// side this long.
inline constexpr int ClipboardImageDpi = 192;
inline constexpr int ClipboardImageMaxSide = 6000;
