// The clipboard commands of the page view, the show/hide and option dialogs, and
// the services on one series' data outside the page: its information text and its
// file in the external editor.

#include "chart/chartclip.h"

#include "chart/chartwindow.h"
#include "dialogs/datamanager.h"
#include "dialogs/dataselect.h"
#include "dialogs/mesdialog.h"
#include "dialogs/optiondialog.h"
#include "platform/cformat.h"
#include "platform/cp932.h"
#include "platform/escape.h"
#include "platform/filedialog.h"
#include "platform/messagebox.h"
#include "platform/metafile.h"
#include "platform/safefile.h"
#include "platform/writermessages.h"
#include "platform/stringtable.h"
#include "render/output.h"
#include "render/pageexport.h"

#include <QBuffer>
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

namespace {

// String ids.
constexpr int kMemoryError = 17;
constexpr int kWriteError = 26;
constexpr int kNoClipboardData = 39;
constexpr int kNoClipboardText = 40;
constexpr int kInterrupted = 108;
constexpr int kPathTooLong = 1161;
constexpr int kPathNotStorable = 1162;
constexpr int kPictureTooLarge = 1404;
constexpr int kOldContentKept = 1425;

void Stop(TChartWindow& w, const std::string& text) {
    kv::MessageBox(static_cast<QWidget*>(&w), text, nullptr, MB_OK | MB_ICONSTOP);
}

void Stop(TChartWindow& w, int id) { Stop(w, kv::LoadString(id)); }

// The metafile of the drawing inside window (page twips): the window extent and
// origin first, then the drawing. False when the drawing was stopped with Escape
// (the bytes then hold what was drawn up to there).
bool RecordMetafile(TChartWindow& w, const ClipboardPictureGeometry& g, std::vector<std::uint8_t>& out) {
    const TRect& window = g.Window;
    TMetaFileDC dc;
    StartPageMetafile(dc, MetafileWindow{window, g.FitsMetafile, g.Cut});
    w.DrawGraph(OUT_DC, dc, nullptr, nullptr);
    const bool whole = AbortRequested == 0;
    dc.Close();
    kv::wmf::PlaceableBox box;
    box.right = std::int16_t(window.right - window.left);
    box.bottom = std::int16_t(window.bottom - window.top);
    box.unitsPerInch = 1440;
    out = kv::wmf::MakePlaceable(dc.Bytes(), box);
    return whole;
}

// The drawing inside window on a white image whose resolution gives it the
// picture's physical size. False when stopped with Escape.
bool RenderImage(TChartWindow& w, const ClipboardPictureGeometry& g, QImage& out) {
    const double tw = double(g.Window.right) - g.Window.left;
    const double th = double(g.Window.bottom) - g.Window.top;
    double dpi = ClipboardImageDpi;
    const double side = std::max(tw, th) * dpi / 1440.0;
    if (side > ClipboardImageMaxSide) dpi = dpi * ClipboardImageMaxSide / side;
    // The lowered resolution gives the longer side its pixels up to a rounding
    // error, which must not round it up past the longest.
    const int px = std::clamp(int(std::ceil(tw * dpi / 1440.0)), 1, ClipboardImageMaxSide);
    const int py = std::clamp(int(std::ceil(th * dpi / 1440.0)), 1, ClipboardImageMaxSide);
    QImage image(px, py, QImage::Format_RGB32);
    if (image.isNull()) return true;  // no memory for it: the metafile alone goes
    image.fill(Qt::white);
    const int dpm = std::max(1, int(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    bool whole;
    {
        TDeviceInfo info;
        info.logPixelsX = std::max(1, int(dpi));
        info.logPixelsY = info.logPixelsX;
        TDC dc(&image, info);
        dc.SetMapMode(MM_ANISOTROPIC);
        dc.SetWindowOrg(TPoint(g.Window.left, g.Window.top));
        dc.SetWindowExt(TSize(g.Window.right - g.Window.left, g.Window.bottom - g.Window.top));
        dc.SetViewportOrg(TPoint(0, 0));
        dc.SetViewportExt(TSize(px, py));
        w.DrawGraph(OUT_DC, dc, nullptr, nullptr);
        whole = AbortRequested == 0;
        dc.Flush();
    }
    out = std::move(image);
    return whole;
}

}  // namespace

ClipboardPictureGeometry ClipboardPictureFor(const TRect& extent, int margin, const TRect& sheet,
                                             const std::function<bool(TDC&)>& draw) {
    const MetafileWindow mw = MetafileWindowFor(extent, margin, sheet, draw);
    auto sat = [](double v) { return int(std::clamp<double>(v, INT_MIN, INT_MAX)); };
    ClipboardPictureGeometry g;
    g.Window = mw.Window;
    g.XExt = sat(std::trunc((double(g.Window.right) - g.Window.left) * 1.76));
    g.YExt = sat(std::trunc((double(g.Window.bottom) - g.Window.top) * 1.76));
    g.FitsMetafile = mw.Fits;
    g.Cut = mw.Cut;
    g.Stopped = mw.Stopped;
    return g;
}

// ---- Page to clipboard (132).

void TChartWindow::CmCopyToClipboard() {
    TRect extent(0, 0, 0, 0);
    {
        TDC none;
        DrawGraph(OUT_EXTENT, none, nullptr, &extent);
    }
    bool whole = AbortRequested == 0;
    const TRect sheet = Document.Env ? Document.Env->SheetRect() : TRect();
    const ClipboardPictureGeometry g = ClipboardPictureFor(extent, Settings.WMFMargin, sheet, [this, whole](TDC& dc) {
        if (!whole) return false;
        DrawGraph(OUT_DC, dc, nullptr, nullptr);
        return AbortRequested == 0;
    });
    whole = whole && !g.Stopped;

    QClipboard* clipboard = QGuiApplication::clipboard();
    if (whole && clipboard) {
        auto mime = std::make_unique<QMimeData>();
        bool any = false;
        // A sheet whose own drawing spans more than a metafile's 16-bit coordinates
        // goes as the image alone, and the user is told.
        if (g.FitsMetafile) {
            std::vector<std::uint8_t> wmf;
            whole = RecordMetafile(*this, g, wmf);
            mime->setData(MetafileMimeType,
                          QByteArray(reinterpret_cast<const char*>(wmf.data()), qsizetype(wmf.size())));
            any = true;
        }
        if (whole) {
            QImage image;
            whole = RenderImage(*this, g, image);
            if (!image.isNull()) {
                QByteArray png;
                QBuffer buffer(&png);
                if (buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"))
                    mime->setData("image/png", png);
                mime->setImageData(image);
                any = true;
            }
        }
        if (any) clipboard->setMimeData(mime.release());
        if (!g.FitsMetafile) Stop(*this, kPictureTooLarge);
    }
    if (!whole || CheckEscapeAbort() == 1) Stop(*this, kInterrupted);
}

// ---- Show/hide (130) and options (131).

void TChartWindow::CmShowHide() {
    if (!Document.Current) return;
    int result;
    {
        TPlotShowHideDialog dialog(this, Document.Current);
        result = dialog.Execute();
    }
    if (result != IDOK) return;
    Document.Modified = 1;
    ClearFeedback();
    Invalidate(true);
}

void TChartWindow::CmOptions() {
    int result;
    {
        TOptionDialog dialog(this);
        result = dialog.Execute();
    }
    if (result != IDOK) return;
    UpdateHandleSize();
    Invalidate(true);
}

// ---- Numeric text from the clipboard (142).

namespace {

// The clipboard's text as bytes for a data file, up to its first NUL: in the
// document's code page when every character has a place there, otherwise as
// UTF-8 (numbers and separators are the same bytes in both). Empty optional:
// no text on the clipboard; *noData: no clipboard or no data at all.
std::optional<std::string> ClipboardText(bool* noData) {
    *noData = false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
    if (!mime) {
        *noData = true;
        return std::nullopt;
    }
    if (!mime->hasText()) return std::nullopt;
    QString text = mime->text();
    if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0) text.truncate(nul);
    const QByteArray utf8 = text.toUtf8();
    const std::string_view view(utf8.constData(), std::size_t(utf8.size()));
    if (std::optional<std::string> cp932 = kv::Utf8ToCp932(view)) return cp932;
    return std::string(view);
}

// The user's file that a paste replaces, kept aside (kv::KeptBeside: a second
// name of it, or where the file system makes none a copy, beside it under a
// temporary name like the program's others, so that one left by a crash is
// known for what it is) until the new series is in: a failed or cancelled paste
// puts it back under its name, a successful one drops it. The name itself never
// goes without a whole file: the new content takes it in one step, and the old
// one comes back by an exchange of the two names.
//
// Another program may use the name while the reading dialog is open: put its own
// file there, remove it, or write into the paste's file. Whatever it left under
// the name stays, and the file the paste replaced is kept where it can be found.
class KeptAside {
public:
    // target: the file's own name (a symbolic link followed).
    explicit KeptAside(std::string target) : target_(std::move(target)), kept_(target_) {}
    // A paste that ended neither way (an exception) counts as failed.
    ~KeptAside() {
        if (!done_) PutBack();
    }
    KeptAside(const KeptAside&) = delete;
    KeptAside& operator=(const KeptAside&) = delete;

    // The file could not be kept: nothing may replace it.
    bool Failed() const { return kept_.Failed(); }

    // The paste put its file under the name; st: that file as its writer left it,
    // null where the writer could not tell it (another program was at the name);
    // digest: of the bytes it wrote.
    void Replaced(const struct stat* st, std::size_t digest) {
        replaced_ = true;
        if (st) written_ = *st;
        digest_ = digest;
    }

    // The name as it was before the paste, while it still holds the paste's file
    // as the paste left it: the old file put back in its place, or the file
    // removed where there was none. A name the paste never took keeps what it
    // holds, and only the kept file goes. A name another program used meanwhile
    // keeps what that program left there (its file, or its bytes in the paste's
    // file); the old file comes back only under a name that another program
    // removed, by a second name, which replaces nothing should a file come in
    // between. The name under which the old content is kept where it could not be
    // put back (to be told to the user), else empty.
    std::string PutBack() {
        done_ = true;
        if (!replaced_) {
            kept_.Drop();
            return {};
        }
        struct stat now;
        const bool there = ::lstat(target_.c_str(), &now) == 0;
        if ((!there || (written_ && Unchanged(now))) && kept_.PutBack(there ? &*written_ : nullptr)) return {};
        return kept_.Name();
    }

    // After a PutBack: where a file of another program's stays that the step
    // that put the old file back brought aside; empty where none did.
    const std::string& AnothersKeptAs() const { return kept_.AnothersKeptAs(); }

    // The paste succeeded: the old content goes.
    void Drop() {
        done_ = true;
        kept_.Drop();
    }

private:
    // True when now is the paste's file with nothing changed since it was
    // written: no other bytes in it, nor other attributes. Where the file system
    // keeps coarse times (exFAT's are 2 s apart) a write of as many bytes leaves
    // them as they were: the bytes are read back.
    bool Unchanged(const struct stat& now) const {
        const struct stat& w = *written_;
        if (!(now.st_dev == w.st_dev && now.st_ino == w.st_ino && now.st_size == w.st_size &&
              now.st_mtim.tv_sec == w.st_mtim.tv_sec && now.st_mtim.tv_nsec == w.st_mtim.tv_nsec &&
              now.st_ctim.tv_sec == w.st_ctim.tv_sec && now.st_ctim.tv_nsec == w.st_ctim.tv_nsec))
            return false;
        std::string bytes;
        return kv::ReadRegularFile(target_, bytes) == kv::FileReadStatus::Ok &&
               std::hash<std::string>{}(bytes) == digest_;
    }

    std::string target_;
    kv::KeptBeside kept_;
    std::optional<struct stat> written_;  // the paste's file under the name
    std::size_t digest_ = 0;              // of its bytes
    bool replaced_ = false;
    bool done_ = false;
};

// Tells the user where the old content of a file is, where a paste could not put
// it back.
void TellKept(TChartWindow& w, const std::string& kept) {
    if (kept.empty()) return;
    Stop(w, kv::Format(kv::LoadString(kOldContentKept).c_str(), kept.c_str()));
}

// The file the numbers pasted go to, as the user chose it; empty where the user
// chose none, or one the document cannot hold (told).
std::string ChoosePasteFile(TChartWindow& w) {
    // The user confirms replacing an existing file: the paste would otherwise
    // empty it without a word, and delete it if the data were then not read.
    const kv::FileDialogRequest request{
        .kind = kv::FileDialogKind::Save,
        .owner = static_cast<QWidget*>(&w),
        .title = "Save Data from clipboard",
        .filters = {{"(*.dat)", "*.dat"}},
        .filterIndex = 1,
        .initialDir = {},
        .fileName = {},
        .defExt = "dat",
        .flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
                 OFN_OVERWRITEPROMPT,
    };
    const kv::FileDialogResult chosen = kv::RunFileDialog(request);
    if (!chosen.chosen || chosen.files.empty() || chosen.files.front().empty()) return {};
    const std::string& path = chosen.files.front();

    // The series will keep this name: one the document cannot hold is refused
    // before anything is written.
    const std::optional<std::string> stored = kv::Utf8ToCp932(path);
    if (!stored) {
        Stop(w, kPathNotStorable);
        return {};
    }
    if (stored->size() >= std::size_t(MAX_PATH)) {
        Stop(w, kPathTooLong);
        return {};
    }
    return path;
}

// The clipboard's text to paste; none, told, where it holds none or there is no
// memory for it.
std::optional<std::string> PastedText(TChartWindow& w) {
    try {
        bool noData = false;
        std::optional<std::string> text = ClipboardText(&noData);
        if (!text) Stop(w, noData ? kNoClipboardData : kNoClipboardText);
        return text;
    } catch (const std::bad_alloc&) {
        Stop(w, kMemoryError);
        return std::nullopt;
    }
}

}  // namespace

void TChartWindow::CmPasteData() { PasteDataFromClipboard(); }

void TChartWindow::PasteDataFromClipboard() {
    if (!Document.Current) return;
    const bool wasEmpty = Document.Current->PlotList.IsEmpty();

    const std::string path = ChoosePasteFile(*this);
    if (path.empty()) return;

    std::optional<std::string> text = PastedText(*this);
    if (!text) return;

    // The file is written whole beside its name and takes it in one step; a file
    // of that name is kept until the new series is in.
    kv::ReplacingFileWriter out(path);
    if (!out.File()) {
        Stop(*this, kv::WriteFailureMessage(out.Refused(), kWriteError));
        return;
    }
    KeptAside previous(kv::RealPath(path));
    if (previous.Failed()) {
        out.Abort();
        Stop(*this, kWriteError);
        return;
    }
    const bool written = std::fwrite(text->data(), 1, text->size(), out.File()) == text->size() && out.Commit();
    const std::size_t digest = std::hash<std::string>{}(*text);
    text.reset();
    if (!written) {
        out.Abort();
        previous.PutBack();
        // A file another save or program holds is told as such; any other
        // failure as the disk's.
        Stop(*this, kv::WriteFailureMessage(out.Refused(), kWriteError));
    }
    // Where the file found, or a file another program put there, stays.
    if (const std::string note = kv::KeptNote(out); !note.empty()) Stop(*this, note);
    if (!written) return;
    // The name is known for the paste's own only by the file the writer left there.
    struct stat made;
    previous.Replaced(out.Written(&made) ? &made : nullptr, digest);

    if (OpenDataFile(path.c_str()) != 1) {
        TellKept(*this, previous.PutBack());
        if (const std::string note = kv::AnothersNote(previous.AnothersKeptAs()); !note.empty()) Stop(*this, note);
        return;
    }
    previous.Drop();
    if (wasEmpty) {
        Document.Current->AutoScale(1, 1, 1, 1, 1, Settings.AutoScaleMargin);
        Document.Modified = 1;
        ClearFeedback();
        UpdateAxisLabels(Document.Current);
    }
    Invalidate(true);
}

// ---- One series' information text and data file.

void TChartWindow::ShowSeriesInfo(TPlot* plot) {
    if (!plot) return;
    const std::string before = plot->Info;
    {
        TInfoDialog dialog(this, &plot->Info);
        dialog.Execute();
    }
    // The graph file keeps the text: an edit must not be lost without the save
    // question.
    if (plot->Info != before) Document.Modified = 1;
}

void TChartWindow::EditDataFile(TPlot* plot) { ::EditDataFile(this, Settings.Editor, plot); }
