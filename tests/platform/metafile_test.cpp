// The Windows metafile recorder: records read back through the reader and replayed
// on a small model of a player's handle table, the placeable header's bytes, the
// limits of the 16-bit format, and the file form.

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

TEST(PlaceableHeader, BytesAndChecksum) {
    // A 5000 x 3000 twips picture: 0x5711 ^ 0x1388 ^ 0x0BB8 ^ 0x05A0.
    const auto h = MakePlaceableHeader({0, 0, 5000, 3000, 1440});
    const std::vector<std::uint8_t> expected = {
        0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 0x88, 0x13, 0xB8, 0x0B, 0xA0, 0x05,
        0, 0, 0, 0, 0x81, 0x4A};
    EXPECT_EQ(std::vector<std::uint8_t>(h.begin(), h.end()), expected);
    EXPECT_EQ(PlaceableChecksum(h.data()), 0x4A81);
    // Every box: the checksum is the XOR of the ten words before it.
    for (PlaceableBox box : {PlaceableBox{0, 0, 5120, 3120, 1440}, PlaceableBox{-5, 7, 32767, 1, 1440},
                             PlaceableBox{0, 0, 1, 1, 1440}}) {
        const auto b = MakePlaceableHeader(box);
        EXPECT_EQ(b[20] | (b[21] << 8), 0x5711 ^ std::uint16_t(box.left) ^ std::uint16_t(box.top) ^
                                             std::uint16_t(box.right) ^ std::uint16_t(box.bottom) ^
                                             0x05A0 ^ 0x9AC6 ^ 0xCDD7 ^ 0x5711);
    }
}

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
// before it, after that record's objects and attributes; the mapping and the
// saved states, which hold the position, and the end of the recording take it as
// it was.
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
         "move(1,2) save move(5,6) restore rop pen select line(3,4) end"},
        {"a move before the mapping changes",
         [](TDC& dc) {
             dc.MoveToEx(1, 2);
             dc.SetWindowOrg(TPoint(10, 10));
             dc.LineTo(3, 4);
         },
         "move(1,2) origin rop pen select line(3,4) end"},
        {"text placed at its own point, then text at the current position",
         [](TDC& dc) {
             dc.MoveToEx(1, 2);
             dc.TextOut(0, 0, "A");
             dc.SetTextAlign(TA_UPDATECP);
             dc.TextOut(0, 0, "B");
         },
         "rop font select attribute align attribute attribute text align move(1,2) text end"},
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
    dc.MoveToEx(40000, -40000);
    dc.LineTo(-70000, 32767);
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
    EXPECT_EQ(Only(mf, META_MOVETO)[0].params, (std::vector<std::uint16_t>{0x8000, 32767}));
    EXPECT_EQ(Only(mf, META_LINETO)[0].params, (std::vector<std::uint16_t>{32767, 0x8000}));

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

TEST(MetafileReader, RefusesDamagedData) {
    TMetaFileDC dc;
    dc.MoveToEx(1, 2);
    dc.LineTo(3, 4);
    dc.Close();
    const std::vector<std::uint8_t> good = MakePlaceable(dc.Bytes(), {0, 0, 10, 10, 1440});
    Metafile mf;
    ASSERT_TRUE(ParseMetafile(good.data(), good.size(), &mf));

    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    };
    const std::vector<Case> cases = {
        {"truncated", [](auto& b) { b.resize(b.size() - 2); }},
        {"short header", [](auto& b) { b.resize(30); }},
        {"checksum", [](auto& b) { b[10] ^= 1; }},
        {"record size zero", [](auto& b) { b[22 + 18] = 0; }},
        {"record size huge", [](auto& b) { b[22 + 18 + 3] = 0x7F; }},
        {"size in header", [](auto& b) { b[22 + 6] ^= 1; }},
        {"no EOF", [](auto& b) { b.resize(b.size() - 6); }},
        {"header type", [](auto& b) { b[22] = 7; }},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> b = good;
        c.damage(b);
        std::string why;
        EXPECT_FALSE(ParseMetafile(b.data(), b.size(), &mf, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
    EXPECT_FALSE(ParseMetafile(nullptr, 0, &mf));
}

}  // namespace
