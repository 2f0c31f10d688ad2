#include "platform/fileops.h"
#include "platform/safefile.h"
#include "platform/savesteps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

namespace fo = fileops;

namespace savesteps {

namespace {

// The first bytes of a file while it is written over in place, until the whole
// new content is on the disk. No file the program writes starts with them (a
// graph file starts with ':'), so a file that does was cut part way.
constexpr char kUnfinished[] = "\0KV-unfinished\0";

constexpr off_t kMarkBytes = off_t(sizeof kUnfinished);  // 16

// After the mark, a write over a file in place names the backup that holds the
// file's last whole content until the write is done, so that a file cut part way
// tells where that content is by whatever name it is opened (through a link, the
// backup is beside the link's name, not beside the file's): the name's length (4
// bytes, little-endian), the name, and a check of both (4 bytes), which a record
// cut or half replaced fails. Mark and record fill at most the first page of the
// file, so that the one write that puts them there, and the one that takes them
// away, reach it whole even when the process is killed during it.
constexpr std::size_t kLongestNamed = 4096 - std::size_t(kMarkBytes) - 8;

// A name a record may carry: a whole, absolute backup's name ("~" at its end)
// with no control character. Anything else in a record (a crafted file's, say)
// would send the user to a file that is no backup.
bool UsableBackupName(std::string_view name) {
    if (name.empty() || name.size() > kLongestNamed || name.front() != '/' || name.back() != '~') return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

std::uint32_t CheckOf(std::string_view bytes) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

void Put32(std::string& to, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) to += char((v >> (8 * i)) & 0xFF);
}

std::uint32_t Get32(const char* from) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(from[i]);
    return v;
}

// Copies src's bytes [from, to) to the same places in dst.
bool CopyRange(int src, int dst, off_t from, off_t to) {
    char block[1 << 16];
    for (off_t at = from; at < to;) {
        const ssize_t n = ::pread(src, block, std::size_t(std::min<off_t>(sizeof block, to - at)), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (!fo::WriteAllAt(dst, block, std::size_t(n), at)) return false;
        at += n;
    }
    return true;
}

// How a file of the save's own took the backup's name.
enum class Renamed { Done, Failed, Taken, Unseen };


// Renames the save's own file made aside (open or held as fd) over the backup's
// name `to`, only while the aside name leads to it, and looks at what the name
// took. Where another program put anything else under the aside name at that
// moment (it would stand as the backup), that goes back there, and the file gets
// the backup's name as a second name where it can (Taken where not, or where the
// aside name was taken before the step; Unseen where a look got no answer).
// Where to is already a name of the same file (another save made it one
// meanwhile) the rename does nothing and the aside name stays, to go with the
// rest of the aside.
Renamed RenameOver(const NameIn& to, const Aside& aside, int fd) {
    const struct stat& file = aside.File();
    const char* from = aside.Name().c_str();
    if (const Seen seen = Sees(aside.Folder(), from, {&file}); seen != Seen::Yes)
        return seen == Seen::No ? Renamed::Taken : Renamed::Unseen;
    if (fo::RenameAt(aside.Folder(), from, to.folder, to.name.c_str()) != 0) {
        const int error = errno;
        if (const Seen seen = Sees(aside.Folder(), from, {&file}); seen != Seen::Yes)
            return seen == Seen::No ? Renamed::Taken : Renamed::Unseen;
        errno = error;
        return Renamed::Failed;
    }
    struct stat took;
    if (fo::Look(to.folder, to.name.c_str(), &took) != 0) return NothingThere(errno) ? Renamed::Done : Renamed::Unseen;
    if (!SameFile(took, file)) {
        if (fo::MoveAt(to.folder, to.name.c_str(), aside.Folder(), from) != 0) return Renamed::Taken;
        return fo::LinkHeldAt(fd, to.folder, to.name.c_str()) == 0 ? Renamed::Done : Renamed::Taken;
    }
    return Renamed::Done;
}

// Whether there is something under the name `to` (*st its status): -1 where the
// look got no answer.
int Had(const NameIn& to, struct stat* st) {
    if (fo::Look(to.folder, to.name.c_str(), st) == 0) return 1;
    return NothingThere(errno) ? 0 : -1;
}

// True when the last part of path is longer than its folder takes. The folder is
// asked, by a look-up of the name, not its limit in bytes: exFAT and NTFS count
// 255 characters (UTF-16), so a name of far more bytes may fit there. A look-up
// changes nothing on the disk, and file systems refuse there a name too long to
// make (one that did not would leave it to the rename of the backup to fail).
bool NameTooLong(const std::string& path) { return fo::LookUp(path.c_str()) != 0 && errno == ENAMETOOLONG; }

// Whether the file of status st, in the open folder, is kept from being replaced
// by us: in a folder with the sticky bit, only the file's or the folder's owner
// (or the superuser) may rename another file over it. Seen::Unknown where the
// folder could not be looked at.
Seen GuardedByStickyFolder(int in, const struct stat& st) {
    const uid_t me = ::geteuid();
    if (me == 0 || st.st_uid == me) return Seen::No;
    struct stat folder;
    if (fo::LookHeld(in, &folder) != 0) return Seen::Unknown;
    return (folder.st_mode & S_ISVTX) != 0 && folder.st_uid != me ? Seen::Yes : Seen::No;
}

// The refusal a backup's look tells: NotOurs where the old backup is guarded,
// Unseen where the look got no answer, Kept otherwise.
Backup GuardedBackup(int in, const struct stat& st) {
    switch (GuardedByStickyFolder(in, st)) {
    case Seen::Yes: return Backup::NotOurs;
    case Seen::Unknown: return Backup::Unseen;
    case Seen::No: break;
    }
    return Backup::Kept;
}

// What an old backup must lose before it takes in place the content of the file
// it backs up, so that it lets in no one that file keeps out.
struct Closing {
    bool known = false;         // both files' access lists could be read
    bool ownerKeptOut = false;  // its owner may be one the file keeps out, whom nothing we may change shuts out
    mode_t mode = 0;            // its permission bits from then on
    bool dropList = false;      // its access list goes
};

// What the old backup open as fd (status now) must lose before it takes the
// content of the file open as from (status st):
//  - its bits go down, class by class, to what the file gives the same people:
//    its owner to the file owner's, its group to the file's group's where the
//    two share one (within the file's access list, the group's entry: the mask
//    its bits show may give more to those the list names), else to the file's
//    others', its others to the file's others'; set-user, set-group and sticky
//    bits stay as they are;
//  - its access list goes, unless it is the file's own on a file of the same
//    group (it names no one the file does not); its group then keeps what the
//    list gave it, never the wider bits of the mask.
// Its owner can read it whatever its bits: one the file may keep out (neither
// the file's owner, nor the user saving, who reads the file to fill it, nor the
// superuser, where the file does not give its group and others read without a
// list) is told in ownerKeptOut. Nothing is known where a list could not be read
// (no answer).
Closing ClosingOf(int fd, const struct stat& now, int from, const struct stat& st) {
    Closing c;
    std::vector<char> list, theirs;
    const int has = AccessListOf(fd, &list), fileHas = AccessListOf(from, &theirs);
    if (has < 0 || fileHas < 0) return c;
    c.known = true;
    const bool sameGroup = now.st_gid == st.st_gid;
    const bool keepList = has > 0 && fileHas > 0 && sameGroup && list == theirs;
    mode_t allowed = (sameGroup ? st.st_mode : GroupGetsOthers(st.st_mode)) & 0777;
    if (sameGroup && fileHas > 0 && !keepList)
        allowed = (allowed & ~mode_t(S_IRWXG)) | OwnGroupBits(theirs, st.st_mode);
    mode_t mode = now.st_mode & 07777;
    if (has > 0 && !keepList) mode = (mode & ~mode_t(S_IRWXG)) | OwnGroupBits(list, now.st_mode);
    c.mode = mode & (07000 | allowed);
    c.dropList = has > 0 && !keepList;
    const bool everyoneReads = fileHas == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) == (S_IRGRP | S_IROTH);
    c.ownerKeptOut = now.st_uid != st.st_uid && now.st_uid != ::geteuid() && now.st_uid != 0 && !everyoneReads;
    return c;
}

// Makes the old backup open as fd let in no one that the file open as from
// (status st) keeps out (ClosingOf), as it is now: Kept where it does; NotOurs
// where that cannot be done for its owner (who may be kept out, or whose bits
// the system lets us not change: another user's backup); NotNarrowed where its
// file system refuses the change, or takes it without making it (each change is
// looked at); Unseen where a look at it, or a read of either access list, got
// no answer; Failed where the disk failed a change. The bits are
// narrowed first: with a list there, they set its mask, which holds every entry
// it names, so that no moment lets in more than before. Where the list cannot
// be taken away, the bits go back as they were.
Backup LetInNoOneMore(int fd, int from, const struct stat& st) {
    struct stat now;
    if (fo::LookHeld(fd, &now) != 0) return Backup::Unseen;
    const Closing c = ClosingOf(fd, now, from, st);
    if (!c.known) return Backup::Unseen;
    if (c.ownerKeptOut) return Backup::NotOurs;
    const mode_t was = now.st_mode & 07777;
    // A change of our own file (or of any, for the superuser) that is refused
    // is the file system's refusal; of another user's, theirs to keep.
    const Backup refused = now.st_uid == ::geteuid() || ::geteuid() == 0 ? Backup::NotNarrowed : Backup::NotOurs;
    if (c.mode != was) {
        if (fo::ChangeMode(fd, c.mode) != 0) return RefusedByFileSystem(errno) ? refused : Backup::Failed;
        struct stat after;
        if (fo::LookHeld(fd, &after) != 0) return Backup::Unseen;
        if ((after.st_mode & 0777 & ~c.mode) != 0) {
            (void)fo::ChangeMode(fd, was);
            return Backup::NotNarrowed;
        }
    }
    if (c.dropList) {
        const bool removed = fo::RemoveAttribute(fd, kAccessList) == 0 || errno == ENODATA;
        const int error = removed ? 0 : errno;
        if (!removed && !RefusedByFileSystem(error)) return Backup::Failed;
        if (removed) {
            std::vector<char> list;
            const int has = AccessListOf(fd, &list);
            if (has < 0) return Backup::Unseen;
            if (has == 0) return Backup::Kept;
        }
        if (c.mode != was) (void)fo::ChangeMode(fd, was);
        return removed ? Backup::NotNarrowed : refused;
    }
    return Backup::Kept;
}

// True for the errors of an open of a name that tell it cannot be opened so (not
// allowed, or no regular file is there now: nothing, a link, a folder, a pipe),
// as against an open that got no answer.
bool CannotBeOpened(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY || NothingThere(error) ||
           error == ELOOP || error == EISDIR || error == ENXIO || error == ENODEV || error == EINVAL;
}

// The old backup under the name `to`, in a folder that takes no new file,
// opened (*fd; *readable: for reading too) and locked to be written over in
// place with the content of the file open as in (status source): Kept where it
// can be, else why not (NotMade where it is the file itself, has a second name,
// or cannot be opened so).
Backup HoldToWriteOver(const NameIn& to, int in, const struct stat& source, int* fd, bool* readable) {
    // Opened to be read back too: it is the content put back where the file it
    // was taken from is spoilt, or has lost its name meanwhile.
    *fd = OpenRegularAt(to, O_RDWR);
    if (*fd < 0 && errno == EACCES) *fd = OpenRegularAt(to, O_WRONLY);
    else *readable = *fd >= 0;
    // An open that got no answer is the disk's failure, not a backup that cannot
    // take the content.
    if (*fd < 0) return CannotBeOpened(errno) ? Backup::NotMade : Backup::Failed;
    struct stat refreshed;
    if (fo::LookHeld(*fd, &refreshed) != 0) return Backup::Unseen;
    if (SameFile(refreshed, source)) return Backup::NotMade;
    // Another save that holds it is the reason, whatever names it has: the old
    // file that save has just made the backup may still have a second one (a
    // FUSE file system keeps a file that a rename replaced while it was open
    // under a hidden name until it is closed). Another file's name stays the
    // reason before another program's lock, which may go.
    const Holder holder = LockForWriting(*fd);
    if (holder == Holder::AnotherSave) return Backup::Busy;
    if (refreshed.st_nlink != 1) return Backup::NotMade;
    if (holder == Holder::AnotherProgram) return Backup::InUse;
    // The backup is to hold what the file holds now. Whoever it lets in that the
    // file keeps out is shut out here, where a refusal still finds every file as
    // it was, its times included (the room for the file's new content is reserved
    // next); the save then fails, or is refused, only with a backup that lets in
    // fewer than before.
    return LetInNoOneMore(*fd, in, source);
}

}  // namespace

