/*
 * Builds the header, placeable prefix and checksum for writing a metafile, and reads a whole
 * metafile back into a checked Metafile. Reading goes in three steps. An optional placeable header
 * is read and its checksum verified. The 18-byte header follows. Records are then walked by their
 * size words up to the EOF record. The header's total size and largest record must match what that
 * walk found.
 */
#include "platform/wmfrecords.h"

#include <cstring>
#include <utility>

namespace kv::wmf {

namespace {

// Little-endian; the caller must make sure every byte read lies inside the data.
std::uint16_t Get16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p) { return Get16(p) | (std::uint32_t(Get16(p + 2)) << 16); }

}  // namespace

std::array<std::uint8_t, kHeaderBytes> MakeHeader(std::uint16_t type, std::uint64_t recordWords, std::size_t objects,
                                                  std::uint32_t maxRecordWords) {
    std::array<std::uint8_t, kHeaderBytes> h{};
    Put16(&h[0], type);
    Put16(&h[2], kHeaderBytes / 2);
    Put16(&h[4], kMetafileVersion);
    // The header's 9 words are added: 100 record words give 109. The sum is capped at UINT32_MAX
    // rather than wrapping.
    Put32(&h[6], std::uint32_t(std::min<std::uint64_t>(recordWords + kHeaderBytes / 2, UINT32_MAX)));
    Put16(&h[10], std::uint16_t(std::min<std::size_t>(objects, UINT16_MAX)));
    Put32(&h[12], maxRecordWords);
    Put16(&h[16], 0);
    return h;
}

std::uint16_t PlaceableChecksum(const std::uint8_t* header) {
    std::uint16_t sum = 0;
    // Ten words cover bytes 0 to 19, so the checksum field at byte 20 never feeds its own value.
    for (int i = 0; i < 10; ++i) sum ^= Get16(header + 2 * i);
    return sum;
}

std::array<std::uint8_t, kPlaceableHeaderBytes> MakePlaceableHeader(const PlaceableBox& box) {
    std::array<std::uint8_t, kPlaceableHeaderBytes> h{};
    Put32(&h[0], kPlaceableKey);
    Put16(&h[4], 0);
    // Signed coordinates are stored as their two's-complement words; ParseMetafile casts them back
    // to int16_t.
    Put16(&h[6], std::uint16_t(box.left));
    Put16(&h[8], std::uint16_t(box.top));
    Put16(&h[10], std::uint16_t(box.right));
    Put16(&h[12], std::uint16_t(box.bottom));
    Put16(&h[14], box.unitsPerInch);
    Put32(&h[16], 0);
    // Must come after every other field is written, since the checksum reads them all.
    Put16(&h[20], PlaceableChecksum(h.data()));
    return h;
}

std::vector<std::uint8_t> MakePlaceable(const std::vector<std::uint8_t>& metafile,
                                        const PlaceableBox& box) {
    const auto header = MakePlaceableHeader(box);
    std::vector<std::uint8_t> out(header.size() + metafile.size());
    std::memcpy(out.data(), header.data(), header.size());
    // Skipped when empty because memcpy with a null source is undefined even for zero bytes.
    if (!metafile.empty()) std::memcpy(out.data() + header.size(), metafile.data(), metafile.size());
    return out;
}

std::string Record::Bytes(std::size_t i, std::size_t n) const {
    std::string s;
    // Low byte first per word, stopping mid-word for odd n: words 0x4241, 0x0043 with n = 3 give
    // "ABC". Fewer than n bytes come back when the params run out.
    for (; i < params.size() && s.size() < n; ++i) {
        s += char(params[i] & 0xFF);
        if (s.size() < n) s += char(params[i] >> 8);
    }
    return s;
}

bool ParseMetafile(const void* data, std::size_t size, Metafile* out, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    // Reset first, so nothing from an earlier parse remains; after a failure *out holds what was
    // read up to it.
    if (!out) return fail("no result");
    *out = Metafile();
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (!p) return fail("no data");
    std::size_t pos = 0;
    if (size >= 4 && Get32(p) == kPlaceableKey) {
        if (size < std::size_t(kPlaceableHeaderBytes)) return fail("short placeable header");
        out->placeable = true;
        out->box.left = std::int16_t(Get16(p + 6));
        out->box.top = std::int16_t(Get16(p + 8));
        out->box.right = std::int16_t(Get16(p + 10));
        out->box.bottom = std::int16_t(Get16(p + 12));
        out->box.unitsPerInch = Get16(p + 14);
        out->checksum = Get16(p + 20);
        if (out->checksum != PlaceableChecksum(p)) return fail("placeable checksum");
        pos = kPlaceableHeaderBytes;
    }
    // Cannot underflow: pos is 22 only after size was checked to be at least 22.
    if (size - pos < std::size_t(kHeaderBytes)) return fail("short header");
    const std::uint8_t* h = p + pos;
    out->type = Get16(h);
    out->headerWords = Get16(h + 2);
    out->version = Get16(h + 4);
    out->sizeWords = Get32(h + 6);
    out->objects = Get16(h + 10);
    out->maxRecordWords = Get32(h + 12);
    if ((out->type != MEMORYMETAFILE && out->type != DISKMETAFILE) || out->headerWords != 9)
        return fail("header type or size");
    pos += kHeaderBytes;

    std::uint32_t largest = 0;
    bool ended = false;
    while (!ended) {
        // Six bytes hold the 32-bit size and the function word, read next.
        if (size - pos < 6) return fail("record past the end");
        const std::uint32_t words = Get32(p + pos);
        // A zero size would also leave pos unchanged and loop forever.
        if (words < 3) return fail("record shorter than its header");
        // Compared in whole words so that words * 2 cannot overflow.
        if ((size - pos) / 2 < words) return fail("record past the end");
        Record r;
        r.offset = pos;
        r.function = Get16(p + pos + 4);
        r.params.reserve(words - 3);
        for (std::uint32_t i = 3; i < words; ++i) r.params.push_back(Get16(p + pos + 2 * i));
        largest = std::max(largest, words);
        // Only the EOF record ends the loop; without one the data runs out and the walk fails as
        // "record past the end".
        ended = r.function == META_EOF;
        pos += std::size_t(words) * 2;
        out->records.push_back(std::move(r));
    }
    const std::size_t start = out->placeable ? kPlaceableHeaderBytes : 0;
    // The stored size excludes the placeable prefix: a 9-word header plus a 3-word EOF record must
    // read 12.
    if ((pos - start) / 2 != out->sizeWords) return fail("header size disagrees");
    if (largest != out->maxRecordWords) return fail("header largest record disagrees");
    return true;
}

}  // namespace kv::wmf
