// The Windows metafile recorder: records read back through the reader and replayed
// on a small model of a player's handle table, the limits of the 16-bit format,
// drawings cut where they run past them, and the file form.

#include "platform/metafile.h"

#include "platform/color.h"
#include "platform/measure.h"
#include "support/helpers/fill_cover.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace kv::wmf;

namespace {

Metafile Parse(const std::vector<std::uint8_t>& bytes) {
    Metafile mf;
    std::string why;
    EXPECT_TRUE(ParseMetafile(bytes.data(), bytes.size(), &mf, &why)) << why;
    return mf;
}

std::vector<std::uint16_t> Functions(const Metafile& mf) {
    std::vector<std::uint16_t> f;
    for (const Record& r : mf.records) f.push_back(r.function);
    return f;
}

std::vector<Record> Only(const Metafile& mf, std::uint16_t function) {
    std::vector<Record> out;
    for (const Record& r : mf.records)
        if (r.function == function) out.push_back(r);
    return out;
}

// Plays the object records as a player does: a new object goes into the lowest
// free slot, a selection replaces the object of its kind, SaveDC/RestoreDC keep
// and give back the selections. Fails on a selection of an empty slot and on the
// deletion of an object some state still holds.
struct HandleTablePlayer {
    enum Kind { Pen, Brush, Font };
    std::vector<int> table;  // kind, or -1 when free
    std::vector<std::map<int, int>> saved;
    std::map<int, int> selected;  // kind -> slot
    std::vector<std::string> faults;
    int peak = 0;

    bool Held(int slot) const {
        for (const auto& [k, s] : selected)
            if (s == slot) return true;
        for (const auto& st : saved)
            for (const auto& [k, s] : st)
                if (s == slot) return true;
        return false;
    }

