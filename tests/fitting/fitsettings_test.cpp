// The fit settings: defaults, the dialogs' checks, the runs' conversions and the
// ".nls" settings files.
#include "fitting/fitsettings.h"
#include "fitting/linearfit.h"
#include "model/boxframe.h"
#include "platform/messagebox.h"
#include "platform/profile.h"
#include "platform/stringtable.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <string>

#include "fit_series.h"
#include "support/helpers/fifo_watchdog.h"
#include "support/helpers/temp_folder.h"

#include <sys/stat.h>

namespace {

// Checked on default-constructed settings; the non-linear Allowance default is the text "0.1",
// which the run converts to 0.1.
TEST(FitSettings, Defaults) {
    const LinearFitSettings l;
    EXPECT_EQ(l.FixedPoint, 0);
    EXPECT_EQ(l.ModelIndex, 1);
    EXPECT_EQ(l.FitStart, "1");
    EXPECT_EQ(l.FitEnd, "-1");
    EXPECT_EQ(l.OutputStart, "0");
    EXPECT_EQ(l.OutputEnd, "10");
    EXPECT_EQ(l.Divisions, "100");
    EXPECT_EQ(l.FixedX, "0");
    EXPECT_EQ(l.FixedY, "0");
    // With weights 1, 2 and 4 and flags of 0 or 1, a sum of 1 means only the linear spacing is
    // chosen.
    EXPECT_EQ(l.SpacingLinear + 2 * l.SpacingExponent + 4 * l.SpacingInverse, 1);

    const NonLinearFitSettings n;
    for (BYTE e : n.Enabled) EXPECT_EQ(e, 0);
    EXPECT_EQ(n.FitStart, "1");
    EXPECT_EQ(n.FitEnd, "-1");
    EXPECT_EQ(n.Divisions, "100");
    EXPECT_EQ(n.Function, "");
    EXPECT_EQ(n.Allowance, "0.1");
    EXPECT_EQ(n.SpacingLinear + 2 * n.SpacingExponent + 4 * n.SpacingInverse, 1);

    // Names 0 to 10 are the polynomial degrees; 14, the last, is the power model.
    EXPECT_STREQ(LinearFitModelNames[0], "0 - polynomial");
    EXPECT_STREQ(LinearFitModelNames[10], "10 - polynomial");
    EXPECT_STREQ(LinearFitModelNames[14], "y = A * x ^ B");
}

TEST(FitSettings, LinearDialogChecks) {
    const char* kStart = "Input data : Invalid fitted start line.";
    const char* kLine = "Input data : Invalid fitted line.";
    const char* kPositive = "Division number must be positive value.";
    const char* kTooMany = "Division number must be less than 30000 points.";
    // A nullptr want means LinearFitSettingsError returns nullptr, a pass; otherwise the returned
    // message is compared by text.
    struct Case {
        const char* start;
        const char* end;
        const char* divisions;
        int rows;
        const char* want;  // nullptr: passes
    };
    // Every case has 10 rows and changes only start, end and divisions from the defaults.
    const Case cases[] = {
        {"1", "-1", "100", 10, nullptr},
        {"0", "-1", "100", 10, kStart},
        {"50", "-1", "100", 10, nullptr},  // beyond the rows passes; the fit finds no points
        {"9", "10", "100", 10, nullptr},
        {"10", "10", "100", 10, kLine},    // start must not exceed rows - 1
        {"1", "20", "100", 10, nullptr},   // the fit clips the end
        {"5", "3", "100", 10, kLine},
        {"0", "3", "100", 10, kLine},
        {"2", "0", "100", 10, kLine},
        {"abc", "5", "100", 10, kLine},
        {"1", "-1", "30000", 10, nullptr},
        {"1", "-1", "30001", 10, kTooMany},
        {"1", "-1", "0", 10, kPositive},
        {"1", "-1", "-5", 10, kPositive},
        {"1", "-1", "abc", 10, kPositive},
        {"5", "3", "0", 10, kLine},        // the first failing check wins
    };
    for (const Case& c : cases) {
        LinearFitSettings s;
        s.FitStart = c.start;
        s.FitEnd = c.end;
        s.Divisions = c.divisions;
        const char* got = LinearFitSettingsError(s, c.rows);
        if (c.want) {
            EXPECT_STREQ(got, c.want) << c.start << " " << c.end << " " << c.divisions;
        } else {
            EXPECT_EQ(got, nullptr) << c.start << " " << c.end << " " << c.divisions;
        }
    }
    // Only the first 99 characters of a number are read.
    LinearFitSettings s;
    // The 100th character, the 5, is not read, so the text reads as 0 and fails the positive
    // check.
    s.Divisions = std::string(99, '0') + "5";
    EXPECT_STREQ(LinearFitSettingsError(s, 10), kPositive);

    // The box: no caption (the application's name), OK only, no icon.
    kv::ScriptedMessageBoxes boxes;
    // ValidateLinearFitSettings checks against the series' rows and shows the first failing
    // message in a box; it returns 1 without a box when all checks pass.
    auto series = fittest::MakeSeries({1, 2, 3}, {1, 2, 3});
    s = LinearFitSettings();
    EXPECT_EQ(ValidateLinearFitSettings(nullptr, s, *series), 1);
    EXPECT_TRUE(boxes.Shown().empty());
    s.FitStart = "0";
    EXPECT_EQ(ValidateLinearFitSettings(nullptr, s, *series), 0);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, kStart);
    EXPECT_EQ(boxes.Shown()[0].caption, kv::kApplicationTitle);
    EXPECT_EQ(boxes.Shown()[0].flags, MB_OK);
}

