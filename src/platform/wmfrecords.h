#pragma once
// The Windows metafile (WMF) format: its records built and written, and a whole
// metafile read back and checked.
//
// The format: little-endian 16-bit words. A metafile is an 18-byte header
// (type, header size 9, version 0x0300, total size in words, number of object
// slots, largest record in words, 0) and records, each a 32-bit size in words, a
// 16-bit function number and the parameters (for most records in the reverse
// order of the call's arguments), ended by the EOF record. A placeable metafile
// has a 22-byte header in front: key 0x9AC6CDD7, 0, the bounding box (left, top,
// right, bottom, signed), units per inch, 0 (32 bits) and the XOR of the ten
// words before the checksum.

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kv::wmf {

// Record function numbers.
enum : std::uint16_t {
    META_EOF = 0x0000,
    META_SAVEDC = 0x001E,
    META_SETBKMODE = 0x0102,
    META_SETMAPMODE = 0x0103,
    META_SETROP2 = 0x0104,
    META_SETPOLYFILLMODE = 0x0106,
    META_RESTOREDC = 0x0127,
    META_SELECTOBJECT = 0x012D,
    META_SETTEXTALIGN = 0x012E,
    META_DELETEOBJECT = 0x01F0,
    META_SETBKCOLOR = 0x0201,
    META_SETTEXTCOLOR = 0x0209,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_SETVIEWPORTORG = 0x020D,
    META_SETVIEWPORTEXT = 0x020E,
    META_LINETO = 0x0213,
    META_MOVETO = 0x0214,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_INTERSECTCLIPRECT = 0x0416,
    META_ELLIPSE = 0x0418,
    META_RECTANGLE = 0x041B,
    META_SETPIXEL = 0x041F,
    META_TEXTOUT = 0x0521,
    META_ROUNDRECT = 0x061C,
    META_EXTTEXTOUT = 0x0A32,
};

constexpr std::uint16_t MEMORYMETAFILE = 1;
constexpr std::uint16_t DISKMETAFILE = 2;
constexpr std::uint16_t kMetafileVersion = 0x0300;
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr int kPlaceableHeaderBytes = 22;
constexpr int kHeaderBytes = 18;
constexpr std::uint16_t ALTERNATE = 1;  // polygon fill mode

// ---- Writing.

inline void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

inline void Put32(std::uint8_t* p, std::uint32_t v) {
    Put16(p, std::uint16_t(v));
    Put16(p + 2, std::uint16_t(v >> 16));
}

// v as a signed 16-bit word, held within its range.
inline std::uint16_t Saturate16(long long v) {
    return std::uint16_t(std::int16_t(std::clamp<long long>(v, INT16_MIN, INT16_MAX)));
}

// The 18 bytes of a metafile's header: its type (MEMORYMETAFILE or DISKMETAFILE),
// then from its records their words (the header's added, the sum held to 32
// bits), the number of object slots they use (held to 16 bits) and the words of
// the largest one.
std::array<std::uint8_t, kHeaderBytes> MakeHeader(std::uint16_t type, std::uint64_t recordWords, std::size_t objects,
                                                  std::uint32_t maxRecordWords);

// The box of a placeable header in its units (1440 per inch for twips).
struct PlaceableBox {
    std::int16_t left = 0;
    std::int16_t top = 0;
    std::int16_t right = 0;
    std::int16_t bottom = 0;
    std::uint16_t unitsPerInch = 1440;
};

// The XOR of the ten 16-bit words that precede the checksum (bytes 0 to 19).
std::uint16_t PlaceableChecksum(const std::uint8_t* header);
// The 22 header bytes, checksum included.
std::array<std::uint8_t, kPlaceableHeaderBytes> MakePlaceableHeader(const PlaceableBox& box);
// The placeable form of a metafile: the header, then the metafile's bytes.
std::vector<std::uint8_t> MakePlaceable(const std::vector<std::uint8_t>& metafile,
                                        const PlaceableBox& box);

// One record being built: the parameter words after the size and function.
// Most records are a few words: those stay in the builder itself, so that the
// million lines of a long series cost no allocation each.
class RecordBuilder {
public:
    explicit RecordBuilder(std::uint16_t function) : function_(function) {}
    RecordBuilder& W(std::uint16_t w) {
        if (size_ < kInline) [[likely]]
            inline_[size_] = w;
        else
            Spill(w);
        ++size_;
        return *this;
    }
    RecordBuilder& I(long long v) { return W(Saturate16(v)); }
    RecordBuilder& Reserve(std::size_t words) {
        if (words > kInline) heap_.reserve(words);
        return *this;
    }
    RecordBuilder& D(std::uint32_t v) { return W(std::uint16_t(v)).W(std::uint16_t(v >> 16)); }
    // Bytes, padded with a zero to a whole word.
    RecordBuilder& B(const void* data, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < n; i += 2)
            W(std::uint16_t(p[i] | (i + 1 < n ? p[i + 1] << 8 : 0)));
        return *this;
    }
    std::uint16_t Function() const { return function_; }
    const std::uint16_t* Words() const { return size_ <= kInline ? inline_.data() : heap_.data(); }
    std::size_t Size() const { return size_; }

private:
    static constexpr std::size_t kInline = 16;
    void Spill(std::uint16_t w) {
        if (size_ == kInline) heap_.assign(inline_.begin(), inline_.end());
        heap_.push_back(w);
    }

    std::uint16_t function_;
    std::size_t size_ = 0;
    std::array<std::uint16_t, kInline> inline_;
    std::vector<std::uint16_t> heap_;
};

// ---- Reading.

// One record as read back: its function and its parameter words.
struct Record {
    std::uint16_t function = 0;
    std::vector<std::uint16_t> params;
    std::size_t offset = 0;  // of the record's first byte in the data

    std::int16_t Int(std::size_t i) const { return i < params.size() ? std::int16_t(params[i]) : 0; }
    std::uint32_t Dword(std::size_t i) const {
        return i + 1 < params.size() ? std::uint32_t(params[i]) | (std::uint32_t(params[i + 1]) << 16)
                                     : 0;
    }
    // The parameters' bytes from word i on, at most n bytes.
    std::string Bytes(std::size_t i, std::size_t n) const;
};

struct Metafile {
    bool placeable = false;
    PlaceableBox box;                // when placeable
    std::uint16_t checksum = 0;      // as stored
    std::uint16_t type = 0;
    std::uint16_t headerWords = 0;
    std::uint16_t version = 0;
    std::uint32_t sizeWords = 0;     // as stored: header and records
    std::uint16_t objects = 0;
    std::uint32_t maxRecordWords = 0;
    std::vector<Record> records;     // up to and including the EOF record
};

// Reads a metafile, placeable or not. False, with a reason in *error when given,
// for anything that does not hold together: a short or damaged header, a wrong
// placeable checksum, a record that is shorter than its own header or runs past
// the data, a missing EOF record, header counts that disagree with the records.
bool ParseMetafile(const void* data, std::size_t size, Metafile* out, std::string* error = nullptr);

}  // namespace kv::wmf