std::string MarkNaming(const std::string& backup) {
    std::string mark(kUnfinished, std::size_t(kMarkBytes));
    if (!UsableBackupName(backup)) return mark;
    std::string record;
    Put32(record, std::uint32_t(backup.size()));
    record += backup;
    Put32(record, CheckOf(record));
    return mark + record;
}

std::string NamedBackup(int fd) {
    char mark[kMarkBytes + 4];
    if (::pread(fd, mark, sizeof mark, 0) != ssize_t(sizeof mark) ||
        std::memcmp(mark, kUnfinished, std::size_t(kMarkBytes)) != 0)
        return {};
    const std::uint32_t n = Get32(mark + kMarkBytes);
    if (n == 0 || n > kLongestNamed) return {};
    std::string record(4 + n + 4, '\0');
    if (::pread(fd, record.data(), record.size(), kMarkBytes) != ssize_t(record.size())) return {};
    if (Get32(record.data() + 4 + n) != CheckOf(std::string_view(record).substr(0, 4 + n))) return {};
    std::string name = record.substr(4, n);
    return UsableBackupName(name) ? name : std::string();
}

bool ReserveRoom(int fd, off_t size) {
    return size <= 0 || fo::Reserve(fd, size) == 0 || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL;
}

off_t SizeOf(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}

