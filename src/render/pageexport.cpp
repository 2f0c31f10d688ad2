#include "render/pageexport.h"

#include "platform/cformat.h"
#include "platform/escape.h"
#include "platform/filterfolder.h"
#include "platform/messagebox.h"
#include "platform/metafile.h"
#include "platform/paths.h"
#include "platform/safefile.h"
#include "platform/writermessages.h"
#include "platform/stringtable.h"
#include "render/graphdraw.h"
#include "render/kvx.h"
#include "render/output.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// String ids.
constexpr int kWriteError = 26;
constexpr int kCannotOpen = 27;
constexpr int kInterrupted = 108;
constexpr int kFilterNotStarted = 1401;
constexpr int kFilterFailed = 1402;
constexpr int kFilterCrashed = 1403;
constexpr int kPictureTooLarge = 1404;
constexpr int kNoFilterOutput = 1406;
constexpr int kFilterOutputNotAFile = 1407;
constexpr int kToldThroughProc = 1450;
constexpr int kMayStayAfterExport = 1455;  // the output found may be left aside after a put that stood

constexpr std::size_t kCopyBlock = 2048;
constexpr int kFilterPollMs = 100;

void Stop(const ExportPage& page, const std::string& text) {
    kv::MessageBox(page.Owner, text, nullptr, MB_OK | MB_ICONSTOP);
}

void Stop(const ExportPage& page, int id) { Stop(page, kv::LoadString(id)); }

// Why a write of the output failed: a file another save or program holds, or
// another program's file put under its name, is told as such; any other failure
// as a write error.
int WriteFailure(const kv::ReplacingFileWriter& out) {
    return kv::WriteFailureMessage(out.Refused(), kWriteError, kv::WriterWords::Export);
}

// Where a write that failed left the file it found, where that could not get its
// name back; or where a write that succeeded left a file another program put
// there.
void TellKept(const ExportPage& page, const kv::ReplacingFileWriter& out) {
    if (const std::string note = kv::KeptNote(out, kv::WriterWords::Export); !note.empty()) Stop(page, note);
}

// A file in the system's temporary folder, created empty, named from a prefix;
// removed when this goes.
class TempFile {
public:
    explicit TempFile(const char* prefix)
        : file_(QDir(QDir::tempPath()).filePath(QString::fromLatin1(prefix) + "XXXXXX.tmp")) {
        file_.setAutoRemove(true);
        if (file_.open()) {
            path_ = file_.fileName().toStdString();
            file_.close();  // the name stays reserved until removal
        }
    }
    bool Made() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }  // UTF-8

private:
    QTemporaryFile file_;
    std::string path_;
};

// A local path as the file system takes it.
std::string Local(const std::string& utf8) {
    return QFile::encodeName(QString::fromStdString(utf8)).toStdString();
}

// The UTF-8 form of a local path.
std::string Utf8(const std::string& local) {
    return QFile::decodeName(QByteArray::fromStdString(local)).toStdString();
}

// The message that tells why a filter's file did not take the output's name.
int Why(kv::FilterTake took) {
    switch (took) {
    case kv::FilterTake::Done: break;
    case kv::FilterTake::NoFile: return kNoFilterOutput;
    case kv::FilterTake::NotAFile: return kFilterOutputNotAFile;
    case kv::FilterTake::Unreadable: return kCannotOpen;
    case kv::FilterTake::NameTaken: return kv::RefusedWriteMessage(kv::Refusal::NameTaken, kv::WriterWords::Export);
    case kv::FilterTake::Busy: return kv::RefusedWriteMessage(kv::Refusal::Busy);
    case kv::FilterTake::InUse: return kv::RefusedWriteMessage(kv::Refusal::InUse);
    case kv::FilterTake::Failed: return kWriteError;
    }
    return 0;
}

// The writer of a file the user named; null when there is no usable name, told
// by failure, or by its own message where the writer refused it for a reason
// of its own (another user's link).
std::unique_ptr<kv::ReplacingFileWriter> OpenOutput(const ExportPage& page, const std::string& name,
                                                    const char* failure) {
    std::unique_ptr<kv::ReplacingFileWriter> w;
    if (!name.empty() && name.back() != '/') w = std::make_unique<kv::ReplacingFileWriter>(Local(name));
    if (w && w->File()) return w;
    const int why = w ? kv::RefusedWriteMessage(w->Refused(), kv::WriterWords::Export) : 0;
    if (why) Stop(page, why);
    else Stop(page, failure);
    return nullptr;
}

}  // namespace