TEST(FitSettings, LinearConversion) {
    int model = 0, degree = -1;
    // Indices 0 to 10 are polynomials whose degree is the index itself.
    for (int i = 0; i <= 10; ++i) {
        ASSERT_TRUE(LinearFitModelFromIndex(i, &model, &degree));
        EXPECT_EQ(model, FitModelPolynomial);
        EXPECT_EQ(degree, i);
    }
    const int models[] = {FitModelExponential, FitModelLogarithmic, FitModelGeometric, FitModelPower};
    // 11 to 14 are the exponential, logarithmic, geometric and power models, each of degree 1.
    for (int i = 11; i <= 14; ++i) {
        ASSERT_TRUE(LinearFitModelFromIndex(i, &model, &degree));
        EXPECT_EQ(model, models[i - 11]);
        EXPECT_EQ(degree, 1);
    }
    EXPECT_FALSE(LinearFitModelFromIndex(-1, &model, &degree));
    EXPECT_FALSE(LinearFitModelFromIndex(15, &model, &degree));

    // The first chosen radio wins in the order linear, exponent, inverse; none chosen gives 0,
    // which the non-linear conversion rejects.
    EXPECT_EQ(FitSpacingFromRadios(1, 1, 1), DivisionLinear);
    EXPECT_EQ(FitSpacingFromRadios(0, 1, 1), DivisionExponent);
    EXPECT_EQ(FitSpacingFromRadios(0, 0, 1), DivisionInverse);
    EXPECT_EQ(FitSpacingFromRadios(0, 0, 0), 0);

    LinearFitSettings s;
    s.ModelIndex = 12;
    s.FixedPoint = 1;
    // The texts are read leniently: " 1.5e1xyz" gives 15 from its leading number, "junk" gives 0,
    // "25.9" is cut to 25 divisions and "3d0" gives 3.
    s.OutputStart = " 1.5e1xyz";
    s.OutputEnd = "junk";
    s.Divisions = "25.9";
    s.FixedX = "-2";
    s.FixedY = "3d0";
    s.FitEnd = "7";
    s.SpacingLinear = 0;
    s.SpacingInverse = 1;
    LinearFitValues v;
    ASSERT_TRUE(ConvertLinearFitSettings(s, &v));
    EXPECT_EQ(v.Model, FitModelLogarithmic);
    EXPECT_EQ(v.Degree, 1);
    EXPECT_EQ(v.Fixed, 1);
    EXPECT_EQ(v.OutputStart, 15);
    EXPECT_EQ(v.OutputEnd, 0);
    EXPECT_EQ(v.Divisions, 25);
    EXPECT_EQ(v.FixedX, -2);
    EXPECT_EQ(v.FixedY, 3);
    // FitStart keeps its default "1"; FitEnd 7 is taken as typed, with no row count to check it
    // against.
    EXPECT_EQ(v.FitStart, 1);
    EXPECT_EQ(v.FitEnd, 7);
    EXPECT_EQ(v.Spacing, DivisionInverse);
    // An index past the model names fails the whole conversion.
    s.ModelIndex = 15;
    EXPECT_FALSE(ConvertLinearFitSettings(s, &v));
}