std::string HeadOf(int fd) {
    std::string head(std::size_t(kMarkBytes), '\0');
    const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
    head.resize(n > 0 ? std::size_t(n) : 0);
    return head;
}

bool StartsUnfinished(int fd, std::string_view newStart) {
    const std::string head = HeadOf(fd);
    if (head.size() != std::size_t(kMarkBytes)) return false;
    if (std::memcmp(head.data(), kUnfinished, head.size()) == 0) return true;
    if (newStart.size() != head.size() || head == newStart) return false;
    for (std::size_t i = 0; i < head.size(); ++i)
        if (head[i] != kUnfinished[i] && head[i] != newStart[i]) return false;
    return true;
}

// Its own first bytes go last, so that the mark stays until the rest is whole.
Over WriteOver(int src, int dst, std::string_view mark = {kUnfinished, std::size_t(kMarkBytes)}) {
    const off_t size = SizeOf(src);
    if (size < 0) return Over::Untouched;
    if (!ReserveRoom(dst, size)) return Over::Untouched;
    const off_t head = size >= off_t(mark.size()) ? off_t(mark.size()) : size >= kMarkBytes ? kMarkBytes : 0;
    // The mark and the backup's name come in one write and go in one write, each
    // synced: whenever the file starts with the mark, it names its backup.
    if (head > 0 && !(fo::WriteAllAt(dst, mark.data(), std::size_t(head), 0) && fo::Sync(dst) == 0))
        return Over::Spoilt;
    if (!CopyRange(src, dst, head, size) || fo::Truncate(dst, size) != 0 || fo::Sync(dst) != 0) return Over::Spoilt;
    if (head > 0 && !(CopyRange(src, dst, 0, head) && fo::Sync(dst) == 0)) return Over::Spoilt;
    return Over::Done;
}