    void Play(const Metafile& mf) {
        for (const Record& r : mf.records) {
            switch (r.function) {
            case META_CREATEPENINDIRECT: Create(Pen); break;
            case META_CREATEBRUSHINDIRECT: Create(Brush); break;
            case META_CREATEFONTINDIRECT: Create(Font); break;
            case META_SELECTOBJECT: {
                const int s = r.Int(0);
                if (s < 0 || s >= int(table.size()) || table[size_t(s)] < 0)
                    faults.push_back("select of empty slot " + std::to_string(s));
                else
                    selected[table[size_t(s)]] = s;
                break;
            }
            case META_DELETEOBJECT: {
                const int s = r.Int(0);
                if (s < 0 || s >= int(table.size()) || table[size_t(s)] < 0)
                    faults.push_back("delete of empty slot " + std::to_string(s));
                else if (Held(s))
                    faults.push_back("delete of a held object " + std::to_string(s));
                else
                    table[size_t(s)] = -1;
                break;
            }
            case META_SAVEDC: saved.push_back(selected); break;
            case META_RESTOREDC: {
                const int n = r.Int(0);
                const int index = n < 0 ? int(saved.size()) + n : n - 1;
                if (index < 0 || index >= int(saved.size())) {
                    faults.push_back("restore without save");
                    break;
                }
                selected = saved[size_t(index)];
                saved.resize(size_t(index));
                break;
            }
            default: break;
            }
        }
    }
    void Create(int kind) {
        size_t i = 0;
        while (i < table.size() && table[i] >= 0) ++i;
        if (i == table.size()) table.push_back(kind);
        table[i] = kind;
        peak = std::max(peak, int(table.size()));
    }
};

TEST(MetafileRecorder, SmallDrawingReadsBack) {
    TMetaFileDC dc;
    ASSERT_TRUE(dc.IsOpen());
    EXPECT_EQ(dc.GetDeviceCaps(TECHNOLOGY), DT_METAFILE);
    dc.SetMapMode(MM_ANISOTROPIC);
    dc.SetWindowExt(TSize(5120, 3120));
    dc.SetWindowOrg(TPoint(940, 1940));
    dc.SelectObject(TPen(RGB(255, 0, 0), 40));
    dc.SelectObject(TBrush(RGB(0, 0, 255), HS_CROSS));
    dc.SetBkColor(RGB(1, 2, 3));
    dc.MoveToEx(1000, 2000);
    dc.LineTo(6000, 2000);
    const TPoint tri[3] = {{1000, 2000}, {2000, 5000}, {3000, 2000}};
    dc.Polygon(tri, 3);
    dc.Ellipse(4000, 3000, 3000, 4000);  // as given, not normalised
    dc.RoundRect(1000, 2000, 1500, 2500, 400, 300);
    ASSERT_TRUE(dc.Close());

    const std::vector<std::uint8_t>& bytes = dc.Bytes();
    const Metafile mf = Parse(bytes);
    EXPECT_FALSE(mf.placeable);
    EXPECT_EQ(mf.type, MEMORYMETAFILE);
    EXPECT_EQ(mf.version, 0x0300);
    EXPECT_EQ(mf.sizeWords * 2, bytes.size());
    EXPECT_EQ(mf.objects, 2);
    EXPECT_EQ(Functions(mf),
              (std::vector<std::uint16_t>{
                  META_SETMAPMODE, META_SETWINDOWEXT, META_SETWINDOWORG, META_SETPOLYFILLMODE,
                  META_SETROP2, META_CREATEPENINDIRECT, META_SELECTOBJECT, META_MOVETO,
                  META_LINETO, META_CREATEBRUSHINDIRECT, META_SELECTOBJECT, META_SETBKMODE,
                  META_SETBKCOLOR, META_POLYGON, META_ELLIPSE, META_ROUNDRECT, META_EOF}));
    // Parameters: in the reverse order of the call's arguments, points x before y.
    EXPECT_EQ(mf.records[0].params, (std::vector<std::uint16_t>{MM_ANISOTROPIC}));
    EXPECT_EQ(mf.records[1].params, (std::vector<std::uint16_t>{3120, 5120}));
    EXPECT_EQ(mf.records[2].params, (std::vector<std::uint16_t>{1940, 940}));
    EXPECT_EQ(mf.records[4].params, (std::vector<std::uint16_t>{R2_COPYPEN}));
    // LOGPEN: style, width (x, y), colour.
    EXPECT_EQ(mf.records[5].params, (std::vector<std::uint16_t>{PS_SOLID, 40, 0, 0x00FF, 0}));
    EXPECT_EQ(mf.records[6].params, (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(mf.records[7].params, (std::vector<std::uint16_t>{2000, 1000}));
    EXPECT_EQ(mf.records[8].params, (std::vector<std::uint16_t>{2000, 6000}));
    // LOGBRUSH: style, colour, hatch; the second object takes slot 1.
    EXPECT_EQ(mf.records[9].params, (std::vector<std::uint16_t>{BS_HATCHED, 0, 0x00FF, HS_CROSS}));
    EXPECT_EQ(mf.records[10].params, (std::vector<std::uint16_t>{1}));
    EXPECT_EQ(mf.records[11].params, (std::vector<std::uint16_t>{OPAQUE}));
    EXPECT_EQ(mf.records[12].Dword(0), RGB(1, 2, 3));
    EXPECT_EQ(mf.records[13].params,
              (std::vector<std::uint16_t>{3, 1000, 2000, 2000, 5000, 3000, 2000}));
    EXPECT_EQ(mf.records[14].params, (std::vector<std::uint16_t>{4000, 3000, 3000, 4000}));
    EXPECT_EQ(mf.records[15].params, (std::vector<std::uint16_t>{300, 400, 2500, 1500, 2000, 1000}));
    // Sizes: every record's own size, the largest one in the header.
    std::uint32_t largest = 0;
    for (const Record& r : mf.records) largest = std::max<std::uint32_t>(largest, 3 + r.params.size());
    EXPECT_EQ(mf.maxRecordWords, largest);
    EXPECT_EQ(mf.records.back().params.size(), 0u);

    // The placeable form: box, key and checksum in front of the same bytes.
    const auto placeable = MakePlaceable(bytes, {0, 0, 5120, 3120, 1440});
    const Metafile pm = Parse(placeable);
    EXPECT_TRUE(pm.placeable);
    EXPECT_EQ(pm.box.right, 5120);
    EXPECT_EQ(pm.box.bottom, 3120);
    EXPECT_EQ(pm.box.unitsPerInch, 1440);
    EXPECT_EQ(pm.checksum, 0x5711 ^ 5120 ^ 3120 ^ 0x05A0);
    EXPECT_EQ(Functions(pm), Functions(mf));
}

TEST(MetafileRecorder, AttributesOnlyWhenADrawingNeedsThem) {
    TMetaFileDC dc;
    // Changed back and forth before anything is drawn: nothing recorded.
    dc.SelectObject(TPen(RGB(9, 9, 9), 10));
    dc.SetTextColor(RGB(1, 1, 1));
    dc.SelectStockObject(BLACK_PEN);
    dc.MoveToEx(0, 0);
    dc.LineTo(10, 10);
    // The same pen again: no new object.
    dc.SelectObject(TPen(0, 0));
    dc.LineTo(20, 20);
    // A system colour reference is written as the colour it stands for.
    dc.SelectObject(TPen(0x80000000u | COLOR_WINDOWTEXT, 0));
    dc.LineTo(30, 30);
    dc.SetPixel(5, 6, 0x80000000u | COLOR_WINDOW);
    dc.Close();
    const Metafile mf = Parse(dc.Bytes());
    EXPECT_EQ(Only(mf, META_CREATEPENINDIRECT).size(), 1u);
    EXPECT_TRUE(Only(mf, META_SETTEXTCOLOR).empty());
    EXPECT_EQ(Only(mf, META_LINETO).size(), 3u);
    const auto pixel = Only(mf, META_SETPIXEL);
    ASSERT_EQ(pixel.size(), 1u);
    EXPECT_EQ(pixel[0].Dword(0), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(pixel[0].Int(2), 6);
    EXPECT_EQ(pixel[0].Int(3), 5);
}

// A move waits for the record that draws from the current position and goes just
// before it, after that record's objects and attributes; a line drawn after a pen
// or a raster operation starts with its move, even where the player is already
// there (readers begin a new stroke at those records, and only at a move); the
// mapping and the saved states, which hold the position, and the end of the
// recording take it as it was.
TEST(MetafileRecorder, MoveGoesJustBeforeWhatDrawsFromIt) {
    // The records a drawing leaves, moves and what draws from the current
    // position with their points, everything else by name.
    auto recorded = [](const std::function<void(TDC&)>& draw) {
        TMetaFileDC dc;
        draw(dc);
        dc.Close();
        std::string out;
        for (const Record& r : Parse(dc.Bytes()).records) {
            switch (r.function) {
            case META_MOVETO: out += "move(" + std::to_string(r.Int(1)) + "," + std::to_string(r.Int(0)) + ") "; break;
            case META_LINETO: out += "line(" + std::to_string(r.Int(1)) + "," + std::to_string(r.Int(0)) + ") "; break;
            case META_SETPOLYFILLMODE: break;  // the recording's first drawing, always
            case META_SETROP2: out += "rop "; break;
            case META_CREATEPENINDIRECT: out += "pen "; break;
            case META_CREATEBRUSHINDIRECT: out += "brush "; break;
            case META_CREATEFONTINDIRECT: out += "font "; break;
            case META_SELECTOBJECT: out += "select "; break;
            case META_DELETEOBJECT: out += "delete "; break;
            case META_SAVEDC: out += "save "; break;
            case META_RESTOREDC: out += "restore "; break;
            case META_SETWINDOWORG: out += "origin "; break;
            case META_INTERSECTCLIPRECT: out += "clip "; break;
            case META_RECTANGLE: out += "rectangle "; break;
            case META_SETTEXTALIGN: out += "align "; break;
            case META_TEXTOUT: out += "text "; break;
            case META_EOF: out += "end"; break;
            default: out += "attribute "; break;
            }
        }
        return out;
    };
    struct Case {
        const char* what;
        std::function<void(TDC&)> draw;
        const char* records;
    };
    const Case cases[] = {
        {"a line: its pen first",
         [](TDC& dc) {
             dc.MoveToEx(1, 2);
             dc.LineTo(3, 4);
             dc.LineTo(5, 6);
         },
         "rop pen select move(1,2) line(3,4) line(5,6) end"},
        {"a shape and a clip between the move and its line",
         [](TDC& dc) {
             dc.MoveToEx(1, 2);
             dc.SelectObject(TBrush(RGB(1, 2, 3)));
             dc.Rectangle(0, 0, 9, 9);
             dc.IntersectClipRect(0, 0, 5, 5);
             dc.SelectObject(TPen(RGB(9, 9, 9), 7));
             dc.LineTo(3, 4);
         },
         "rop pen select brush select attribute attribute rectangle clip pen select delete move(1,2) line(3,4) end"},
        {"a move the next one replaces",
         [](TDC& dc) {
             dc.MoveToEx(1, 2);
             dc.MoveToEx(5, 6);
             dc.LineTo(3, 4);
         },
         "rop pen select move(1,2) move(5,6) line(3,4) end"},
        {"moves around a saved state, which brings its position back",
         [](TDC& dc) {
             dc.MoveToEx(1, 2);
             dc.SaveDC();
             dc.MoveToEx(5, 6);
             dc.RestoreDC(-1);
             dc.LineTo(3, 4);
         },
         "move(1,2) save move(5,6) restore rop pen select move(1,2) line(3,4) end"},
        {"a move before the mapping changes",
         [](TDC& dc) {
             dc.MoveToEx(1, 2);
             dc.SetWindowOrg(TPoint(10, 10));
             dc.LineTo(3, 4);
         },
         "move(1,2) origin rop pen select move(1,2) line(3,4) end"},
        {"text placed at its own point, then text at the current position",
         [](TDC& dc) {
             dc.MoveToEx(1, 2);
             dc.TextOut(0, 0, "A");
             dc.SetTextAlign(TA_UPDATECP);
             dc.TextOut(0, 0, "B");
         },
         "rop font select attribute align attribute attribute text align move(1,2) text end"},
        {"a new pen between a line and the next one from its end",
         [](TDC& dc) {
             dc.MoveToEx(1, 2);
             dc.LineTo(3, 4);
             dc.SelectObject(TPen(RGB(9, 9, 9), 7));
             dc.LineTo(5, 6);
         },
         "rop pen select move(1,2) line(3,4) pen select delete move(3,4) line(5,6) end"},
        {"a raster operation between them",
         [](TDC& dc) {
             dc.MoveToEx(1, 2);
             dc.LineTo(3, 4);
             dc.SetROP2(R2_XORPEN);
             dc.LineTo(5, 6);
         },
         "rop pen select move(1,2) line(3,4) rop move(3,4) line(5,6) end"},
        {"a new pen, then a line from the player's position cut where it leaves",
         [](TDC& dc) {
             dc.MoveToEx(1, 2);
             dc.LineTo(3, 4);
             dc.SelectObject(TPen(RGB(9, 9, 9), 7));
             dc.MoveToEx(3, 4);
             dc.LineTo(100000, 4);
             dc.LineTo(5, 4);  // back in where it left: nothing between
         },
         "rop pen select move(1,2) line(3,4) pen select delete move(3,4) line(32767,4) line(5,4) end"},
        {"a new pen and the line's own move: written once",
         [](TDC& dc) {
             dc.MoveToEx(1, 2);
             dc.LineTo(3, 4);
             dc.SelectObject(TPen(RGB(9, 9, 9), 7));
             dc.MoveToEx(3, 4);
             dc.LineTo(5, 6);
         },
         "rop pen select move(1,2) line(3,4) pen select delete move(3,4) line(5,6) end"},
        {"a move that nothing draws from", [](TDC& dc) { dc.MoveToEx(7, 8); }, "move(7,8) end"},
    };
    for (const Case& c : cases) EXPECT_EQ(recorded(c.draw), c.records) << c.what;
}

TEST(MetafileRecorder, ObjectsLiveAsLongAsAStateHoldsThem) {
    TMetaFileDC dc;
    dc.SelectObject(TPen(RGB(255, 0, 0), 10));
    dc.SelectObject(TBrush(RGB(0, 255, 0)));
    dc.Rectangle(0, 0, 100, 100);
    dc.SaveDC();
    dc.SelectObject(TPen(RGB(0, 0, 255), 20));
    dc.LineTo(50, 50);
    dc.SaveDC();
    dc.SelectObject(TPen(RGB(0, 255, 255), 30));
    dc.SelectObject(TBrush(RGB(9, 9, 9), HS_VERTICAL));
    dc.Ellipse(0, 0, 10, 10);
    dc.RestoreDC(-2);  // both levels at once
    dc.LineTo(60, 60);  // the first pen again, which the player restored
    dc.SelectObject(TPen(RGB(1, 1, 1), 1));
    dc.LineTo(70, 70);
    dc.RestoreDC(-1);  // nothing saved any more: refused, as the context refuses it
    dc.SelectObject(TFont("Times New Roman", -300));
    dc.TextOut(0, 0, "A");
    dc.RestorePen();
    dc.LineTo(80, 80);
    dc.Close();
    const Metafile mf = Parse(dc.Bytes());
    EXPECT_EQ(Only(mf, META_RESTOREDC).size(), 1u);
    HandleTablePlayer player;
    player.Play(mf);
    EXPECT_TRUE(player.faults.empty()) << player.faults.front();
    EXPECT_EQ(player.peak, mf.objects);
    // After the restore the red pen is selected again without a new object.
    const auto pens = Only(mf, META_CREATEPENINDIRECT);
    ASSERT_GE(pens.size(), 4u);
    EXPECT_EQ(pens[0].Dword(3), RGB(255, 0, 0));
    EXPECT_EQ(pens[3].Dword(3), RGB(1, 1, 1));
}

TEST(MetafileRecorder, TextOneCharacterOrPlacedByAdvances) {
    TMetaFileDC dc;
    LOGFONT lf;
    lf.lfHeight = -300;
    lf.lfEscapement = 900;
    lf.lfWeight = 700;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    lf.lfOutPrecision = 3;
    lf.lfPitchAndFamily = 0x12;
    std::strcpy(lf.lfFaceName, "Times New Roman");
    dc.SelectObject(TFont(lf));
    dc.SetTextAlign(TA_BASELINE | TA_LEFT);
    dc.SetTextColor(RGB(0, 128, 0));
    dc.SetBkMode(TRANSPARENT);
    dc.TextOut(100, 200, "A");
    dc.TextOut(300, 400, "\x82\xa0" "B,");  // a double-byte character, then two
    dc.TextOut(0, 0, "");
    dc.Close();
    const Metafile mf = Parse(dc.Bytes());

    const auto fonts = Only(mf, META_CREATEFONTINDIRECT);
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts[0].params.size(), 25u);
    EXPECT_EQ(fonts[0].Int(0), -300);
    EXPECT_EQ(fonts[0].Int(2), 900);
    EXPECT_EQ(fonts[0].Int(3), 0);
    EXPECT_EQ(fonts[0].Int(4), 700);
    EXPECT_EQ(fonts[0].Bytes(5, 8), std::string("\0\0\0\x80\x03\0\0\x12", 8));
    EXPECT_EQ(fonts[0].Bytes(9, 32).c_str(), std::string("Times New Roman"));
    EXPECT_EQ(Only(mf, META_SETTEXTALIGN)[0].params, (std::vector<std::uint16_t>{24}));
    EXPECT_EQ(Only(mf, META_SETTEXTCOLOR)[0].Dword(0), RGB(0, 128, 0));
    EXPECT_EQ(Only(mf, META_SETBKMODE)[0].params, (std::vector<std::uint16_t>{TRANSPARENT}));

    const auto one = Only(mf, META_TEXTOUT);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].params, (std::vector<std::uint16_t>{1, 'A', 200, 100}));

    const auto ext = Only(mf, META_EXTTEXTOUT);
    ASSERT_EQ(ext.size(), 1u);
    const Record& e = ext[0];
    EXPECT_EQ(e.Int(0), 400);
    EXPECT_EQ(e.Int(1), 300);
    ASSERT_EQ(e.Int(2), 4);  // bytes
    EXPECT_EQ(e.Int(3), 0);  // no options, no rectangle
    EXPECT_EQ(e.Bytes(4, 4), "\x82\xa0" "B,");
    // One advance per byte: the double-byte character's on its first byte.
    ASSERT_EQ(e.params.size(), 4u + 2u + 4u);
    const TFont font(lf);
    std::vector<kv::FontChar> chars;
    std::vector<int> adv;
    kv::MeasureChars(font, "\x82\xa0" "B,", 4, chars, &adv);
    ASSERT_EQ(adv.size(), 3u);
    EXPECT_EQ(e.Int(6), adv[0]);
    EXPECT_EQ(e.Int(7), 0);
    EXPECT_EQ(e.Int(8), adv[1]);
    EXPECT_EQ(e.Int(9), adv[2]);
}

TEST(MetafileRecorder, SixteenBitLimits) {
    TMetaFileDC dc;
    // A polyline longer than a record can count: pieces that join.
    std::vector<TPoint> line;
    for (int i = 0; i < 40000; ++i) line.emplace_back(i % 30000, i / 30000);
    dc.Polyline(line.data(), int(line.size()));
    // A polygon with only repeated points over the limit: every distinct point
    // kept, in one record.
    std::vector<TPoint> doubled;
    for (int i = 0; i < 20000; ++i) doubled.insert(doubled.end(), 2, TPoint(i, -i));
    dc.Polygon(doubled.data(), int(doubled.size()));
    dc.Close();
    const Metafile mf = Parse(dc.Bytes());
    const auto pieces = Only(mf, META_POLYLINE);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].Int(0), 32767);
    EXPECT_EQ(pieces[1].Int(0), 40000 - 32767 + 1);
    // The second piece starts at the first one's last point.
    EXPECT_EQ(pieces[1].Int(1), pieces[0].Int(1 + 2 * 32766));
    EXPECT_EQ(pieces[1].Int(2), pieces[0].Int(2 + 2 * 32766));
    EXPECT_EQ(pieces[1].Int(1 + 2 * (40000 - 32767)), 39999 % 30000);

    const auto poly = Only(mf, META_POLYGON);
    ASSERT_EQ(poly.size(), 1u);
    EXPECT_EQ(poly[0].Int(0), 20000);
    for (int i = 0; i < 20000; i += 997) EXPECT_EQ(poly[0].Int(2 + 2 * i), -i);
}

