#include "render/pageexport.h"

#include "platform/cformat.h"
#include "platform/escape.h"
#include "platform/fileops.h"
#include "platform/messagebox.h"
#include "platform/metafile.h"
#include "platform/paths.h"
#include "platform/safefile.h"
#include "platform/stringtable.h"
#include "render/graphdraw.h"
#include "render/kvx.h"
#include "render/output.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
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

constexpr std::size_t kCopyBlock = 2048;
constexpr int kFilterPollMs = 100;

void Stop(const ExportPage& page, const std::string& text) {
    kv::MessageBox(page.Owner, text, nullptr, MB_OK | MB_ICONSTOP);
}

void Stop(const ExportPage& page, int id) { Stop(page, kv::LoadString(id)); }

// Where a write that failed left the file it found, where that could not get its
// name back.
void TellKept(const ExportPage& page, const kv::ReplacingFileWriter& out) {
    if (const std::string note = kv::KeptNote(out.KeptAs()); !note.empty()) Stop(page, note);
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

namespace fo = kv::fileops;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// True where name in the open folder is the file of status st (a symbolic link
// there is not followed).
bool StillNames(int folder, const std::string& name, const struct stat& st) {
    struct stat now;
    return ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, st);
}

// The names in the folder open for reading as fd, but "." and "..".
std::vector<std::string> NamesIn(int fd) {
    std::vector<std::string> names;
    const int listed = ::dup(fd);  // closed with the listing
    DIR* d = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!d) {
        if (listed >= 0) ::close(listed);
        return names;
    }
    ::rewinddir(d);
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    return names;
}

// Removes all that is in the folder held as fd (of status st), never by a path:
// files and symbolic links (never followed) go; a folder goes once it is held
// (a link there is held itself, not followed) and found to be owner's (whose
// the file system shows the user's folders to be), emptied the same way, and
// only while its name still names it; any other folder stays as it is. What
// cannot be removed stays.
void RemoveAllIn(int fd, const struct stat& st, uid_t owner) {
    // A filter may have left a folder of its own without the bits it takes to
    // empty it.
    if ((st.st_mode & S_IRWXU) != S_IRWXU) (void)fo::ChangeModeHeld(fd, (st.st_mode & 07777) | S_IRWXU);
    std::vector<std::string> names;
    {
        // Read for its names, which changes nothing on the disk.
        const kv::Descriptor open(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (open.get() >= 0) names = NamesIn(open.get());
    }
    for (const std::string& name : names) {
        const kv::Descriptor held(fo::HoldAt(fd, name.c_str()));
        struct stat in;
        if (held.get() < 0 || ::fstat(held.get(), &in) != 0) continue;
        if (S_ISDIR(in.st_mode)) {
            if (in.st_uid != owner) continue;
            RemoveAllIn(held.get(), in, owner);
            if (StillNames(fd, name, in)) {
                (void)fo::RemoveFolderAt(fd, name.c_str());
                continue;
            }
        }
        // A file or a link; or what took the name of the folder just emptied,
        // which goes only where it is no folder.
        (void)fo::UnlinkAt(fd, name.c_str());
    }
}

// A name for a folder beside name in the open folder: "." + name + ".tmp." and
// six random characters, the part that repeats the name cut at a character's
// start so that the whole fits the folder's limit on names.
std::string FolderNameBeside(int folder, const std::string& name) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::size_t kAdded = 1 + 5 + 6;  // "." before, ".tmp." and six after
    const long limit = ::fpathconf(folder, _PC_NAME_MAX);
    const std::size_t most = limit > 0 ? std::size_t(limit) : 255;
    std::size_t n = std::min(name.size(), most > kAdded ? most - kAdded : 0);
    while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    std::random_device random;
    std::string six(6, 'X');
    for (char& c : six) c = kLetters[random() % (sizeof kLetters - 1)];
    return "." + name.substr(0, n) + ".tmp." + six;
}