// Fills made, a new file that only the user may use, with a synced copy of the
// first size bytes of in and what the file of status st, open or held as from,
// had beyond its content; the bits that let others in come once the content is
// whole (a copy that could not be given them stays narrower).
bool FillCopy(int in, off_t size, const struct stat& st, int from, int made, Refusal* why) {
    if (why) *why = Refusal::None;
    (void)KeepOwnerAndGroup(made, st);
    return CopyRange(in, made, 0, size) && CarryOverAttributes(from, st, made, nullptr, why) &&
           fo::Sync(made) == 0;
}

BackupPlan::BackupPlan(int in, const NameIn& to, bool tookNewFile) : in_(in), to_(to), tookNewFile_(tookNewFile) {
    if (fo::LookHeld(in, &source_) != 0) {
        kind_ = Backup::Unseen;
        return;
    }
    if (NameTooLong(to.path)) {
        kind_ = Backup::LongName;
        return;
    }
    struct stat backup;
    const int had = Had(to, &backup);
    if (had < 0) {
        kind_ = Backup::Unseen;
        return;
    }
    const bool hadBackup = had > 0;
    fd_ = aside_.Make(to.folder, to.path, 0600);
    copy_ = fd_ >= 0;
    if (fd_ >= 0) {
        // The copy could be made, but not renamed over the old backup.
        kind_ = hadBackup ? GuardedBackup(to.folder, backup) : Backup::Kept;
        return;
    }
    if (tookNewFile && Shut(errno)) {
        kind_ = Backup::Shut;
        return;
    }
    // A folder that takes no new file: only a backup already there can be
    // refreshed, and only one that is no other file's too (one that is the file
    // under a second name, or another graph's, would change with it) and that
    // no other save is writing.
    if (!hadBackup || !S_ISREG(backup.st_mode) ||
        SameFile(backup, source_))
        return;
    kind_ = HoldToWriteOver(to, in, source_, &fd_, &readable_);
}

