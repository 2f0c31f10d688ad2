/*
 * Provides a TDC backend that appends each traced call's text to the RecordingDC's log and reports
 * a fixed letter-size page at a chosen density. The log lives in a private base declared before
 * TDC. It is therefore constructed first, and the pointer handed to the backend is valid from the
 * start.
 */
#include "support/helpers/recording_dc.h"

namespace {

class RecordingBackend final : public TDCBackend {
public:
    RecordingBackend(std::vector<std::string>* log, int dpi, bool rasterises)
        : log_(log), dpi_(dpi), rasterises_(rasterises) {}

    int GetDeviceCaps(int index) const override {
        switch (index) {
        case LOGPIXELSX:
        case LOGPIXELSY: return dpi_;
        case HORZRES:
        // The page is 8.5 inches wide and 11 inches high in device pixels, for example 816 by 1056
        // at 96 dpi.
        case PHYSICALWIDTH: return dpi_ * 17 / 2;
        case VERTRES:
        case PHYSICALHEIGHT: return dpi_ * 11;
        case TECHNOLOGY: return DT_RASDISPLAY;
        case PLANES: return 1;
        case BITSPIXEL: return 32;
        case NUMCOLORS: return -1;
        default: return 0;
        }
    }
    void Trace(const TDCCall& call) override { log_->push_back(FormatDCCall(call)); }
    COLORREF SetPixel(const TDC&, TPoint, COLORREF c) override { return c; }
    bool Rasterises() override { return rasterises_; }

private:
    std::vector<std::string>* log_;
    int dpi_;
    bool rasterises_;
};

}  // namespace

RecordingDC::RecordingDC(int dpi, bool rasterises)
    : TDC(std::make_unique<RecordingBackend>(&calls, dpi, rasterises)) {}

std::vector<std::string> RecordingDC::Calls(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (std::string_view(c).substr(0, prefix.size()) == prefix) out.push_back(c);
    return out;
}