// ---- Drawing beyond what the records hold: cut, never moved.

std::string Points(const Record& r, std::size_t first, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += " " + std::to_string(r.Int(first + 2 * std::size_t(i))) + "," + std::to_string(r.Int(first + 2 * std::size_t(i) + 1));
    return s;
}

// The drawing records with their coordinates as recorded (points x,y; boxes
// l,t,r,b), and the pens made for them (style, width).
std::vector<std::string> Drawn(const Metafile& mf) {
    std::vector<std::string> out;
    auto box = [](const char* name, const Record& r) {
        return std::string(name) + " " + std::to_string(r.Int(3)) + "," + std::to_string(r.Int(2)) + "," +
               std::to_string(r.Int(1)) + "," + std::to_string(r.Int(0));
    };
    for (const Record& r : mf.records) {
        switch (r.function) {
        // A move or a line holds y, then x.
        case META_MOVETO: out.push_back("MoveTo " + std::to_string(r.Int(1)) + "," + std::to_string(r.Int(0))); break;
        case META_LINETO: out.push_back("LineTo " + std::to_string(r.Int(1)) + "," + std::to_string(r.Int(0))); break;
        case META_POLYLINE: out.push_back("Polyline" + Points(r, 1, r.Int(0))); break;
        case META_POLYGON: out.push_back("Polygon" + Points(r, 1, r.Int(0))); break;
        case META_RECTANGLE: out.push_back(box("Rectangle", r)); break;
        case META_ELLIPSE: out.push_back(box("Ellipse", r)); break;
        case META_INTERSECTCLIPRECT: out.push_back(box("Clip", r)); break;
        case META_SETPIXEL: out.push_back("Pixel " + std::to_string(r.Int(3)) + "," + std::to_string(r.Int(2))); break;
        case META_SETWINDOWORG: out.push_back("Origin " + std::to_string(r.Int(1)) + "," + std::to_string(r.Int(0))); break;
        case META_CREATEPENINDIRECT: out.push_back("Pen " + std::to_string(r.Int(0)) + "," + std::to_string(r.Int(1))); break;
        default: break;
        }
    }
    return out;
}