BackupPlan::~BackupPlan() {
    if (fd_ >= 0) fo::Close(fd_);
}

Backup BackupPlan::Take(bool syncName) {
    if (kind_ != Backup::Kept) return kind_;
    if (!copy_) {  // the old backup, held open
        // Shut once more as it is now: its owner may have widened it meanwhile.
        if (const Backup shut = LetInNoOneMore(fd_, in_, source_); shut != Backup::Kept) return shut;
        switch (WriteOver(in_, fd_)) {
        case Over::Done: taken_ = true; return Backup::Kept;
        case Over::Untouched: return Backup::Failed;
        case Over::Spoilt: return Backup::Spoilt;
        }
        return Backup::Spoilt;
    }
    // The copy stays open (synced, its closing can lose nothing), to be read
    // back.
    for (int attempt = 0;; ++attempt) {
        Refusal why = Refusal::None;
        if (!FillCopy(in_, source_.st_size, source_, in_, fd_, &why))
            return why == Refusal::NotNarrowed ? Backup::NotNarrowed
                   : why == Refusal::LookFailed ? Backup::Unseen
                                                : Backup::Failed;
        const Renamed renamed = RenameOver(to_, aside_, fd_);
        if (renamed == Renamed::Done) break;
        if (renamed == Renamed::Unseen) return Backup::Unseen;
        if (renamed == Renamed::Failed) return tookNewFile_ && Shut(errno) ? Backup::Shut : Backup::Failed;
        // Another program took the copy's name, and the copy has no other: it
        // is made once more under a new one, so that the old backup, which may
        // be gone, is followed by the graph's content after all.
        fo::Close(fd_);
        fd_ = attempt == 0 ? aside_.Make(to_.folder, to_.path, 0600) : -1;
        if (fd_ < 0) return Backup::Taken;
    }
    aside_.Drop();  // another save may have made the backup's name one of the copy's meanwhile
    readable_ = taken_ = true;
    if (syncName && !SyncHeldFolder(to_.folder, fd_)) return Backup::Failed;
    return Backup::Kept;
}

// A second name of the file held costs nothing and keeps it exactly, as long as
// its content is only replaced by a change of names, and is never another file's,
// whatever has come under the file's name meanwhile.
Backup KeepBackup(int found, int in, const struct stat& st, const NameIn& to, bool tookNewFile,
                  const std::string& newStart) {
    // A file we may write but not read (mode 0200) was never written over in
    // place by a save of ours (that opens it to read too), so there is no cut
    // write to look for.
    if (in >= 0 && StartsUnfinished(in, newStart)) return Backup::Unneeded;
    struct stat backup;
    const int had = Had(to, &backup);
    if (had < 0) return Backup::Unseen;
    const bool hadBackup = had > 0;
    if (hadBackup && SameFile(backup, st)) return Backup::Kept;  // it is the file already
    // A name the backup can never take is known before the file gets a second
    // name for it (which would change the file's times for nothing).
    if (NameTooLong(to.path)) return Backup::LongName;
    if (const Backup guarded = hadBackup ? GuardedBackup(to.folder, backup) : Backup::Kept; guarded != Backup::Kept)
        return guarded;
    Aside aside;
    if (aside.Link(to.folder, to.path, found, st)) {
        const Renamed renamed = RenameOver(to, aside, found);
        if (renamed == Renamed::Done) return Backup::Kept;
        if (renamed == Renamed::Taken) return Backup::Taken;
        if (renamed == Renamed::Unseen) return Backup::Unseen;
        const int error = errno;
        aside.Drop();
        return tookNewFile && Shut(error) ? Backup::Shut : Backup::Failed;
    }
    const int error = errno;
    aside.Drop();
    errno = error;
    if (tookNewFile && Shut(errno)) return Backup::Shut;
    if (in < 0) return Backup::NotMade;
    BackupPlan plan(in, to, tookNewFile);
    return plan.Take(false);
}

}  // namespace savesteps

bool CutWhileWrittenInPlace(int fd, std::string_view usualStart, std::string* backup) {
    using namespace savesteps;
    if (!StartsUnfinished(fd, usualStart)) return false;
    if (backup) *backup = NamedBackup(fd);
    return true;
}

}  // namespace kv