// Where a filter writes its output: a file of the name the user gave, not made yet,
// in a new folder beside the output. A filter that will not write over a file
// works as well as one that does; the name it may write into its output is the
// user's; and while it writes, nobody but the user can reach its file, so a
// private output's new content stays private. That file takes the output's name
// only once the filter has succeeded; the folder is emptied on every way out,
// so the output never holds a filter's broken or partial result. Its file
// replaces only the output found when the export began, or takes the output's
// name only while it is empty: never what another program has put there
// meanwhile.
//
// Where others may rename what the output's folder holds (a group's shared
// folder without the sticky bit), the folder's name may come to lead anywhere:
// to a folder of the user's own through a link, or to another user's folder.
// So the folder is held from its making, and everything in it is done through
// what is held, never by a path: the filter is told a name that leads into it
// whatever its name holds by then, its file is taken from it, and what the
// filter left is removed from it. Whatever another user puts under its name is
// left as it is.
class FilterOutput {
public:
    // local: the output's name. Made() is false when the output may not be
    // replaced (not a regular file, write-protected) or no folder can be made
    // beside it (for a new output: nor a file in that folder).
    explicit FilterOutput(const std::string& local) {
        if (local.empty() || local.back() == '/') return;
        // A symbolic link is followed, so that the link stays and its file changes.
        target_ = kv::RealPath(local);
        // Links that lead round in a circle name no file: the output would take a
        // link's place.
        struct stat st;
        if (::stat(target_.c_str(), &st) != 0 && errno == ELOOP) return;
        found_ = std::make_unique<kv::FoundName>(target_);
        if (found_->Folder() < 0) return;
        const struct stat& old = found_->Found();
        if (found_->Existed() && (!S_ISREG(old.st_mode) || kv::WriteProtected(found_->FileFound(), old))) return;
        // The name the user gave, from whose extension a filter may choose its
        // format, even where that is a link to a file named otherwise.
        name_ = kv::LastPart(local);
        if (!MakeFolder()) return;
        if (!found_->Existed() && !NewFileMode(&newMode_)) Drop();
    }
    ~FilterOutput() { Drop(); }
    FilterOutput(const FilterOutput&) = delete;
    FilterOutput& operator=(const FilterOutput&) = delete;

    bool Made() const { return held_ >= 0; }
    // After a Replace that failed: where the output found stays, where it could
    // not go back under its name; empty otherwise.
    const std::string& KeptAs() const { return kept_; }
    // The name the filter is told (local): its file in the folder held, through
    // this process's descriptor of it, which the filter and the programs it
    // starts reach for as long as the export waits for them.
    std::string Path() const {
        return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(held_) + "/" + name_;
    }