// Validation compiles the model, then the derivative of each ticked parameter that has one; an
// empty derivative passes.
TEST(FitSettings, NonLinearDialogCompilesModelAndTickedDerivatives) {
    BoxFrame set;
    auto series = fittest::MakeSeries({1, 2}, {1, 2});
    kv::ScriptedMessageBoxes boxes;
    NonLinearFitSettings s;
    s.Function = "a*exp(-b*x)";
    // Nothing ticked: only the model is compiled.
    EXPECT_EQ(ValidateNonLinearFitSettings(nullptr, &set, series.get(), s), 1);
    // Index 3 is D; its text does not compile, but D is not ticked yet.
    s.Derivatives[3] = "foo";  // D, not ticked: not compiled
    s.Enabled[0] = 1;         // A with an empty derivative: numeric
    s.Enabled[1] = 1;
    s.Derivatives[1] = "-a*x*exp(-b*x)";
    EXPECT_EQ(ValidateNonLinearFitSettings(nullptr, &set, series.get(), s), 1);
    EXPECT_TRUE(boxes.Shown().empty());

    // Ticking D gets its derivative compiled, and it fails with string 59, within the range 56 to
    // 64 used for A to I.
    s.Enabled[3] = 1;
    EXPECT_EQ(ValidateNonLinearFitSettings(nullptr, &set, series.get(), s), 0);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, kv::LoadString(59));
    EXPECT_EQ(boxes.Shown()[0].text, "不正な dy/dD。");
    EXPECT_EQ(boxes.Shown()[0].flags, MB_OK | MB_ICONSTOP);
    EXPECT_EQ(boxes.Shown()[0].caption, kv::kApplicationTitle);

    // A bad model is reported before any derivative; "%i" has no series number here.
    for (const char* model : {"a=b", "a*%i", "x+foo"}) {
        // Cleared so each model's single box is counted alone.
        boxes.Clear();
        s.Function = model;
        EXPECT_EQ(ValidateNonLinearFitSettings(nullptr, &set, series.get(), s), 0) << model;
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text, "不正な関数式です。");
    }
    // The messages of dy/dA to dy/dI are strings 56 to 64.
    for (int k = 0; k < 9; ++k) EXPECT_EQ(kv::LoadString(56 + k), std::string("不正な dy/d") + char('A' + k) + "。");
}

