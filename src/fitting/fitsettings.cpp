/*
 * Checks, converts, saves and loads the settings of the two fit dialogs. The dialogs edit
 * CurrentLinearFitSettings and CurrentNonLinearFitSettings. On OK, the Validate functions check
 * the settings, and the fit runs turn the texts into numbers through the Convert functions. The
 * model part of the non-linear settings travels to and from ".nls" files in two steps:
 * NlsFromSettings then WriteNls, and ReadNls then ApplyNlsToSettings.
 */
#include "fitting/fitsettings.h"

#include "fitting/linearfit.h"
#include "model/boxframe.h"
#include "model/plot.h"
#include "platform/cp932.h"
#include "platform/messagebox.h"
#include "platform/numconv.h"
#include "platform/profile.h"
#include "platform/stringtable.h"

#include <cmath>
#include <limits>

LinearFitSettings CurrentLinearFitSettings;
NonLinearFitSettings CurrentNonLinearFitSettings;

// The last four lines must keep the order of the FitModel values that start at
// FitModelExponential, because LinearFitModelFromIndex adds index - 11 to it.
const char* const LinearFitModelNames[LinearFitModelCount] = {
    "0 - polynomial", "1 - polynomial", "2 - polynomial", "3 - polynomial",
    "4 - polynomial", "5 - polynomial", "6 - polynomial", "7 - polynomial",
    "8 - polynomial", "9 - polynomial", "10 - polynomial", "y = A * exp(B * x)",
    "y = A + B * log(x)", "y = A * B ^ x", "y = A * x ^ B",
};

// A text that already fits is returned whole; otherwise it is walked character by character with
// CharNextA and cut after the last character that ends within limit.
std::string CutFitText(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    // Step by characters so that a double-byte character is kept whole or dropped.
    std::string s(text.substr(0, limit + 1));
    const char* begin = s.c_str();
    const char* p = begin;
    std::size_t keep = 0;
    while (*p) {
        const char* next = CharNextA(p);
        if (std::size_t(next - begin) > limit) break;
        keep = std::size_t(next - begin);
        p = next;
    }
    s.resize(keep);
    return s;
}

namespace {

// The dialogs read their number edits into 100-byte buffers.
int LeadingInt99(const std::string& text) { return kv::AtoI(text.substr(0, 99).c_str()); }

}  // namespace

// ---------------------------------------------------------------------------
// Linear fit

const char* LinearFitSettingsError(const LinearFitSettings& s, int seriesRows) {
    const int start = LeadingInt99(s.FitStart);
    const int end = LeadingInt99(s.FitEnd);
    const int divisions = LeadingInt99(s.Divisions);
    // The last line the check accepts is seriesRows - 1; a series of 11 rows allows start and end
    // from 1 to 10.
    const int rows = seriesRows - 1;
    // With end -1 (to the last point) only the start is checked, and only against 1, not against
    // rows.
    if (end == -1) {
        if (start < 1) return "Input data : Invalid fitted start line.";
    } else if (start < 1 || end < 1 || start > rows || end < start) {
        return "Input data : Invalid fitted line.";
    }
    if (divisions <= 0) return "Division number must be positive value.";
    if (divisions > LSQ_MAX_DIVISIONS) return "Division number must be less than 30000 points.";
    return nullptr;
}

int ValidateLinearFitSettings(void* owner, const LinearFitSettings& s, const TPlot& series) {
    const char* error = LinearFitSettingsError(s, series.XData.GetItemsInContainer());
    if (!error) return 1;
    kv::MessageBox(owner, error, nullptr, MB_OK);
    return 0;
}

bool LinearFitModelFromIndex(int index, int* model, int* degree) {
    if (index >= 0 && index <= LSQ_MAX_DEGREE) {
        *model = FitModelPolynomial;
        *degree = index;
        return true;
    }
    // For example, index 13 gives FitModelExponential + 2 with degree 1.
    if (index >= 11 && index <= 14) {
        *model = FitModelExponential + (index - 11);
        *degree = 1;
        return true;
    }
    return false;
}

// The first byte equal to 1 wins, in the order linear, exponent, inverse; a byte holding any other
// non-zero value counts as not chosen.
int FitSpacingFromRadios(BYTE linear, BYTE exponent, BYTE inverse) {
    if (linear == 1) return DivisionLinear;
    if (exponent == 1) return DivisionExponent;
    if (inverse == 1) return DivisionInverse;
    return 0;
}

