/*
 * Stream support for the page settings (TEnv), user constants and double points, plus the
 * selection flags. Each Streamer reads fields back in exactly the order Write puts them, so a new
 * field must go into both at the same place. MinRecordBytes gives the fewest bytes a record can
 * take in the stream, so a reader can refuse counts the remaining bytes cannot hold before
 * allocating anything. TEnv::Reach derives, through SheetRect and PageReach::ForSheet, how far
 * drawing reaches for the stored sheet.
 */
#include "model/records.h"
#include "model/wordio.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

KV_REGISTER_STREAMABLE(TEnv);
KV_REGISTER_STREAMABLE(TUserConstElement);
KV_REGISTER_STREAMABLE(DoublePoint);

// Sums the record's framing: one byte on each side, the name's length field (1 byte before stream
// version 0x101, else 4), the name, a 4-byte version unless the stream version is 0, and minData.
// For example, DoublePoint at 0x101 gives 1+4+11+4+16+1 = 37.
std::size_t MinRecordBytes(const ipstream& is, std::string_view name, std::size_t minData) {
    const std::uint32_t v = is.getVersion();
    const std::size_t lengthBytes = v < 0x101 ? 1 : 4;
    const std::size_t versionBytes = v != 0 ? 4 : 0;
    return 1 + lengthBytes + name.size() + versionBytes + minData + 1;
}

// ---------------------------------------------------------------- TEnv

TEnv::~TEnv() = default;

TRect TEnv::SheetRect() const {
    // Each difference is taken in 64 bits and clamped to the int32 range, so an extreme stored
    // offset gives INT32_MAX instead of overflowing; 0 - INT32_MIN is one case.
    const auto minus = [](int a, int b) {
        return int(std::clamp<std::int64_t>(std::int64_t(a) - b, INT32_MIN, INT32_MAX));
    };
    return TRect(minus(0, PrintOffsetX), minus(0, PrintOffsetY), minus(PaperWidth, PrintOffsetX),
                 minus(PaperHeight, PrintOffsetY));
}

PageReach PageReach::ForSheet(std::int64_t far) {
    PageReach r;
    // A sheet within SmallSheet keeps the default reach. A larger one widens OffPage and the
    // unclipped square by the whole far value, capped at MostSheet so the cast to int fits.
    if (far <= SmallSheet) return r;
    const int grow = int(std::min(far, MostSheet));
    r.OffPage += grow;
    r.Unclipped = TRect(-SmallSheet - grow, -SmallSheet - grow, SmallSheet + grow, SmallSheet + grow);
    return r;
}

PageReach TEnv::Reach() const {
    const TRect sheet = SheetRect();
    std::int64_t far = std::max<std::int64_t>(PrintableWidth, PrintableHeight);
    for (int side : {sheet.left, sheet.top, sheet.right, sheet.bottom})
        far = std::max<std::int64_t>(far, std::llabs(std::int64_t(side)));
    return PageReach::ForSheet(far);
}

void TEnv::Streamer::Write(opstream& os) const {
    const TEnv* e = GetObject();
    os.writeWord(e->Zoom);
    os.writeRaw32(e->ViewCenterX);
    os.writeRaw32(e->ViewCenterY);
    os.writeRaw32(e->PrintableWidth);
    os.writeRaw32(e->PrintableHeight);
    os.writeRaw32(e->PaperWidth);
    os.writeRaw32(e->PaperHeight);
    os.writeRaw32(e->PrintOffsetX);
    os.writeRaw32(e->PrintOffsetY);
    os.writeWord(e->IsGrid);
    os.writeWord(e->GridPitch);
    os.writeRaw32(std::int32_t(e->PaperColor));
}

void TEnv::Streamer::Read(ipstream& is, std::uint32_t version) const {
    TEnv* e = GetObject();
    e->Zoom = ReadIntWord(is);
    is.readRaw32(e->ViewCenterX);
    is.readRaw32(e->ViewCenterY);
    is.readRaw32(e->PrintableWidth);
    is.readRaw32(e->PrintableHeight);
    is.readRaw32(e->PaperWidth);
    is.readRaw32(e->PaperHeight);
    is.readRaw32(e->PrintOffsetX);
    is.readRaw32(e->PrintOffsetY);
    e->IsGrid = ReadIntWord(is);
    e->GridPitch = ReadIntWord(is);
    is.readRaw32(e->PaperColor);
    // The extra word is read only to stay in step with the following bytes; its value is dropped.
    if (version == 2) is.readWord();  // a setting that only version 2 carried
}

// ---------------------------------------------------------------- TUserConstElement

TUserConstElement::~TUserConstElement() = default;

std::size_t TUserConstElement::MinStoredBytes(const ipstream& is) {
    // The smallest record holds an empty name, which is just its length field, followed by the
    // 8-byte double.
    return MinRecordBytes(is, "TUserConstElement", (is.getVersion() < 0x101 ? 1 : 4) + 8);
}

void TUserConstElement::Streamer::Write(opstream& os) const {
    os.writeString(GetObject()->ConstName);
    os.writeDouble(GetObject()->ConstValue);
}

void TUserConstElement::Streamer::Read(ipstream& is, std::uint32_t) const {
    is.readString(GetObject()->ConstName);
    is.readDouble(GetObject()->ConstValue);
}

// ---------------------------------------------------------------- DoublePoint

DoublePoint::~DoublePoint() = default;

std::size_t DoublePoint::MinStoredBytes(const ipstream& is) {
    return MinRecordBytes(is, "DoublePoint", 16);
}

void DoublePoint::Streamer::Write(opstream& os) const {
    os.writeDouble(GetObject()->X);
    os.writeDouble(GetObject()->Y);
}

void DoublePoint::Streamer::Read(ipstream& is, std::uint32_t) const {
    is.readDouble(GetObject()->X);
    is.readDouble(GetObject()->Y);
}

// ---------------------------------------------------------------- SelectedFlags

void SelectedFlags::Clear() {
    SelAxisTexts1.Flush();
    SelAxisTexts2.Flush();
    SelAxisTexts3.Flush();
    SelAxisTexts4.Flush();
    SelTexts.Flush();
    SelZukeis.Flush();
    State = 0;
}

int SelectedFlags::AnySelected() const {
    // State 1 counts as a selection even when every list is empty.
    return (State == 1 || AnyTextSelected() || AnyZukeiSelected()) ? 1 : 0;
}