// What reaches past the records' 16 bits, or past the window a picture is cut
// to, is cut there: a line keeps its own end points where they are inside and
// meets the edge where it crosses it, on its own course.
TEST(MetafileRecorder, WhatRunsPastTheCutIsCutNeverMoved) {
    struct Case {
        const char* what;
        std::function<void(TMetaFileDC&)> draw;
        std::vector<std::string> drawn;
        std::optional<TRect> ink;
    };
    const TPen pen(RGB(0, 0, 255), 20);
    const TPoint band[4] = {{0, 0}, {40000, 0}, {40000, 100}, {0, 100}};
    const Case cases[] = {
        {"a line across a corner of the 16-bit range",
         [](TMetaFileDC& dc) {
             dc.MoveToEx(40000, -40000);
             dc.LineTo(-70000, 32767);
         },
         {"Pen 0,0", "MoveTo 29068,-32768", "LineTo -32768,8137"},
         TRect(-32768, -32768, 29069, 8138)},
        {"a line out and one back in: each from its own point",
         [&](TMetaFileDC& dc) {
             dc.SelectObject(pen);
             dc.MoveToEx(100, 200);
             dc.LineTo(100000, 200);
             dc.LineTo(100, 300);
         },
         {"Pen 0,20", "MoveTo 100,200", "LineTo 32767,200", "MoveTo 32767,267", "LineTo 100,300"},
         TRect(89, 189, 32767, 311)},
        {"a line and moves wholly outside: nothing",
         [](TMetaFileDC& dc) {
             dc.MoveToEx(40000, 0);
             dc.LineTo(50000, 10);
             dc.MoveToEx(-40000, 5);
         },
         {},
         std::nullopt},
        {"a polyline out and back: the runs inside",
         [&](TMetaFileDC& dc) { dc.Polyline(band, 4); },
         {"Pen 0,0", "Polyline 0,0 32767,0", "Polyline 32767,100 0,100"},
         TRect(-1, -1, 32767, 101)},
        {"a filled polygon: its fill cut, its outline where it has one",
         [&](TMetaFileDC& dc) {
             dc.SelectObject(pen);
             dc.Polygon(band, 4);
         },
         {"Pen 5,0", "Polygon 0,0 32767,0 32767,100 0,100", "Pen 0,20", "Polyline 0,0 32767,0",
          "Polyline 32767,100 0,100 0,0"},
         TRect(-11, -11, 32767, 111)},
        {"a rectangle without a pen: cut",
         [](TMetaFileDC& dc) {
             dc.SelectStockObject(NULL_PEN);
             dc.Rectangle(-100, 0, 50000, 100);
         },
         {"Pen 5,0", "Rectangle -100,0,32767,100"},
         TRect(-100, 0, 32767, 100)},
        {"a rectangle with a pen: a cut polygon",
         [&](TMetaFileDC& dc) {
             dc.SelectObject(pen);
             dc.Rectangle(-100, 0, 50000, 100);
         },
         {"Pen 5,0", "Polygon -100,0 32767,0 32767,100 -100,100", "Pen 0,20", "Polyline -100,0 32767,0",
          "Polyline 32767,100 -100,100 -100,0"},
         TRect(-111, -11, 32767, 111)},
        {"the marks of a series: each cut as its own polygon",
         [](TMetaFileDC& dc) {
             const TPoint square[4] = {{-100, -100}, {100, -100}, {100, 100}, {-100, 100}};
             const TDCMarkPart part{TDCMarkPart::Polygon, square, 4, nullptr, 0};
             const TPoint centres[2] = {{32767, 0}, {50000, 0}};
             dc.SelectStockObject(NULL_PEN);
             dc.Marks(&part, 1, centres, 2);
         },
         {"Pen 5,0", "Polygon 32667,-100 32767,-100 32767,100 32667,100"},
         TRect(32667, -100, 32767, 100)},
        {"pixels: only those inside",
         [](TMetaFileDC& dc) {
             dc.SetPixel(40000, 5, 0);
             dc.SetPixel(5, -40000, 0);
             dc.SetPixel(5, 6, 0);
         },
         {"Pixel 5,6"},
         TRect(5, 6, 5, 6)},
        {"a window far off: recorded about its centre and cut at its edges (a stroke a pen's reach beyond)",
         [](TMetaFileDC& dc) {
             dc.CutTo(TRect(40000, 1000, 50000, 3000));
             dc.SetWindowOrg(TPoint(40000, 1000));
             dc.IntersectClipRect(40000, 1000, 50000, 3000);
             dc.MoveToEx(39000, 2000);
             dc.LineTo(51000, 2000);
             dc.Ellipse(41000, 1500, 43000, 2500);
         },
         {"Origin -5000,-1000", "Clip -5000,-1000,5000,1000", "Pen 0,0", "MoveTo -5001,0", "LineTo 5001,0",
          "Ellipse -4000,-500,-2000,500"},
         TRect(40000, 1499, 50000, 2501)},
        {"a wide pen's stroke just past the window's edge: as far as its pen reaches, for the clip to cut",
         [](TMetaFileDC& dc) {
             dc.CutTo(TRect(0, 0, 10000, 2000));
             dc.SelectObject(TPen(RGB(0, 0, 0), 1000));
             dc.MoveToEx(1000, 2300);
             dc.LineTo(4000, 2300);  // its upper half shows
             dc.MoveToEx(5000, 1000);
             dc.LineTo(5000, 90000);  // to 501 below the window
             dc.MoveToEx(6000, 2600);
             dc.LineTo(9000, 2600);  // beyond its reach
         },
         {"Pen 0,1000", "MoveTo -4000,1300", "LineTo -1000,1300", "MoveTo 0,0", "LineTo 0,1501"},
         TRect(499, 499, 5501, 2000)},
        {"a clip beyond what the records hold: an empty one",
         [](TMetaFileDC& dc) {
             dc.CutTo(TRect(40000, 1000, 50000, 3000));
             dc.IntersectClipRect(0, 0, 100, 100);
             dc.LineTo(45000, 2000);
         },
         {"Clip -32768,-2000,-32768,-1900", "Pen 0,0", "MoveTo -5001,-222", "LineTo 0,0"},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMetaFileDC dc;
        dc.KeepInk();
        c.draw(dc);
        const std::optional<TRect> ink = dc.InkBox();
        dc.Close();
        EXPECT_EQ(Drawn(Parse(dc.Bytes())), c.drawn);
        EXPECT_EQ(ink, c.ink);
    }
}

// The polygons and polylines of a recording, with whether the pen they were
// drawn with is the null pen.
struct Outlines {
    std::vector<std::vector<TPoint>> fills;  // drawn with the null pen
    std::vector<std::vector<TPoint>> strokes;
};

Outlines PolygonsAndPolylines(const Metafile& mf) {
    Outlines o;
    bool nullPen = false;
    std::vector<bool> pens;  // per slot: a null pen
    std::vector<int> kinds;  // per slot: 1 pen, 0 other, -1 free
    for (const Record& r : mf.records) {
        auto create = [&](int kind, bool isNull) {
            std::size_t i = 0;
            while (i < kinds.size() && kinds[i] >= 0) ++i;
            if (i == kinds.size()) kinds.push_back(0), pens.push_back(false);
            kinds[i] = kind;
            pens[i] = isNull;
        };
        std::vector<TPoint> pts;
        for (int i = 0; i < r.Int(0); ++i) pts.emplace_back(r.Int(1 + 2 * std::size_t(i)), r.Int(2 + 2 * std::size_t(i)));
        switch (r.function) {
        case META_CREATEPENINDIRECT: create(1, r.Int(0) == PS_NULL); break;
        case META_CREATEBRUSHINDIRECT:
        case META_CREATEFONTINDIRECT: create(0, false); break;
        case META_DELETEOBJECT: kinds[std::size_t(r.Int(0))] = -1; break;
        case META_SELECTOBJECT:
            if (kinds[std::size_t(r.Int(0))] == 1) nullPen = pens[std::size_t(r.Int(0))];
            break;
        case META_POLYGON: (nullPen ? o.fills : o.strokes).push_back(pts); break;
        case META_POLYLINE: o.strokes.push_back(pts); break;
        default: break;
        }
    }
    return o;
}

// A curve whose box the records cannot hold is the polygon of its outline, cut:
// every point lies on the curve within a twip or on the cut edge, and so does
// the middle of every chord of the outline, which never runs along the cut.
TEST(MetafileRecorder, CurvesBeyondTheRecordsAreTheirOutlinesCut) {
    struct Case {
        const char* what;
        TRect box;
        int cornerW, cornerH;  // 0: an ellipse
        int cutX;              // the edge of the 16-bit range the curve runs past
    };
    const Case cases[] = {
        {"an ellipse running off to the right", TRect(3440, 1000, 71440, 9000), 0, 0, 32767},
        {"an ellipse given from right to left, running off to the left", TRect(5000, 9000, -60000, 1000), 0, 0,
         -32768},
        {"a rounded rectangle running off to the left", TRect(-50000, 1000, 5000, 9000), 4000, 3000, -32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMetaFileDC dc;
        dc.SelectObject(TPen(RGB(0, 0, 255), 20));
        dc.SelectObject(TBrush(RGB(255, 255, 0)));
        const TRect& b = c.box;
        if (c.cornerW)
            dc.RoundRect(b.left, b.top, b.right, b.bottom, c.cornerW, c.cornerH);
        else
            dc.Ellipse(b.left, b.top, b.right, b.bottom);
        dc.Close();
        const Metafile mf = Parse(dc.Bytes());
        EXPECT_TRUE(Only(mf, META_ELLIPSE).empty());
        EXPECT_TRUE(Only(mf, META_ROUNDRECT).empty());
        const Outlines o = PolygonsAndPolylines(mf);
        ASSERT_EQ(o.fills.size(), 1u);
        ASSERT_FALSE(o.strokes.empty());

        // How far a point lies from the outline, in twips.
        const TRect n = b.Normalized();
        const double cx = (double(n.left) + n.right) / 2, cy = (double(n.top) + n.bottom) / 2;
        auto off = [&](double x, double y) {
            double ex = x - cx, ey = y - cy, a = (double(n.right) - n.left) / 2, e = (double(n.bottom) - n.top) / 2;
            if (c.cornerW) {
                // Within the straight parts of the sides the distance to the side;
                // at a corner, to its ellipse.
                const double rx = c.cornerW / 2.0, ry = c.cornerH / 2.0;
                const double sx = std::max(0.0, std::abs(ex) - (a - rx)), sy = std::max(0.0, std::abs(ey) - (e - ry));
                if (sx == 0.0) return std::abs(std::abs(ey) - e);
                if (sy == 0.0) return std::abs(std::abs(ex) - a);
                ex = sx, ey = sy, a = rx, e = ry;
            }
            const double f = ex * ex / (a * a) + ey * ey / (e * e) - 1;
            const double gx = 2 * ex / (a * a), gy = 2 * ey / (e * e);
            return std::abs(f) / std::hypot(gx, gy);
        };
        auto onCut = [&](double x) { return x == c.cutX; };
        int reached = 0;
        for (const TPoint& p : o.fills[0]) {
            EXPECT_TRUE(p.x >= INT16_MIN && p.x <= INT16_MAX);
            reached += onCut(p.x);
            if (!onCut(p.x)) {
                EXPECT_LT(off(p.x, p.y), 1.0) << p.x << "," << p.y;
            }
        }
        EXPECT_GE(reached, 2) << "the fill reaches the cut";
        for (const std::vector<TPoint>& stroke : o.strokes) {
            for (std::size_t i = 1; i < stroke.size(); ++i) {
                const TPoint p = stroke[i - 1], q = stroke[i];
                EXPECT_FALSE(onCut(p.x) && onCut(q.x)) << "a stroke along the cut";
                for (double t : {0.0, 0.5, 1.0}) {
                    const double x = p.x + t * (q.x - p.x), y = p.y + t * (q.y - p.y);
                    EXPECT_LT(off(x, y), 1.0) << x << "," << y;
                }
            }
        }
    }
}

// A text whose position the records cannot hold: placed by a corner of its box
// that they hold, with its width given; left out where none of it shows.
TEST(MetafileRecorder, TextBeyondTheRecordsIsPlacedByACornerOrLeftOut) {
    struct Case {
        const char* what;
        int x, y, escapement;
        std::optional<UINT> align;  // of the record; none: left out
        bool right;                 // placed by a right corner (the end of the text)
        bool bottom;                // placed by a bottom corner
    };
    const Case cases[] = {
        {"beyond the left edge, its end inside", -32800, 1000, 0, TA_BOTTOM | TA_RIGHT, true, true},
        {"turned upward, beyond the right edge, its top inside", 32800, 1000, 900, TA_TOP | TA_LEFT, false, false},
        {"wholly beyond the left edge", -40000, 1000, 0, std::nullopt, false, false},
        {"wholly beyond the right edge", 40000, 1000, 0, std::nullopt, false, false},
        {"below, wholly beyond", 1000, 40000, 0, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TFont font("Times New Roman", -300, c.escapement, FW_NORMAL, ANSI_CHARSET);
        TMetaFileDC dc;
        dc.SelectObject(font);
        dc.SetTextAlign(TA_BASELINE | TA_LEFT);
        dc.TextOut(c.x, c.y, "W");
        dc.Close();
        const Metafile mf = Parse(dc.Bytes());
        EXPECT_TRUE(Only(mf, META_TEXTOUT).empty());
        const auto texts = Only(mf, META_EXTTEXTOUT);
        if (!c.align) {
            EXPECT_TRUE(texts.empty());
            EXPECT_TRUE(Only(mf, META_CREATEFONTINDIRECT).empty());
            continue;
        }
        ASSERT_EQ(texts.size(), 1u);
        ASSERT_EQ(Only(mf, META_SETTEXTALIGN).size(), 1u);
        EXPECT_EQ(Only(mf, META_SETTEXTALIGN)[0].Int(0), int(*c.align));
        // Where the device context puts that corner of the text's box.
        std::vector<kv::FontChar> chars;
        std::vector<int> adv;
        kv::MeasureChars(font, "W", 1, chars, &adv);
        const TEXTMETRIC tm = kv::MeasureTextMetrics(font);
        const double along = c.right ? adv[0] : 0, across = c.bottom ? tm.tmDescent : -tm.tmAscent;
        const double t = c.escapement / 10.0 * 3.14159265358979 / 180.0;
        const Record& r = texts[0];
        EXPECT_NEAR(r.Int(1), c.x + along * std::cos(t) + across * std::sin(t), 0.5);
        EXPECT_NEAR(r.Int(0), c.y - along * std::sin(t) + across * std::cos(t), 0.5);
        ASSERT_EQ(r.Int(2), 1);
        EXPECT_EQ(r.Bytes(4, 1), "W");
        EXPECT_EQ(r.Int(5), adv[0]) << "the width the player places it by";
    }
}

// A text holding Japanese characters goes under a font of the Shift-JIS
// character set where its own font names the ANSI one; other texts, and fonts of
// other character sets, as they are.
TEST(MetafileRecorder, JapaneseTextUnderAShiftJisFont) {
    TMetaFileDC dc;
    dc.SetTextAlign(TA_BASELINE | TA_LEFT);
    dc.SelectObject(TFont("Times New Roman", -300, 0, FW_NORMAL, ANSI_CHARSET));
    dc.TextOut(100, 1000, "A");
    dc.TextOut(400, 1000, "\x82\xa0");  // a double-byte character
    dc.TextOut(700, 1000, "B");
    dc.TextOut(900, 1000, "\xb1");  // a single-byte kana
    dc.SelectObject(TFont("Symbol", -300, 0, FW_NORMAL, SYMBOL_CHARSET));
    dc.TextOut(1200, 1000, "\x82\xa0");
    dc.Close();
    const Metafile mf = Parse(dc.Bytes());
    std::vector<int> charsets;
    for (const Record& r : Only(mf, META_CREATEFONTINDIRECT)) charsets.push_back(std::uint8_t(r.Bytes(5, 8)[3]));
    EXPECT_EQ(charsets, (std::vector<int>{ANSI_CHARSET, SHIFTJIS_CHARSET, ANSI_CHARSET, SHIFTJIS_CHARSET,
                                          SYMBOL_CHARSET}));
    // The text's bytes are its own.
    const auto texts = Only(mf, META_TEXTOUT);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[1].Bytes(1, 2), "\x82\xa0");
    EXPECT_EQ(texts[3].Bytes(1, 1), "\xb1");
    HandleTablePlayer player;
    player.Play(mf);
    EXPECT_TRUE(player.faults.empty()) << player.faults.front();
}

// ---- Polygons longer than a record holds.

// A polygon too long for one record is filled by polygons of at most 32,767
// points drawn with the null pen, which together cover what it covers (to half
// a twip where a cut meets a slanted edge), and its outline is stroked with its
// pen through every point, in order, back to the first.
TEST(MetafileRecorder, LongPolygonFilledInPartsAndStrokedWhole) {
    // Areas: a curve with spikes a point wide, of 20 points a twip (the points
    // along each twip's vertical line enclose nothing) and of two.
    auto area = [](int perTwip) {
        std::vector<TPoint> ring;
        for (int i = 0; i < 100000; ++i)
            ring.emplace_back(i / perTwip - 50000 / perTwip, 1000 + (i % 89) * 3 + (i % 1000 == 500 ? 9000 : 0));
        ring.emplace_back(ring.back().x, 0);
        ring.emplace_back(ring.front().x, 0);
        return ring;
    };
    const std::vector<TPoint> dense = area(20), spiky = area(2);
    std::vector<TPoint> band;  // back and forth across a band 7 twips high
    for (int i = 0; i < 70000; ++i) band.emplace_back(i / 3, i % 7);
    std::vector<TPoint> toAndFro;  // no inside at all, and no cut makes it shorter
    for (int i = 0; i < 40000; ++i) toAndFro.push_back(i % 2 ? TPoint(300, 700) : TPoint(-200, 100));
    const TPen pen(RGB(0, 0, 255), 20), noPen = TPen::Stock(NULL_PEN);
    const TBrush solid(RGB(0, 255, 255)), hatched(RGB(255, 0, 0), HS_DIAGCROSS), noBrush = TBrush::Stock(NULL_BRUSH);
    struct Case {
        const char* what;
        const std::vector<TPoint>& ring;
        TPen pen;
        TBrush brush;
        bool whole;  // the fill in one polygon
        int rop = R2_COPYPEN;  // another than one that paints alike twice: parts apart
    };
    const Case cases[] = {
        {"a dense area of 100,002 points", dense, pen, solid, true},
        {"an area of 100,002 points, two a twip", spiky, pen, solid, false},
        {"a hatched band crossed back and forth", band, pen, hatched, false},
        {"an area drawn inverting what lies under it", spiky, pen, solid, false, R2_XORPEN},
        {"the outline alone", spiky, pen, noBrush, false},
        {"the fill alone", spiky, noPen, solid, false},
        {"a ring back and forth between two points", toAndFro, pen, solid, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMetaFileDC dc;
        dc.SelectObject(c.pen);
        dc.SelectObject(c.brush);
        dc.SetROP2(c.rop);
        dc.Polygon(c.ring.data(), int(c.ring.size()));
        ASSERT_TRUE(dc.Close());
        const Metafile mf = Parse(dc.Bytes());

        // What the player draws, with the objects it has selected.
        std::vector<std::optional<Record>> table;
        std::optional<Record> selectedPen, selectedBrush;
        std::vector<std::vector<TPoint>> fills;
        std::vector<TPoint> stroke;
        int objectsAstray = 0, piecesApart = 0;
        for (const Record& r : mf.records) {
            auto points = [&r] {
                std::vector<TPoint> pts;
                for (int i = 0; i < r.Int(0); ++i) pts.emplace_back(r.Int(1 + 2 * i), r.Int(2 + 2 * i));
                return pts;
            };
            switch (r.function) {
            case META_CREATEPENINDIRECT:
            case META_CREATEBRUSHINDIRECT: {
                auto free = std::find(table.begin(), table.end(), std::nullopt);
                if (free == table.end()) free = table.insert(table.end(), std::nullopt);
                *free = r;
                break;
            }
            case META_DELETEOBJECT: table.at(std::size_t(r.Int(0))).reset(); break;
            case META_SELECTOBJECT: {
                const Record& o = table.at(std::size_t(r.Int(0))).value();
                (o.function == META_CREATEPENINDIRECT ? selectedPen : selectedBrush) = o;
                break;
            }
            case META_POLYGON:
                objectsAstray += selectedPen->Int(0) != PS_NULL || selectedBrush->Int(0) != c.brush.GetStyle() ||
                                 selectedBrush->Int(3) != (c.brush.GetStyle() == BS_HATCHED ? c.brush.GetHatch() : 0);
                fills.push_back(points());
                break;
            case META_POLYLINE: {
                objectsAstray += selectedPen->Int(0) != c.pen.GetStyle() || selectedPen->Int(1) != c.pen.GetWidth();
                const std::vector<TPoint> pts = points();
                // Each piece goes on from where the last one ended.
                piecesApart += !stroke.empty() && !(stroke.back() == pts.front());
                stroke.insert(stroke.end(), pts.begin() + (stroke.empty() ? 0 : 1), pts.end());
                break;
            }
            default: break;
            }
        }

        EXPECT_EQ(objectsAstray, 0) << "fills drawn with a pen or strokes without the polygon's";
        EXPECT_EQ(piecesApart, 0);
        std::vector<TPoint> distinct;
        for (const TPoint& p : c.ring)
            if (distinct.empty() || !(distinct.back() == p)) distinct.push_back(p);
        if (c.pen.IsNull()) {
            EXPECT_TRUE(stroke.empty());
        } else {
            std::vector<TPoint> closed = distinct;
            closed.push_back(distinct.front());
            EXPECT_TRUE(stroke == closed) << stroke.size() << " points stroked of " << closed.size();
        }
        if (c.brush.IsNull()) {
            EXPECT_TRUE(fills.empty());
            continue;
        }
        for (const auto& f : fills) EXPECT_LE(f.size(), 32767u);
        EXPECT_EQ(fills.size() == 1, c.whole) << fills.size() << " polygons";
        const kvtest::FillCover cover = kvtest::CompareFill(c.ring, fills);
        EXPECT_EQ(cover.wrong, 0) << "of " << cover.inside << " twips inside";
        // Parts overlap where painting twice changes nothing, so that no seam
        // shows between them; elsewhere they only meet.
        if (c.rop == R2_COPYPEN && fills.size() > 1) {
            EXPECT_GT(cover.twice, 0);
        } else {
            EXPECT_EQ(cover.twice, 0);
        }
    }

    // At the limit: one polygon, drawn with its own pen, as given.
    std::vector<TPoint> longest;
    for (int i = 0; i < 32767; ++i) longest.emplace_back(i, i % 2 ? 0 : 100);
    TMetaFileDC dc;
    dc.SelectObject(pen);
    dc.Polygon(longest.data(), int(longest.size()));
    dc.Close();
    const Metafile mf = Parse(dc.Bytes());
    EXPECT_EQ(Functions(mf), (std::vector<std::uint16_t>{META_SETPOLYFILLMODE, META_SETROP2, META_CREATEPENINDIRECT,
                                                         META_SELECTOBJECT, META_CREATEBRUSHINDIRECT, META_SELECTOBJECT,
                                                         META_SETBKMODE, META_SETBKCOLOR, META_POLYGON, META_EOF}));
    const Record& poly = mf.records[8];
    ASSERT_EQ(poly.Int(0), 32767);
    for (int i = 0; i < 32767; i += 1001) EXPECT_EQ(TPoint(poly.Int(1 + 2 * i), poly.Int(2 + 2 * i)), longest[std::size_t(i)]);
}

TEST(MetafileRecorder, FileFormMatchesMemoryForm) {
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath("page.wmf").toStdString();
    auto draw = [](TDC& dc) {
        dc.SetMapMode(MM_ANISOTROPIC);
        dc.SetWindowExt(TSize(100, 100));
        dc.SelectObject(TPen(RGB(0, 0, 0), 5));
        dc.MoveToEx(1, 2);
        dc.LineTo(3, 4);
    };
    TMetaFileDC mem;
    draw(mem);
    ASSERT_TRUE(mem.Close());
    {
        TMetaFileDC file(path);
        ASSERT_TRUE(file.IsOpen());
        draw(file);
        ASSERT_TRUE(file.Close());
        EXPECT_TRUE(file.Close());  // again: the same answer
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    std::vector<std::uint8_t> disk(4096);
    disk.resize(std::fread(disk.data(), 1, disk.size(), f));
    std::fclose(f);
    const Metafile mf = Parse(disk);
    EXPECT_EQ(mf.type, DISKMETAFILE);
    // The same records, byte for byte, behind the type word.
    ASSERT_EQ(disk.size(), mem.Bytes().size());
    EXPECT_TRUE(std::equal(disk.begin() + 2, disk.end(), mem.Bytes().begin() + 2));

    TMetaFileDC nowhere(QDir(dir.path()).filePath("no/such/dir/x.wmf").toStdString());
    EXPECT_FALSE(nowhere.IsOpen());
    nowhere.LineTo(1, 1);
    EXPECT_FALSE(nowhere.Close());
}

}  // namespace