bool ConvertLinearFitSettings(const LinearFitSettings& s, LinearFitValues* out) {
    // The values are built locally, so *out is written only when every check passes.
    LinearFitValues v;
    if (!LinearFitModelFromIndex(s.ModelIndex, &v.Model, &v.Degree)) return false;
    v.Spacing = FitSpacingFromRadios(s.SpacingLinear, s.SpacingExponent, s.SpacingInverse);
    if (v.Spacing == 0) return false;
    v.Fixed = s.FixedPoint ? 1 : 0;
    v.OutputStart = kv::AtoF(s.OutputStart.c_str());
    v.OutputEnd = kv::AtoF(s.OutputEnd.c_str());
    v.FixedX = kv::AtoF(s.FixedX.c_str());
    v.FixedY = kv::AtoF(s.FixedY.c_str());
    // These take the whole text, not the first 99 characters that LinearFitSettingsError judged.
    v.Divisions = kv::AtoI(s.Divisions.c_str());
    v.FitStart = kv::AtoI(s.FitStart.c_str());
    v.FitEnd = kv::AtoI(s.FitEnd.c_str());
    *out = v;
    return true;
}

// ---------------------------------------------------------------------------
// Non-linear fit

int ValidateNonLinearFitSettings(void* owner, BoxFrame* set, const TPlot* plot,
                                 const NonLinearFitSettings& s) {
    // A null set compiles nothing, so the model check fails. Evaluate's value is thrown away; only
    // a return of 1 counts.
    auto compiles = [&](const std::string& text) {
        double ignored = 0.0;
        return set && set->Evaluate(CutFitText(text, 255), ignored, BoxFrame::EvalCompile, plot, 0,
                                    -1, BoxFrame::ComponentValue) == 1;
    };
    if (!compiles(s.Function)) {
        kv::MessageBox(owner, kv::LoadString(55), nullptr, MB_OK | MB_ICONSTOP);
        return 0;
    }
    for (int k = 0; k < NonLinearParamCount; ++k) {
        // Unticked parameters and empty derivatives, which mean a numeric derivative, are never
        // compiled.
        if (!s.Enabled[k] || s.Derivatives[k].empty()) continue;
        if (!compiles(s.Derivatives[k])) {
            kv::MessageBox(owner, kv::LoadString(56 + k), nullptr, MB_OK | MB_ICONSTOP);
            return 0;
        }
    }
    return 1;
}

namespace {

// A number the fit can start from: not beyond the range of a double and below its
// largest value in magnitude.
bool ConvertBoundedNumber(const std::string& text, double* out) {
    // An overflow comes back flagged with a huge magnitude and is refused. For example, "1e400"
    // fails, while "1e-400" is flagged but near 0 and is kept. The second test also refuses
    // infinities, NaN and the largest double itself.
    bool outOfRange = false;
    const double v = kv::StrToD(text.c_str(), nullptr, &outOfRange);
    // An underflow also sets the flag; the tiny value (or 0) it gives is harmless.
    if (outOfRange && std::fabs(v) >= 1.0) return false;
    if (!(std::fabs(v) < std::numeric_limits<double>::max())) return false;
    *out = v;
    return true;
}

}  // namespace

bool ConvertNonLinearFitSettings(const NonLinearFitSettings& s, NonLinearFitValues* out) {
    NonLinearFitValues v;
    bool any = false;
    // At least one parameter must be ticked.
    for (BYTE e : s.Enabled) any = any || e != 0;
    if (!any) return false;
    for (int k = 0; k < NonLinearParamCount; ++k)
        if (!ConvertBoundedNumber(s.InitialValues[k], &v.Initial[k + 1])) return false;
    double allowance = 0.0;
    if (!ConvertBoundedNumber(s.Allowance, &allowance)) return false;
    // The sign is dropped: "-0.5" becomes 0.5.
    v.Allowance = std::fabs(allowance);
    v.FitStart = kv::AtoI(s.FitStart.c_str());
    if (v.FitStart < 1 || v.FitStart > NlsqMaxRow) return false;
    v.FitEnd = kv::AtoI(s.FitEnd.c_str());
    if (v.FitEnd != -1 && (v.FitEnd < 1 || v.FitEnd > NlsqMaxRow || v.FitEnd < v.FitStart))
        return false;
    v.OutputStart = kv::AtoF(s.OutputStart.c_str());
    v.OutputEnd = kv::AtoF(s.OutputEnd.c_str());
    v.Divisions = kv::AtoI(s.Divisions.c_str());
    // Unlike the linear fit, 0 divisions pass here.
    if (v.Divisions < 0 || v.Divisions > NlsqMaxDivisions) return false;
    v.Spacing = FitSpacingFromRadios(s.SpacingLinear, s.SpacingExponent, s.SpacingInverse);
    if (v.Spacing == 0) return false;
    *out = v;
    return true;
}