TEST(FitSettings, NonLinearRunChecks) {
    // Ticks only C, index 2, with start text 2.5.
    auto valid = [] {
        NonLinearFitSettings s;
        s.Enabled[2] = 1;
        s.InitialValues[2] = "2.5";
        return s;
    };
    NonLinearFitValues v;
    ASSERT_TRUE(ConvertNonLinearFitSettings(valid(), &v));
    // The run's values are indexed from 1, so InitialValues[2] lands in Initial[3].
    EXPECT_EQ(v.Initial[3], 2.5);
    EXPECT_EQ(v.Initial[1], 0.0);  // an empty text is 0
    EXPECT_DOUBLE_EQ(v.Allowance, 0.1);
    EXPECT_EQ(v.FitStart, 1);
    EXPECT_EQ(v.FitEnd, -1);
    EXPECT_EQ(v.Divisions, 100);
    EXPECT_EQ(v.Spacing, DivisionLinear);

    struct Case {
        const char* what;
        std::function<void(NonLinearFitSettings&)> change;
        bool passes;
    };
    // The bounds: start 1 to 32000, end -1 or from start up to 32000, divisions 0 to 31999, start
    // values smaller in size than the largest double with underflow allowed; the output texts are
    // not checked here.
    const Case cases[] = {
        {"nothing ticked", [](auto& s) { s.Enabled[2] = 0; }, false},
        {"initial value beyond a double", [](auto& s) { s.InitialValues[5] = "1e400"; }, false},
        {"initial value at the largest double", [](auto& s) { s.InitialValues[0] = "-1.7976931348623157e308"; }, false},
        {"initial value just below it", [](auto& s) { s.InitialValues[8] = "1.7976931348623155e308"; }, true},
        {"underflowing initial value", [](auto& s) { s.InitialValues[1] = "1e-400"; }, true},
        {"Allowance beyond a double", [](auto& s) { s.Allowance = "-1e999"; }, false},
        {"start 32000", [](auto& s) { s.FitStart = "32000"; }, true},
        {"start 32001", [](auto& s) { s.FitStart = "32001"; }, false},
        {"start 0", [](auto& s) { s.FitStart = "0"; }, false},
        {"end below start", [](auto& s) { s.FitStart = "5"; s.FitEnd = "4"; }, false},
        {"end 32001", [](auto& s) { s.FitEnd = "32001"; }, false},
        {"end -2", [](auto& s) { s.FitEnd = "-2"; }, false},
        {"end 32000", [](auto& s) { s.FitEnd = "32000"; }, true},
        {"divisions 0", [](auto& s) { s.Divisions = "0"; }, true},
        {"divisions 31999", [](auto& s) { s.Divisions = "31999"; }, true},
        {"divisions 32000", [](auto& s) { s.Divisions = "32000"; }, false},
        {"divisions -1", [](auto& s) { s.Divisions = "-1"; }, false},
        {"no spacing chosen", [](auto& s) { s.SpacingLinear = 0; }, false},
        {"unchecked output", [](auto& s) { s.OutputStart = "x"; s.OutputEnd = "1e999"; }, true},
    };
    for (const Case& c : cases) {
        NonLinearFitSettings s = valid();
        c.change(s);
        EXPECT_EQ(ConvertNonLinearFitSettings(s, &v), c.passes) << c.what;
    }
    NonLinearFitSettings s = valid();
    s.Allowance = "-5";
    ASSERT_TRUE(ConvertNonLinearFitSettings(s, &v));
    // A negative Allowance is taken by its size, -5 becoming 5.
    EXPECT_EQ(v.Allowance, 5.0);
}

TEST(FitSettings, CutKeepsDoubleByteCharactersWhole) {
    EXPECT_EQ(CutFitText("abcdef", 4), "abcd");
    // Bytes 2 and 3 form one double-byte pair; cutting at 3 would split it, so both go and "ab" is
    // left.
    EXPECT_EQ(CutFitText("ab\x82\xA0", 3), "ab");  // would split the last character
    EXPECT_EQ(CutFitText("ab\x82\xA0", 4), "ab\x82\xA0");
    // Without a limit, 300 characters are cut to 254.
    EXPECT_EQ(CutFitText(std::string(300, 'x')).size(), 254u);
}

class NlsFile : public ::testing::Test {
protected:
    // A fresh temporary folder per test, removed with its contents when the fixture is destroyed.
    QTemporaryDir dir;
    std::string Path(const char* name) { return dir.filePath(name).toStdString(); }
};

TEST_F(NlsFile, RoundTripKeepsOtherSections) {
    const std::string path = Path("model.nls");
    {
        std::ofstream f(path);
        // Written before the save, which must leave [Notes] and the unrelated key Z in place.
        f << "[Notes]\nauthor=me\n[Parameters]\nZ=9\n";
    }
    NonLinearFitSettings s;
    s.Function = "a*exp(-b*x)+c";
    s.Enabled[0] = s.Enabled[1] = s.Enabled[8] = 1;
    s.InitialValues[0] = "5";
    s.InitialValues[1] = "1.3e-1";
    s.InitialValues[4] = "7";
    s.Derivatives[1] = "-a*x*exp(-b*x)";
    s.Derivatives[8] = "1";
    ASSERT_EQ(WriteNls(path.c_str(), NlsFromSettings(s)), 1);

    NonLinearFitSettings loaded;
    loaded.FitStart = "3";
    loaded.Allowance = "2";
    loaded.SpacingLinear = 0;
    loaded.SpacingInverse = 1;
    // Set before loading to show which fields the file overwrites: the tick on D is cleared by the
    // file, while range, Allowance and spacing are not in it.
    loaded.Enabled[3] = 1;
    ApplyNlsToSettings(ReadNls(path.c_str()), &loaded);
    EXPECT_EQ(loaded.Function, s.Function);
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(loaded.Enabled[k], s.Enabled[k]) << k;
        EXPECT_EQ(loaded.InitialValues[k], s.InitialValues[k]) << k;
        EXPECT_EQ(loaded.Derivatives[k], s.Derivatives[k]) << k;
    }
    // The range, output, spacing and Allowance are not in the file.
    EXPECT_EQ(loaded.FitStart, "3");
    EXPECT_EQ(loaded.Allowance, "2");
    EXPECT_EQ(loaded.SpacingInverse, 1);

    char buf[64];
    // Read straight through the profile API, not through ReadNls.
    GetPrivateProfileStringA("Notes", "author", "", buf, sizeof buf, path.c_str());
    EXPECT_STREQ(buf, "me");
    EXPECT_EQ(GetPrivateProfileIntA("Parameters", "Z", 0, path.c_str()), 9u);
    GetPrivateProfileStringA("Parameters", "B", "", buf, sizeof buf, path.c_str());
    // A ticked parameter is stored as "1" under its letter in [Parameters].
    EXPECT_STREQ(buf, "1");
}