    // After a filter that succeeded: its file, synced (a filter need not sync),
    // takes the output's name with what the old file had beyond its bytes (its
    // owner and group where they can be given, permission bits and extended
    // attributes); a new output gets the bits of any new file the program makes,
    // whatever bits the filter gave its file (a set-user bit, others let in: no
    // choice of the user's). Only a regular file of one name is taken: a symbolic
    // link, or a second name of another file, would hand that file the output's
    // name and attributes. It replaces only the output found, or takes only an
    // empty name (FoundName). 0 when done, else the id of the message that tells
    // why not; the output (or what another program put under its name) then stays
    // as it was unless only the sync of its folder failed.
    int Replace() {
        struct stat st;
        {
            const kv::Descriptor fd(fo::OpenAt(held_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (fd.get() < 0 && errno == ENOENT) return kNoFilterOutput;
            if (fd.get() < 0 && errno == ELOOP) return kFilterOutputNotAFile;
            if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return kCannotOpen;
            if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return kFilterOutputNotAFile;
            // Where the file system will not change the filter's file's bits
            // (it lets no one), they are taken only where they let in no one whom
            // the output's own bits keep out.
            const auto wider = [&fd](mode_t than) {
                struct stat now;
                return ::fstat(fd.get(), &now) != 0 || (now.st_mode & 07777 & ~than) != 0;
            };
            if (found_->Existed()) {
                const struct stat& old = found_->Found();
                (void)kv::KeepOwnerAndGroup(fd.get(), old);
                bool narrowed = false;
                if (!kv::CarryOverAttributes(found_->FileFound(), old, fd.get(), &narrowed)) return kWriteError;
                if (narrowed && wider(old.st_mode & 07777)) return kWriteError;
            } else if ((st.st_mode & 07777) != newMode_ && fo::ChangeMode(fd.get(), newMode_) != 0) {
                if (!kv::RefusedByFileSystem(errno) || wider(newMode_)) return kWriteError;
            }
            if (fo::Sync(fd.get()) != 0) return kWriteError;
        }
        // From the filter's folder, beside the output in the folder held.
        kv::Refusal why = found_->Look();
        if (why != kv::Refusal::None || !found_->Put(held_, name_, st, &why)) {
            // What came into the filter's folder and is not the filter's file
            // (the output found, which could not go back, or what another
            // program put there) stays, and so does the folder.
            if (found_->AnothersAside()) keep_ = true;
            if (found_->FoundAside()) kept_ = target_.substr(0, target_.rfind('/') + 1) + folderName_ + "/" + name_;
            return kWriteError;
        }
        // What the exchange brought aside goes with the folder where it is the
        // output found; anything else another program put there stays.
        struct stat aside;
        if (fo::Look(held_, name_.c_str(), &aside) == 0 && !(found_->Existed() && SameFile(aside, found_->Found())))
            keep_ = true;
        Drop();
        return kv::SyncFolderOf(target_) ? 0 : kWriteError;
    }
    // The folder emptied and removed, where its name still names it; the output
    // as it was.
    void Drop() {
        if (held_ < 0) return;
        struct stat st;
        if (!keep_ && ::fstat(held_, &st) == 0) {
            RemoveAllIn(held_, st, owner_);
            // Only a name can be removed, and an empty folder another user puts
            // under it right after this look goes in its place (one that holds
            // anything, or a link, stays).
            const int parent = found_->Folder();
            if (StillNames(parent, folderName_, st)) (void)fo::RemoveFolderAt(parent, folderName_.c_str());
        }
        fo::Close(held_);
        held_ = -1;
    }

private:
    enum class Whose { Ours, Anothers, Failed };

    // Makes the folder in the output's folder, under a free name, and holds it:
    // a link or another user's folder put under its name before it is held (the
    // folder made renamed away) is left as it is, and another is made.
    bool MakeFolder() {
        const int parent = found_->Folder();
        for (int attempt = 0; attempt < 32; ++attempt) {
            const std::string name = FolderNameBeside(parent, found_->Name());
            if (fo::MakeFolderAt(parent, name.c_str()) != 0) {
                if (errno == EEXIST || errno == EINTR) continue;
                return false;
            }
            held_ = fo::OpenAt(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (held_ < 0 && errno != ENOTDIR && errno != ELOOP && errno != ENOENT) {
                // A failing disk: the folder made goes while it is empty (a link
                // or a folder that holds anything stays).
                (void)fo::RemoveFolderAt(parent, name.c_str());
                return false;
            }
            const Whose whose = held_ < 0 ? Whose::Anothers : Judge();
            if (whose == Whose::Ours) {
                folderName_ = name;
                return true;
            }
            if (whose == Whose::Failed) {
                struct stat st;
                if (::fstat(held_, &st) == 0 && st.st_uid == ::geteuid() && StillNames(parent, name, st))
                    (void)fo::RemoveFolderAt(parent, name.c_str());
            }
            if (held_ >= 0) fo::Close(held_);
            held_ = -1;
            if (whose == Whose::Failed) return false;
        }
        return false;
    }

    // Whether the folder just made and held is the one made. Made a moment ago
    // under a name nobody knew, it holds nothing, and on a file system that
    // keeps owners it is the user's (and the user's alone: made 0700, which no
    // access list widens). Where the file system shows every folder as
    // another's or as the user's (owners mapped: a mount for one user, a share
    // that squashes every user into one) no owner tells it from another user's
    // empty folder; that it is empty still keeps the removal out of one that
    // holds anything.
    Whose Judge() {
        struct stat st;
        if (::fstat(held_, &st) != 0) return Whose::Failed;
        {
            // Read for its names, which changes nothing on the disk.
            const kv::Descriptor open(::openat(held_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (open.get() < 0 || !NamesIn(open.get()).empty()) return Whose::Anothers;
        }
        // Another user's, unless a new file of the user's there shows the same
        // owner.
        if (st.st_uid != ::geteuid()) {
            struct stat probe;
            if (!NewFileIn(held_, 0600, true, &probe))
                return errno == EACCES || errno == EPERM || errno == EEXIST ? Whose::Anothers : Whose::Failed;
            if (probe.st_uid != st.st_uid) return Whose::Anothers;
        }
        owner_ = st.st_uid;
        return Whose::Ours;
    }

    // A new file of the user's in the folder held as fd (mode, less the umask),
    // removed at once: its status as the file system shows it, false (errno set)
    // where none can be made. Of no name where nameless and the file system makes
    // such files, so that nothing of it is ever seen in the folder; else under
    // the output's name.
    bool NewFileIn(int fd, mode_t mode, bool nameless, struct stat* st) const {
        if (nameless) {
            const kv::Descriptor file(fo::OpenAt(fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
            if (file.get() >= 0) return ::fstat(file.get(), st) == 0;
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
        }
        const kv::Descriptor file(fo::OpenAt(fd, name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (file.get() < 0) return false;
        if (::fstat(file.get(), st) != 0) {
            const int error = errno;
            (void)fo::UnlinkAt(fd, name_.c_str());
            errno = error;
            return false;
        }
        // The name is free again for the filter.
        return fo::UnlinkAt(fd, name_.c_str()) == 0;
    }

    // The bits a file the program makes beside the output gets: what the umask,
    // or the folder's default access list (which the filter's folder took from
    // it), leaves of 0666. Only a file made there tells what such a list gives;
    // the umask alone does not. False when no file can be made there.
    bool NewFileMode(mode_t* mode) const {
        struct stat st;
        if (!NewFileIn(held_, 0666, false, &st)) return false;
        *mode = st.st_mode & 07777;
        return true;
    }

    std::string target_, name_;
    std::string folderName_;  // the filter's folder's name in the output's folder
    std::string kept_;        // where the output found stays, where it could not go back
    int held_ = -1;           // the filter's folder, held (O_PATH)
    uid_t owner_ = 0;         // whose the file system shows the user's folders there to be
    bool keep_ = false;       // what is in the folder stays
    std::unique_ptr<kv::FoundName> found_;  // the output's name and the file found there
    mode_t newMode_ = 0;  // where there was no output
};

// The writer of a file the user named; null when there is no usable name.
std::unique_ptr<kv::ReplacingFileWriter> OpenOutput(const std::string& name) {
    if (name.empty() || name.back() == '/') return nullptr;
    auto w = std::make_unique<kv::ReplacingFileWriter>(Local(name));
    if (!w->File()) return nullptr;
    return w;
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
    {
        TMetaFileDC dc(Local(temp.Path()));
        if (!dc.IsOpen()) {
            Stop(page, kCannotOpen);
            return 0;
        }
        StartPageMetafile(dc, mw);
        // Where Escape stopped the drawing that chose the window, the picture is
        // not drawn, and the user is told.
        if (!mw.Stopped) {
            AbortRequested = 0;
            page.DrawGraph(OUT_DC, dc, nullptr, nullptr);
        }
        if (!dc.Close()) {
            Stop(page, kWriteError);
            return 0;
        }
    }

    kv::wmf::PlaceableBox box;
    box.right = std::int16_t(width);
    box.bottom = std::int16_t(height);
    box.unitsPerInch = 1440;
    const auto header = kv::wmf::MakePlaceableHeader(box);

    auto out = OpenOutput(outputFile);
    if (!out) {
        Stop(page, "File Open Error");
        return 0;
    }
    if (std::fwrite(header.data(), 1, header.size(), out->File()) != header.size()) {
        Stop(page, kWriteError);
        return 0;
    }
    std::FILE* in = kv::OpenRegularFile(Local(temp.Path()));
    if (!in) {
        Stop(page, kCannotOpen);
        return 0;
    }
    // Block by block: the picture is never held in memory as a whole.
    char block[kCopyBlock];
    bool written = true;
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, in)) > 0) {
        if (std::fwrite(block, 1, n, out->File()) != n) {
            written = false;
            break;
        }
    }
    const bool readFailed = std::ferror(in) != 0;
    std::fclose(in);
    if (written && readFailed) {
        Stop(page, kCannotOpen);
        return 0;
    }
    if (!written || !out->Commit()) {
        Stop(page, kWriteError);
        TellKept(page, *out);
        return 0;
    }
    if (CheckEscapeAbort()) Stop(page, kInterrupted);
    return 1;
}

int ExportVectorFile(const ExportPage& page, const std::string& outputFile) {
    const TRect e = MeasurePage(page);
    auto out = OpenOutput(outputFile);
    if (!out) {
        Stop(page, "File open error!!");
        return 0;
    }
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
    if (!out->Commit()) {
        Stop(page, kWriteError);
        TellKept(page, *out);
        return 0;
    }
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

int RunExportFilter(const ExportPage& page, const std::string& program,
                    const std::string& outputFile, const std::string& option) {
    // An empty name names no file of the user's: the filter is told "-o" alone.
    std::unique_ptr<FilterOutput> output;
    if (!outputFile.empty()) {
        output = std::make_unique<FilterOutput>(Local(outputFile));
        if (!output->Made()) {
            Stop(page, "File open error!!");
            return 0;
        }
    }
    TempFile temp("kvx");
    if (!temp.Made()) {
        Stop(page, kCannotOpen);
        return 0;
    }
    const FilterCommand cmd =
        MakeFilterCommand(program, temp.Path(), output ? Utf8(output->Path()) : outputFile, option);
    if (!ExportVectorFile(page, temp.Path())) return 0;
    if (cmd.program.empty()) {
        Stop(page, kv::Format(kv::LoadString(kFilterNotStarted).c_str(), program.c_str()));
        return 0;
    }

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
    if (!process.waitForStarted(-1)) {
        Stop(page, kv::Format(kv::LoadString(kFilterNotStarted).c_str(), program.c_str()));
        return 0;
    }
    // Until it ends; Escape ends it (the wait is over only once it has ended).
    bool stopped = false;
    while (!process.waitForFinished(kFilterPollMs)) {
        if (process.state() == QProcess::NotRunning) break;
        if (!stopped && CheckEscapeAbort()) {
            stopped = true;
            process.terminate();
            if (!process.waitForFinished(2000)) {
                process.kill();
                process.waitForFinished(-1);
            }
            break;
        }
    }
    if (stopped) {
        Stop(page, kInterrupted);
        return 0;
    }
    if (process.exitStatus() == QProcess::CrashExit) {
        Stop(page, kFilterCrashed);
        return 0;
    }
    if (process.exitCode() != 0) {
        Stop(page, kv::Format(kv::LoadString(kFilterFailed).c_str(), process.exitCode()));
        return 0;
    }
    if (output) {
        if (const int failed = output->Replace()) {
            Stop(page, failed);
            if (const std::string note = kv::KeptNote(output->KeptAs()); !note.empty()) Stop(page, note);
            return 0;
        }
    }
    return 1;
}