// ---------------------------------------------------------------------------
// ".nls" files

namespace {

// Read and write share these keys, so the index k names the same parameter in both.
const char* const kParamKeys[NonLinearParamCount] = {"A", "B", "C", "D", "E", "F", "G", "H", "I"};

std::string ReadValue(const char* section, const char* key, const char* path) {
    // The 256-byte buffer limits a value to 255 characters.
    char buffer[256];
    GetPrivateProfileStringA(section, key, "", buffer, sizeof buffer, path);
    // The buffer may have cut a double-byte character in half.
    return CutFitText(buffer, 255);
}

}  // namespace

NlsFileData ReadNls(const char* path) {
    NlsFileData d;
    if (!path) return d;
    kv::ProfileBatch batch(path);  // one reading for every key
    d.Function = ReadValue("Function", "Function", path);
    for (int k = 0; k < NonLinearParamCount; ++k)
        d.Parameters[k] = int(GetPrivateProfileIntA("Parameters", kParamKeys[k], 0, path));
    for (int k = 0; k < NonLinearParamCount; ++k)
        d.InitialValues[k] = ReadValue("Initvalues", kParamKeys[k], path);
    for (int k = 0; k < NonLinearParamCount; ++k)
        d.Derivatives[k] = ReadValue("Derivative", kParamKeys[k], path);
    return d;
}

int WriteNls(const char* path, const NlsFileData& d, std::string* keptAs) {
    // Cleared first, so a failure other than the flush leaves no name behind.
    if (keptAs) keptAs->clear();
    if (!path) return 0;
    // The file is written once, whole, after every key is set.
    kv::ProfileBatch batch(path);
    // ok only ever drops to 0; every key is still written after a failure.
    int ok = WritePrivateProfileStringA("Function", "Function", d.Function.c_str(), path) ? 1 : 0;
    for (int k = 0; k < NonLinearParamCount; ++k) {
        const std::string v = std::to_string(d.Parameters[k]);
        if (!WritePrivateProfileStringA("Parameters", kParamKeys[k], v.c_str(), path)) ok = 0;
    }
    for (int k = 0; k < NonLinearParamCount; ++k)
        if (!WritePrivateProfileStringA("Initvalues", kParamKeys[k], d.InitialValues[k].c_str(), path))
            ok = 0;
    for (int k = 0; k < NonLinearParamCount; ++k)
        if (!WritePrivateProfileStringA("Derivative", kParamKeys[k], d.Derivatives[k].c_str(), path))
            ok = 0;
    // The batch writes the file here, when it is flushed, and fills keptAs when the file could not
    // return under its name.
    if (!batch.Flush(keptAs)) ok = 0;
    return ok;
}

NlsFileData NlsFromSettings(const NonLinearFitSettings& s) {
    NlsFileData d;
    d.Function = s.Function;
    for (int k = 0; k < NonLinearParamCount; ++k) {
        // Any non-zero Enabled byte is saved as 1.
        d.Parameters[k] = s.Enabled[k] ? 1 : 0;
        d.InitialValues[k] = s.InitialValues[k];
        d.Derivatives[k] = s.Derivatives[k];
    }
    return d;
}

void ApplyNlsToSettings(const NlsFileData& d, NonLinearFitSettings* s) {
    // Loading cuts to FitSettingsTextLimit (254), so a 255-character value from a file loses its
    // last character. The ranges, divisions, allowance and spacing stay as they were.
    s->Function = CutFitText(d.Function);
    for (int k = 0; k < NonLinearParamCount; ++k) {
        s->Enabled[k] = BYTE(NlsCheckState(d.Parameters[k]));
        s->InitialValues[k] = CutFitText(d.InitialValues[k]);
        s->Derivatives[k] = CutFitText(d.Derivatives[k]);
    }
}
