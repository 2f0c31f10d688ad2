#pragma once
// The steps that the writer of whole files shares among its files: the writer and
// its commit (safefile.cpp), the name it puts its file under and the put step
// (foundname.cpp), the backup and the writing of a file over in place
// (backupplan.cpp), the save's locks (savelock.cpp), the paste's kept file
// (keptbeside.cpp), the carrying of a file's owner, bits and attributes
// (fileattributes.cpp), the readers of regular files and the names they are
// found by (regularfile.cpp) and the export filter's folder (filterfolder.cpp).
// Used by those files alone.

#include "platform/safefile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// A name in an open folder (fileops::OpenFolder): every step on it is taken
// there, wherever the folder is moved meanwhile. path: its full name as the
// caller gave it, for the folder's rule on names.
struct NameIn {
    int folder = -1;
    std::string name;
    std::string path;
};

namespace savesteps {

inline std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The longest file name the folder of path takes (255 bytes where it cannot be told).
inline std::size_t NameLimit(const std::string& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? std::size_t(limit) : 255;
}

// The first bytes of a UTF-8 name, at most n of them, cut at a character's start.
inline std::string_view CutName(std::string_view name, std::size_t n) {
    if (name.size() <= n) return name;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return name.substr(0, n);
}

// Calls make with names beside path ("." + its name + a random suffix) until it
// takes one that is free: true with that name in
// *temp; false, and *temp empty, when make fails for another reason than the name
// being taken. The part that repeats the name is shortened so that the whole name
// fits the folder's limit even beside a name that fills it.
template <class Make>
bool MakeBeside(const std::string& path, std::string* temp, Make make) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    constexpr std::size_t kSuffixBytes = 1 + 13;  // "." before, ".%08x.tmp" after
    const std::size_t limit = NameLimit(FolderOf(path));
    const std::size_t room = limit > kSuffixBytes ? limit - kSuffixBytes : 0;
    const std::string stem =
        path.substr(0, nameStart) + "." + std::string(CutName(std::string_view(path).substr(nameStart), room));
    std::random_device random;
    for (int attempt = 0; attempt < 32; ++attempt) {
        char suffix[40];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", unsigned(random()));
        *temp = stem + suffix;
        if (make(temp->c_str())) return true;
        if (errno != EEXIST && errno != EINTR) break;
    }
    temp->clear();
    return false;
}

// Who keeps a save from locking a file.
enum class Holder {
    None,            // the file is locked (or its file system has no such locks)
    AnotherSave,     // another save holds it
    AnotherProgram,  // any other lock: a reader's or a writer's, of a process or of an open file
};

// A file held O_PATH keeps its number only where the kernel's own file system
// serves it: through FUSE the daemon's file system gives a removed file's number
// to the next new one (bindfs shows that number), so the kind is compared too,
// which tells a link, a pipe or a folder that took it from the file it was.
inline bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

// How writing one file's content over another in place ended.
enum class Over {
    Done,
    Untouched,  // failed before the file changed
    Spoilt,     // failed part way: the file starts with the mark (or, below its size, is cut)
};

// True for the errors of a folder that no longer lets us change it: its write
// permission taken away, or its file system made read-only.
inline bool Shut(int error) { return error == EACCES || error == EROFS; }

// How keeping a file's present content under its backup's name ended.
enum class Backup {
    Kept,
    Unneeded,  // the file was cut part way: the backup holds the last whole content
    NotMade,   // no backup can take the content; the old backup, if any, as it was
    LongName,  // the backup's name is longer than its folder takes
    NotOurs,   // the old backup is another user's, in a folder that lets only its owner replace it; or,
               // to be written over in place, it would let in someone the file keeps out, and we may
               // not shut them out (its owner; another user's bits or list)
    NotNarrowed,  // to be written over in place, it would let in someone the file keeps out, and its
                  // file system refuses, or takes without making it, the change that shuts them out;
                  // or a copy of the file would (CarryOverAttributes); the old backup as it was
    Busy,      // another save is writing the old backup over in place; it is as it was
    InUse,     // another program holds a lock on the old backup, which would be written over in place
    Shut,      // the backup's folder, which took the save's new file, takes none now
    Failed,    // the copy failed, the old backup whole (as it was, or the copy)
    Spoilt,    // the old backup was being written over in place and is cut
    Taken,     // another program took the name of the backup's new file (the file's second name or
               // its copy) before it became the backup; the graph as it was
    Unseen,    // a name could not be looked at (the disk gave no answer); the graph as it was
};


// The name under which the file open (or held) as fd is reached itself, by any
// user and whatever names it has: for the calls that take a name only.
std::string ItselfPath(int fd);

// True for an error by which a file system tells that it makes no hard links.
inline bool MakesNoLinks(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == EXDEV || error == EMLINK || error == ENOSYS;
}

// True for the errors of a look at a name that mean nothing is there (a name
// longer than its folder takes names nothing either), as against no answer.
inline bool NothingThere(int error) { return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG; }

// What a look at a name answered.
enum class Seen {
    Yes,      // it leads to one of the files asked about
    No,       // to another, or to nothing
    Unknown,  // no answer came (a failing device, a network file system's passing failure)
};

// Whether `name` in the open folder leads to one of the files given (their
// status), not following a symbolic link there; *st (where given) the status
// found.
Seen Sees(int folder, const std::string& name, std::initializer_list<const struct stat*> files,
          struct stat* st = nullptr);
inline bool Leads(int folder, const std::string& name, std::initializer_list<const struct stat*> files) {
    return Sees(folder, name, files) == Seen::Yes;
}

