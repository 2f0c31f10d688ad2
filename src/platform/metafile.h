#pragma once
// Windows metafiles: a device context that records the GDI calls of a drawing as
// Windows metafile (WMF) records instead of drawing them, into memory (the
// clipboard's form) or into a file (the export's form). The records' format and
// the reader that gives them back are in wmfrecords.h; the cutting of shapes at a
// rectangle in shapecut.h.
//
// The recording keeps the logical coordinates the drawing passes: the program
// that plays the metafile supplies the viewport, the metafile the window (mapping
// mode, window origin and extent, recorded like any other call). Attributes and
// objects (pen, brush, font, text and background colour, background mode, text
// alignment, raster operation) are written when a drawing call first needs them,
// each object created in the player's handle table, selected, and deleted once
// nothing (the current state or a saved one) refers to it any more. A move is
// written just before the record that draws from the current position (a line,
// or text placed there), after the objects and attributes that record needs, so
// that readers which join a move and its line into one stroke see them together.
// Such readers end a stroke at a pen's creation or selection and at a raster
// operation, and begin one only at a move: a line drawn after those records starts
// with its move even where the player is already at its start.
//
// Coordinates and sizes are signed 16-bit values in the format. Nothing drawn is
// ever moved to fit them: every shape is cut, geometrically, at the cut rectangle
// (the 16-bit range, or the window given to CutTo), so that what the records hold
// is exactly the drawing there. A line or polyline is recorded from where it
// enters to where it leaves, a polygon's fill as the polygon cut there and its
// outline as the polylines of its edges inside (no stroke along the cut), a
// rectangle, ellipse or rounded rectangle whose box the records cannot hold as
// the polygon of its outline, cut the same way; a pixel outside is left out, and
// so is text none of which reaches the cut rectangle (text whose position the
// records cannot hold is placed by a corner of its box that they can). A move
// outside is only the current position: it is never written. A drawing whose
// coordinates all lie in 16 bits is recorded exactly as it was drawn.
//
// A text holding a double-byte character is recorded under a font of the
// Shift-JIS character set (128) where its font names the ANSI one (0), so that a
// player outside a Japanese code page shows the characters the bytes are.
//
// A polyline of more than 32767 points is split into
// pieces that join. A polygon of more than that many distinct points is filled
// with the null pen, without the points inside runs along one vertical or
// horizontal line (which enclose nothing), and where that is still too long in
// parts that fit, cut along lines across it (overlapping a little where painting
// twice changes nothing, so that no seam shows); its outline is stroked whole as
// polylines: every point stays.

#include "dc.h"
#include "wmfrecords.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv::wmf {

class Recorder;

}  // namespace kv::wmf

// A device context whose drawing becomes a Windows metafile. GetDeviceCaps
// answers TECHNOLOGY with DT_METAFILE and 1440 dots per inch.
class TMetaFileDC : public TDC {
public:
    // Records into memory.
    TMetaFileDC();
    // Records into a file created (or emptied) at path; IsOpen() tells whether it
    // could be.
    explicit TMetaFileDC(const std::string& path);
    ~TMetaFileDC();

    bool IsOpen() const;
    // Ends the recording: the EOF record, then the header's sizes and counts. A
    // file is closed. False when some write failed (or the file never opened).
    // Later calls change nothing and give the same answer.
    bool Close();
    // The metafile's bytes, once closed (memory recordings only).
    const std::vector<std::uint8_t>& Bytes() const;

    // A picture of window (logical units) out of a drawing that may reach far
    // beyond it: the drawing is cut at window, and every coordinate is recorded
    // relative to the window's centre (the window origin too), so that a window
    // anywhere in the 32-bit plane is recorded, as long as it spans 16 bits at
    // most. Called before the window and the drawing are recorded. A clip
    // rectangle is cut to what the records can hold.
    void CutTo(const TRect& window);
    // From here on the recording keeps the box of its ink (InkBox): recordings
    // that only measure ask for it, the others spend nothing on it.
    void KeepInk();
    // The box of the ink recorded since KeepInk, in logical units, as cut:
    // strokes with a pen (grown by half its width and one), fills with a brush,
    // text boxes and pixels, each within the clip in force (lines one after
    // another under one clip and pen boxed together first). None while nothing
    // has ink.
    std::optional<TRect> InkBox() const;

private:
    kv::wmf::Recorder* recorder_ = nullptr;
};
