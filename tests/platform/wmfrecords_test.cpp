// The metafile format: the placeable header's bytes, and the reader's refusal of
// damaged data.

#include "platform/wmfrecords.h"

#include "platform/metafile.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace kv::wmf;

namespace {

TEST(PlaceableHeader, BytesAndChecksum) {
    // A 5000 x 3000 twips picture: 0x5711 ^ 0x1388 ^ 0x0BB8 ^ 0x05A0.
    const auto h = MakePlaceableHeader({0, 0, 5000, 3000, 1440});
    // The 22 bytes run: four key bytes, a zero handle word, then left, top, right and bottom as
    // little-endian words (5000 as 0x88 0x13), then 1440 units per inch, four zero reserved bytes
    // and the checksum.
    const std::vector<std::uint8_t> expected = {
        0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 0x88, 0x13, 0xB8, 0x0B, 0xA0, 0x05,
        0, 0, 0, 0, 0x81, 0x4A};
    EXPECT_EQ(std::vector<std::uint8_t>(h.begin(), h.end()), expected);
    EXPECT_EQ(PlaceableChecksum(h.data()), 0x4A81);
    // Every box: the checksum is the XOR of the ten words before it.
    for (PlaceableBox box : {PlaceableBox{0, 0, 5120, 3120, 1440}, PlaceableBox{-5, 7, 32767, 1, 1440},
                             PlaceableBox{0, 0, 1, 1, 1440}}) {
        const auto b = MakePlaceableHeader(box);
        // The leading and trailing 0x5711 cancel, leaving the XOR of the box words, the 1440 and
        // the two key words; a negative left such as -5 enters as its 16-bit form 0xFFFB.
        EXPECT_EQ(b[20] | (b[21] << 8), 0x5711 ^ std::uint16_t(box.left) ^ std::uint16_t(box.top) ^
                                             std::uint16_t(box.right) ^ std::uint16_t(box.bottom) ^
                                             0x05A0 ^ 0x9AC6 ^ 0xCDD7 ^ 0x5711);
    }
}

TEST(MetafileReader, RefusesDamagedData) {
    TMetaFileDC dc;
    dc.MoveToEx(1, 2);
    dc.LineTo(3, 4);
    dc.Close();
    // The 22-byte placeable header comes first, so the metafile header starts at byte 22 in the
    // damages below.
    const std::vector<std::uint8_t> good = MakePlaceable(dc.Bytes(), {0, 0, 10, 10, 1440});
    Metafile mf;
    ASSERT_TRUE(ParseMetafile(good.data(), good.size(), &mf));

    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    };
    // Byte 22+6 lies in the metafile header's size field, and 22+18 begins the first record's
    // size; cutting six bytes drops the closing end record.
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
        // Each damage works on a fresh copy of the good bytes, so damages never pile up.
        std::vector<std::uint8_t> b = good;
        c.damage(b);
        std::string why;
        EXPECT_FALSE(ParseMetafile(b.data(), b.size(), &mf, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
    EXPECT_FALSE(ParseMetafile(nullptr, 0, &mf));
}

}  // namespace