// Removes `name` in the open folder only while it leads to one of the files
// given (the writer's own, or the file it found), looked at right before:
// whatever another program or user had put under the name by then stays. True
// where the name went.
bool RemoveOwn(int folder, const std::string& name, std::initializer_list<const struct stat*> own);

// Syncs the folder open for reading (the folder held, opened again before the
// step whose name it makes last), or where none could be opened (a folder we may
// enter and write but not read), the file system of onSameDisk, a file in it, or
// every file system where there is none either. A file system that syncs no
// folders is taken as done.
bool SyncFolder(int folder, int onSameDisk);
// Syncs the folder held (fileops::OpenFolder), opened again: the one a step was
// taken in, wherever it is now. Where it cannot be opened (one we may not read),
// the file system of onSameDisk (a file in it) is synced instead, or every file
// system where there is none. A file system that syncs no folders is taken as
// done.
bool SyncHeldFolder(int folder, int onSameDisk = -1);

// Takes the lock that keeps every other save off a file while this one acts on
// it (savelock.cpp tells which).
Holder LockForWriting(int fd);
// Keeps a descriptor only where it is open on a regular file.
int RegularOnly(int fd);
// OpenRegularFileDescriptor of a name in an open folder, never through a
// symbolic link there (ELOOP).
int OpenRegularAt(const NameIn& at, int access);

// The bits of mode as they stand for a file of another group: that group gets
// what mode gave others, and no set-group bit.
mode_t GroupGetsOthers(mode_t mode);

// The extended attribute that holds a file's access list.
inline constexpr char kAccessList[] = "system.posix_acl_access";
// The access list of the file open or held as fd, as the system stores it: 1
// with it in *list, 0 where the file has none (or its file system keeps none),
// -1 where it could not be read.
int AccessListOf(int fd, std::vector<char>* list);
// The group bits of a file of mode with the access list `list` as they stand
// for its own group: the list's entry for it, within the mask (mode's group
// bits), which may give more to the users and groups the list names.
mode_t OwnGroupBits(const std::vector<char>& list, mode_t mode);

// ---- Writing a file over in place, and its backup (backupplan.cpp).

// The first bytes of a file written over in place: the mark, and the backup's
// name where there is one.
std::string MarkNaming(const std::string& backup);
// The backup named after the whole mark at the start of fd; empty where none is
// named whole.
std::string NamedBackup(int fd);
// Sets aside the room for size bytes of fd's content without changing its length,
// so that a full disk is found before anything is written; a file system that
// cannot reserve room is taken as having it.
bool ReserveRoom(int fd, off_t size);
off_t SizeOf(int fd);
// The first bytes of a file's content (fewer when it is shorter than the mark).
std::string HeadOf(int fd);
// True when the file was being written over in place and not finished: it starts
// with the mark, or, where the write of the mark or of the first bytes after it
// was itself cut, with a mix of the mark and newStart (every version of a file
// of one kind starts alike: newStart is the start of the content about to
// replace it).
bool StartsUnfinished(int fd, std::string_view newStart);
// Writes the whole content of src over dst from its start, cuts dst to that
// length and syncs it. The room is reserved first, without changing dst's
// length, so that a full disk is found before a byte of dst changes (file
// systems that cannot reserve room are written as they are). Until the rest is
// on the disk dst starts with mark (MarkNaming; the plain mark where the content
// is shorter than it).
Over WriteOver(int src, int dst, std::string_view mark);
// Fills made, a new file that only the user may use, with a synced copy of the
// first size bytes of in and what the file of status st, open or held as from,
// had beyond its content. False where that failed, *why (when given) telling
// the copy's bits and attributes as CarryOverAttributes tells them (None for
// any other failure).
bool FillCopy(int in, off_t size, const struct stat& st, int from, int made, Refusal* why = nullptr);

// How the present content of a file (in, open) is to be kept under
// the name `to` where no second name of it will do, chosen before anything that
// the user has changes: a copy made under a name of its own and renamed over the
// old backup once complete, or, in a folder that takes no new file, the old backup
// written over in place, held open and locked from the choice on. The new file of
// a copy is made now (empty; removed when the plan goes unused). tookNewFile: the
// backup's folder took the save's own new file, so that one it refuses now was
// shut meanwhile (Backup::Shut), not one that never took any.
class BackupPlan {
public:
    BackupPlan(int in, const NameIn& to, bool tookNewFile);
    ~BackupPlan();
    BackupPlan(const BackupPlan&) = delete;
    BackupPlan& operator=(const BackupPlan&) = delete;

    // Kept where the backup can be taken, else why not.
    Backup Choice() const { return kind_; }
    // Once taken: the backup, open for reading (-1 where it cannot be read).
    int Content() const { return taken_ && readable_ ? fd_ : -1; }

    // Takes the backup as chosen. syncName: the copy's new name is synced to the
    // disk (the file is written over next, perhaps in another folder than this
    // one).
    Backup Take(bool syncName);

private:
    int in_;
    NameIn to_;
    bool tookNewFile_;
    struct stat source_ {};
    Backup kind_ = Backup::NotMade;
    int fd_ = -1;        // the copy's new file, or the old backup to write over
    Aside aside_;        // the copy's new file; none where the old backup is written over
    bool readable_ = false, taken_ = false, copy_ = false;
};

// Keeps the present content of the file found (found: held as found,
// fileops::HoldAt; in: open for reading, -1 where it may not be read; st: its
// status) under the name `to`, before the new file takes its name's place: a
// second name of it, or on a file system without hard links a copy
// (BackupPlan). newStart: the start of the content about to replace it.
// tookNewFile: as for BackupPlan.
Backup KeepBackup(int found, int in, const struct stat& st, const NameIn& to, bool tookNewFile,
                  const std::string& newStart);

}  // namespace savesteps
}  // namespace kv