TEST_F(NlsFile, MissingDamagedAndOddFiles) {
    // No file: every value empty, every box clear.
    NlsFileData none = ReadNls(Path("absent.nls").c_str());
    EXPECT_EQ(none.Function, "");
    for (int k = 0; k < 9; ++k) EXPECT_EQ(none.Parameters[k], 0);

    // Values other than 0 and 1, and overlong texts, from a hand-made file.
    const std::string odd = Path("odd.nls");
    {
        std::ofstream f(odd);
        // A 400-character function, tick values that are neither 0 nor 1, and a start value for A
        // only.
        f << "[Function]\nFunction=" << std::string(400, 'x') << "\n"
          << "[Parameters]\nA=5\nB=-1\nC=0\nD=junk\nE=99999999999999999999\n"
          << "[Initvalues]\nA=1\n";
    }
    NlsFileData d = ReadNls(odd.c_str());
    // ReadNls keeps 255 characters of the function, and applying it to the settings cuts them to
    // 254.
    EXPECT_EQ(d.Function.size(), 255u);
    NonLinearFitSettings s;
    s.InitialValues[1] = "left over";
    ApplyNlsToSettings(d, &s);
    EXPECT_EQ(s.Function.size(), 254u);
    // A, B and E, whose values are not 0, come out ticked; C is 0 and the unreadable D is clear.
    const BYTE want[9] = {1, 1, 0, 0, 1, 0, 0, 0, 0};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(s.Enabled[k], want[k]) << k;
    EXPECT_EQ(s.InitialValues[0], "1");
    EXPECT_EQ(s.InitialValues[1], "");  // a missing key empties the field

    // Binary garbage reads as a file without the keys.
    const std::string junk = Path("junk.nls");
    {
        std::ofstream f(junk, std::ios::binary);
        // 5000 bytes from a fixed multiplier pattern, not text.
        for (int i = 0; i < 5000; ++i) f.put(char((i * 7919) & 0xFF));
    }
    NlsFileData g = ReadNls(junk.c_str());
    // Only the length bound is required of a garbage file.
    EXPECT_LE(g.Function.size(), 255u);

    // A file that cannot be written says so.
    EXPECT_EQ(WriteNls(Path("no/such/dir/x.nls").c_str(), NlsFileData()), 0);
}

TEST_F(NlsFile, APipeChosenAsSettingsFileIsNotWaitedOn) {
    // Skipped where the temporary folder cannot hold named pipes.
    KVTEST_SKIP_UNLESS_FOLDER_CAN(NamedPipes);
    const std::string pipe = Path("pipe.nls");
    kvtest::MakeFifo(pipe);
    // Both calls run inside the watchdog: ReadNls must return empty data with no ticks, and
    // WriteNls must return 0 on the pipe.
    kvtest::WithFifoWatchdog(pipe, [&] {
        NlsFileData d = ReadNls(pipe.c_str());
        EXPECT_EQ(d.Function, "");
        for (int k = 0; k < 9; ++k) EXPECT_EQ(d.Parameters[k], 0);
        NlsFileData model;
        model.Function = "a*x";
        EXPECT_EQ(WriteNls(pipe.c_str(), model), 0);
    });
    struct stat st;
    ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
    // The path is still a pipe afterwards, not replaced by a regular file.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