ExportPage MakeExportPage(const GraphDocument& doc, int wmfMargin, void* owner) {
    ExportPage page;
    const TIArrayAsVector<BoxFrame>* sets = &doc.AxisSets;
    page.DrawGraph = [sets](int mode, TDC& dc, FILE* file, TRect* extent) {
        DrawGraph(*sets, mode, dc, file, extent);
    };
    if (doc.Env) {
        page.PrintableWidth = doc.Env->PrintableWidth;
        page.PrintableHeight = doc.Env->PrintableHeight;
        page.Sheet = doc.Env->SheetRect();
    }
    page.WMFMargin = wmfMargin;
    page.Owner = owner;
    return page;
}

namespace {

// One axis of a picture's window: from lo to hi, page twips.
struct Span {
    std::int64_t lo, hi;
};

constexpr std::int64_t kMost = INT16_MAX;  // a metafile window's widest side

// The part of want (the widened extent) that holds core and reaches out from it
// until it spans a metafile window's widest side, or core where that alone is
// wider.
Span Reach(Span want, Span core) {
    const std::int64_t roomLo = core.lo - want.lo;
    const std::int64_t roomHi = want.hi - core.hi;
    const std::int64_t spare = std::max<std::int64_t>(0, kMost - (core.hi - core.lo));
    // Half the spare width each way; what one side does not need goes to the other.
    const std::int64_t lo = std::min(roomLo, std::max(spare / 2, spare - roomHi));
    const std::int64_t hi = std::min(roomHi, spare - lo);
    return Span{core.lo - lo, core.hi + hi};
}

// What of [lo, hi] is drawn on the sheet's [sheetLo, sheetHi], widened by the
// margin and kept inside want; where nothing is, the edge of want nearest the
// sheet.
Span OnSheet(std::int64_t lo, std::int64_t hi, std::int64_t sheetLo, std::int64_t sheetHi, std::int64_t m,
             Span want) {
    if (hi < sheetLo) return Span{want.hi, want.hi};
    if (lo > sheetHi) return Span{want.lo, want.lo};
    return Span{std::max(want.lo, std::max(lo, sheetLo) - m), std::min(want.hi, std::min(hi, sheetHi) + m)};
}

bool Within16Bits(const TRect& r) {
    return r.left >= INT16_MIN && r.top >= INT16_MIN && r.right <= INT16_MAX && r.bottom <= INT16_MAX;
}

// The box of the ink that draw puts inside window (page twips), recorded dry and
// cut at the window; a window longer than a metafile's side is recorded in
// pieces of nearly one size that each fits. False where Escape stopped the
// drawing.
bool InkInside(const TRect& window, const std::function<bool(TDC&)>& draw, std::optional<TRect>* ink) {
    const Span x{window.left, window.right}, y{window.top, window.bottom};
    const auto pieces = [](Span s) { return std::max<std::int64_t>(1, (s.hi - s.lo + kMost - 1) / kMost); };
    const auto piece = [](Span s, std::int64_t n, std::int64_t i) {
        return Span{s.lo + (s.hi - s.lo) * i / n, s.lo + (s.hi - s.lo) * (i + 1) / n};
    };
    const std::int64_t nx = pieces(x), ny = pieces(y);
    ink->reset();
    for (std::int64_t i = 0; i < nx; ++i) {
        for (std::int64_t j = 0; j < ny; ++j) {
            const Span px = piece(x, nx, i), py = piece(y, ny, j);
            TMetaFileDC dry;
            dry.KeepInk();
            StartPageMetafile(dry, MetafileWindow{TRect(int(px.lo), int(py.lo), int(px.hi), int(py.hi)), true, true});
            if (!draw(dry)) return false;
            const std::optional<TRect> got = dry.InkBox();
            if (!got) continue;
            if (!*ink) *ink = *got;
            TRect& r = **ink;
            r = TRect(std::min(r.left, got->left), std::min(r.top, got->top), std::max(r.right, got->right),
                      std::max(r.bottom, got->bottom));
        }
    }
    return true;
}

}  // namespace

