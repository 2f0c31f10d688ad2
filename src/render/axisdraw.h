#pragma once
// Pieces of the axis drawing that the grid lines, the labels and the page view
// share with it.

#include "platform/geometry.h"

class BoxFrame;
class AxisUnit;
class TDC;

// The axis of an axis number (BottomAxisNo .. RightAxisNo); null for another number.
const AxisUnit* AxisOfNumber(const BoxFrame& set, int axisNo);

// A page coordinate computed in doubles made whole twips: truncated toward zero and
// held within +-1e9, so that tick lengths and pen widths added to it never
// overflow; a coordinate that is not a number becomes the off-page value
// (PageReach::OffPage of the sheet).
int AxisCoord(double v, int offPage);

// A base size of the frame (twips) times a stored percentage, in whole twips:
// formed in double, so no stored pair can overflow, and held within +-1e9 like
// AxisCoord.
int ScaledBaseSize(int rate, int percent);

// The lines of one walk of ticks or grid lines, all drawn with one pen. On a
// device that makes its pixels from each call at once (the page view, the
// clipboard's image: TDC::Rasterises) under the copying raster operation, a
// line that reaches the device at the same two points as the line before it
// would change no pixel, and neither would one that covers the whole device
// after another that did, so they are left out: ticks closer together than a
// pixel, or drawn with a pen wider than the view (thousands of them, or such a
// pen, only in a damaged file), cost a step of the walk each, not a line.
// Everywhere else every line is drawn: a metafile, a PDF file or a printer
// makes its pixels later at a resolution of its own (a metafile's mapping here
// is not the one its player will use, and ticks far apart meet in it), and a
// recording keeps every call; so do the other modes and raster operations
// where a second drawing changes pixels.
class RepeatedLines {
public:
    RepeatedLines(int mode, const TDC& dc);
    // Whether the line from-to (page twips) lands where the last line asked
    // about did; otherwise it becomes the last one.
    bool Repeats(const TPoint& from, const TPoint& to);
    // Forgets the last line, for the next walk, which draws with a pen of its own.
    void Restart() { have_ = false; }

private:
    const TDC& dc_;
    bool active_;
    bool have_ = false;
    bool lastCovers_ = false;
    TPoint last_[2];
};

// Whether RepeatedLines may leave lines out at all (on by default); tests
// switch it off to hold the picture against every line drawn. Returns the
// previous setting.
bool SetRepeatedLineSkipping(bool on);