MetafileWindow MetafileWindowFor(const TRect& extent, int margin, const TRect& sheet,
                                 const std::function<bool(TDC&)>& draw) {
    const std::int64_t m = margin;
    const std::int64_t left = std::int64_t(extent.left) - m, top = std::int64_t(extent.top) - m;
    // A margin that swallows the drawing still leaves a picture of one twip.
    const Span x{left, left + std::max<std::int64_t>(1, std::int64_t(extent.right) + m - left)};
    const Span y{top, top + std::max<std::int64_t>(1, std::int64_t(extent.bottom) + m - top)};
    const auto sat = [](std::int64_t v) { return int(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX)); };
    auto window = [&sat](Span sx, Span sy) { return TRect(sat(sx.lo), sat(sy.lo), sat(sx.hi), sat(sy.hi)); };
    const auto tooLong = [](Span s) { return s.hi - s.lo > kMost; };
    // s moved in to the ink from inkLo to inkHi, with the margin, where that lies inside it.
    const auto atInk = [m](Span s, std::int64_t inkLo, std::int64_t inkHi) {
        return Span{std::max(s.lo, inkLo - m), std::min(s.hi, inkHi + m)};
    };
    MetafileWindow w;

    // Along a side too long for a metafile, the part drawn on the sheet first.
    const bool longX = tooLong(x), longY = tooLong(y);
    Span cx = longX ? OnSheet(extent.left, extent.right, sheet.left, sheet.right, m, x) : x;
    Span cy = longY ? OnSheet(extent.top, extent.bottom, sheet.top, sheet.bottom, m, y) : y;
    // On a sheet longer than that, the extent's part may run over blank paper to
    // the sheet's edge, toward something far off: the sheet's drawing is its ink.
    std::optional<TRect> ink;
    std::optional<TRect> measured;  // where the ink was measured
    if (draw && (tooLong(cx) || tooLong(cy))) {
        measured = window(cx, cy);
        w.Stopped = !InkInside(*measured, draw, &ink);
        if (ink && longX) cx = atInk(cx, ink->left, ink->right);
        if (ink && longY) cy = atInk(cy, ink->top, ink->bottom);
    }
    // Along an axis where the sheet's own drawing is longer than a metafile's
    // side, the window is what a metafile's would be were its side as long as
    // that: the sheet's drawing, reaching no further toward what runs off, since
    // a metafile reaches only as far as its side lets it and that drawing fills
    // it already. A picture of that window shows the sheet at its own scale,
    // not shrunk into a corner of the paper out to a far figure.
    w.Fits = !tooLong(cx) && !tooLong(cy);
    if (longX) cx = Reach(x, cx);
    if (longY) cy = Reach(y, cy);
    w.Window = window(cx, cy);
    w.Cut = w.Window != window(x, y);
    if (!w.Cut || !draw || w.Stopped) return w;

    // Where the window cuts the drawing, what lies inside it next to its sides may
    // be blank paper, along either axis: the drawing runs off far beyond one side,
    // and what made the extent reach as far as another side lies out there too.
    // Every side ends at the ink inside the window. A window that lies within
    // where the ink was measured holds all of that ink (it reaches no less far),
    // so that ink is its own.
    const TRect& r = w.Window;
    if (!measured || r.left < measured->left || r.top < measured->top || r.right > measured->right ||
        r.bottom > measured->bottom) {
        if (!InkInside(r, draw, &ink)) {
            w.Stopped = true;
            return w;
        }
    }
    if (ink) w.Window = window(atInk(cx, ink->left, ink->right), atInk(cy, ink->top, ink->bottom));
    return w;
}

void StartPageMetafile(TMetaFileDC& dc, const MetafileWindow& w) {
    const TRect& r = w.Window;
    dc.SetMapMode(MM_ANISOTROPIC);
    if (w.Cut || !Within16Bits(r)) dc.CutTo(r);
    dc.SetWindowExt(TSize(r.right - r.left, r.bottom - r.top));
    dc.SetWindowOrg(TPoint(r.left, r.top));
    // What runs off beyond the window is cut at its edge.
    if (w.Cut) dc.IntersectClipRect(r);
}

TRect MeasurePage(const ExportPage& page) {
    TRect extent(0, 0, 0, 0);
    TDC none;
    if (page.DrawGraph) page.DrawGraph(OUT_EXTENT, none, nullptr, &extent);
    return extent;
}

namespace {

// Records the page into a metafile in the file path, in the window mw: false,
// told, where it could not.
bool RecordPageMetafile(const ExportPage& page, const MetafileWindow& mw, const std::string& path) {
    TMetaFileDC dc(Local(path));
    if (!dc.IsOpen()) {
        Stop(page, kCannotOpen);
        return false;
    }
    StartPageMetafile(dc, mw);
    // Where Escape stopped the drawing that chose the window, the picture is
    // not drawn, and the user is told.
    if (!mw.Stopped) {
        AbortRequested = 0;
        page.DrawGraph(OUT_DC, dc, nullptr, nullptr);
    }
    if (dc.Close()) return true;
    Stop(page, kWriteError);
    return false;
}

// Copies what is left to read of in to out, block by block, so that the
// picture is never held in memory as a whole: false where a write failed.
bool CopyInBlocks(std::FILE* in, std::FILE* out) {
    char block[kCopyBlock];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, in)) > 0)
        if (std::fwrite(block, 1, n, out) != n) return false;
    return true;
}

}  // namespace

int ExportPlaceableMetafile(const ExportPage& page, const std::string& outputFile) {
    const MetafileWindow mw = MetafileWindowFor(MeasurePage(page), page.WMFMargin, page.Sheet, [&page](TDC& dc) {
        page.DrawGraph(OUT_DC, dc, nullptr, nullptr);
        return AbortRequested == 0;
    });
    // Escape may stop the drawing that tells whether the sheet's drawing fits
    // before it can: no picture of an unknown size is written.
    if (!mw.Fits) {
        Stop(page, mw.Stopped ? kInterrupted : kPictureTooLarge);
        return 0;
    }
    const TRect& window = mw.Window;
    const int width = window.right - window.left, height = window.bottom - window.top;

    TempFile temp("kv3");
    if (!temp.Made()) {
        Stop(page, kCannotOpen);
        return 0;
    }
    if (!RecordPageMetafile(page, mw, temp.Path())) return 0;

    kv::wmf::PlaceableBox box;
    box.right = std::int16_t(width);
    box.bottom = std::int16_t(height);
    box.unitsPerInch = 1440;
    const auto header = kv::wmf::MakePlaceableHeader(box);

    auto out = OpenOutput(page, outputFile, "File Open Error");
    if (!out) return 0;
    if (std::fwrite(header.data(), 1, header.size(), out->File()) != header.size()) {
        Stop(page, kWriteError);
        return 0;
    }
    std::FILE* in = kv::OpenRegularFile(Local(temp.Path()));
    if (!in) {
        Stop(page, kCannotOpen);
        return 0;
    }
    const bool written = CopyInBlocks(in, out->File());
    const bool readFailed = std::ferror(in) != 0;
    std::fclose(in);
    if (written && readFailed) {
        Stop(page, kCannotOpen);
        return 0;
    }
    const bool committed = written && out->Commit();
    if (!committed) Stop(page, WriteFailure(*out));
    TellKept(page, *out);
    if (!committed) return 0;
    if (CheckEscapeAbort()) Stop(page, kInterrupted);
    return 1;
}

int ExportVectorFile(const ExportPage& page, const std::string& outputFile) {
    const TRect e = MeasurePage(page);
    auto out = OpenOutput(page, outputFile, "File open error!!");
    if (!out) return 0;
    FILE* f = out->File();
    OutFileHeader(page.GraphFileVersion, f);
    OutPageInfo(page.PrintableWidth, page.PrintableHeight, f);
    OutBoundingBox(e.left, e.top, e.right, e.bottom, f);
    TDC none;
    TRect extent = e;
    page.DrawGraph(OUT_VECTOR, none, f, &extent);
    OutFileFooter(f);
    // Whatever happened, the frame of the file is complete; a write that failed
    // on the way is reported, and the old file stays.
    const bool committed = out->Commit();
    if (!committed) Stop(page, WriteFailure(*out));
    TellKept(page, *out);
    if (!committed) return 0;
    if (CheckEscapeAbort()) {
        Stop(page, kInterrupted);
        return 0;
    }
    return 1;
}

FilterCommand MakeFilterCommand(const std::string& program, const std::string& kvxFile,
                                const std::string& outputFile, const std::string& option) {
    FilterCommand cmd;
    const std::string local = kv::ToLocalPath(program);
    if (QFileInfo(QString::fromStdString(local)).isFile()) {
        cmd.program = local;
    } else {
        const QStringList words = QProcess::splitCommand(QString::fromStdString(local));
        for (qsizetype i = 0; i < words.size(); ++i) {
            if (i == 0)
                cmd.program = kv::ToLocalPath(words[i].toStdString());
            else
                cmd.arguments.push_back(words[i].toStdString());
        }
    }
    cmd.arguments.push_back(kvxFile);
    cmd.arguments.push_back("-o" + outputFile);
    for (const QString& w : QProcess::splitCommand(QString::fromStdString(option)))
        cmd.arguments.push_back(w.toStdString());
    return cmd;
}

namespace {

// How an external filter ended.
struct FilterEnd {
    bool started = false;
    bool stopped = false;  // by Escape
    bool crashed = false;
    int exitCode = 0;
};

// Starts the filter and waits until it has ended; Escape ends it (the wait is
// over only once it has ended).
FilterEnd RunToItsEnd(const FilterCommand& cmd) {
    FilterEnd end;
    if (cmd.program.empty()) return end;
    QProcess process;
    process.setProgram(QString::fromStdString(cmd.program));
    QStringList args;
    for (const std::string& a : cmd.arguments) args << QString::fromStdString(a);
    process.setArguments(args);
    // The filter talks to the program's own terminal and reads nothing: a filter
    // that asks for input gets the end of it instead of waiting for ever.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1)) return end;
    end.started = true;
    while (!process.waitForFinished(kFilterPollMs)) {
        if (process.state() == QProcess::NotRunning) break;
        if (CheckEscapeAbort()) {
            end.stopped = true;
            process.terminate();
            if (!process.waitForFinished(2000)) {
                process.kill();
                process.waitForFinished(-1);
            }
            return end;
        }
    }
    end.crashed = process.exitStatus() == QProcess::CrashExit;
    end.exitCode = process.exitCode();
    return end;
}

// A message of the filter's failure, and where it was told its file's name
// through /proc (others may rename in the output's folder), why a filter in a
// sandbox of its own fails there: it cannot reach that name.
std::string WithSandboxNote(const std::string& message, bool throughProc) {
    return throughProc ? message + "\n" + kv::LoadString(kToldThroughProc) : message;
}

// Why the filter failed, or empty where it ended with exit code 0.
std::string FilterFailure(const FilterEnd& end, const std::string& program, bool throughProc) {
    if (!end.started) return kv::Format(kv::LoadString(kFilterNotStarted).c_str(), program.c_str());
    if (end.stopped) return kv::LoadString(kInterrupted);
    if (end.crashed) return kv::LoadString(kFilterCrashed);
    if (end.exitCode != 0)
        return WithSandboxNote(kv::Format(kv::LoadString(kFilterFailed).c_str(), end.exitCode), throughProc);
    return {};
}

// The filter's file takes the output's name: 1, or 0 after the message that
// tells why not.
int TakeOutput(const ExportPage& page, kv::FilterFolder& output) {
    const kv::FilterTake took = output.Take();
    if (const int failed = Why(took)) {
        const bool throughProc = took == kv::FilterTake::NoFile && !output.Plain();
        Stop(page, WithSandboxNote(kv::LoadString(failed), throughProc));
        return 0;
    }
    return 1;
}

int RunFilter(const ExportPage& page, const std::string& program, kv::FilterFolder* output,
              const std::string& outputFile, const std::string& option) {
    TempFile temp("kvx");
    if (!temp.Made()) {
        Stop(page, kCannotOpen);
        return 0;
    }
    const FilterCommand cmd =
        MakeFilterCommand(program, temp.Path(), output ? Utf8(output->Path()) : outputFile, option);
    if (!ExportVectorFile(page, temp.Path())) return 0;
    const FilterEnd end = RunToItsEnd(cmd);
    if (const std::string failed = FilterFailure(end, program, output && !output->Plain()); !failed.empty()) {
        Stop(page, failed);
        return 0;
    }
    return output ? TakeOutput(page, *output) : 1;
}

}  // namespace

int RunExportFilter(const ExportPage& page, const std::string& program,
                    const std::string& outputFile, const std::string& option) {
    // An empty name names no file of the user's: the filter is told "-o" alone.
    std::unique_ptr<kv::FilterFolder> output;
    if (!outputFile.empty()) {
        output = std::make_unique<kv::FilterFolder>(Local(outputFile));
        if (!output->Made()) {
            if (output->AnothersLink())
                Stop(page, kv::RefusedWriteMessage(kv::Refusal::AnothersLink, kv::WriterWords::Export));
            else Stop(page, "File open error!!");
            return 0;
        }
    }
    const int done = RunFilter(page, program, output.get(), outputFile, option);
    // On every way out, success or not: where the output found stays, where it
    // is not under its name (in the filter's folder, which then stays), or where
    // another program's file the put brought aside stays.
    if (output) {
        output->Drop();
        const kv::WriterWords words = kv::WriterWords::Export;
        const std::string& kept = output->KeptAs();
        // After a put that stood, the output found is left only where the disk
        // gave no answer about what came aside by it.
        if (done == 1 && !kept.empty())
            Stop(page, kv::Format(kv::LoadString(kMayStayAfterExport).c_str(), kept.c_str()));
        else if (const std::string note = kv::KeptNote(kept, output->KeptByDiskFailure(), words); !note.empty())
            Stop(page, note);
        else if (const std::string aside = kv::AnothersNote(output->AnothersKeptAs(), words); !aside.empty())
            Stop(page, aside);
    }
    return done;
}
