#pragma once
// The operations by which the program changes files on the disk, and the looks at
// names and held files that its writers decide by (whether a step may be taken,
// and what it did). The writers of whole files (safefile.h, filterfolder.h, the
// profile) make every change and every such look through these, so that a test
// can put itself between them and the file system (Intercept): fail any one of
// them as a full disk, a failing device or a network file system's passing
// failure would, or let one be the last that reaches the disk, as when the
// process ends there, and then look at what the disk holds; and change what a
// look found, as a file system in user space may answer (After). Without an
// interceptor each is the system call it names. So is the one look-up whose
// answer a writer takes as the folder's rule on names (LookUp), for a test to
// answer as a folder of other rules would.
//
// What goes around them, and why: the locks (savelock.cpp, and the profile's on
// its folder), which a test plays by holding one from another process; fstat of
// a file the writer opened itself (its new file, a copy), which another program
// cannot change into another file; reads of content (pread), whose failure fails
// the step that needed them; the rules of a folder and a name that no step
// depends on the moment of (pathconf's limit on names, the look that tells a
// name whose links lead round in a circle, RealPath's resolution of links before
// the writer begins); the export filter's folder's plain name (PlainNameOf),
// where a look without an answer only tells the name through /proc instead; and
// the profile cache's looks at a file's stamp, which read the file anew where
// they cannot tell. The kind of file system a folder lies on is asked through
// here too (FileSystemOf), for a test to answer as a network share or a file
// system in user space would where none can be mounted.

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace kv::fileops {

enum class Op {
    Open,      // an existing file opened (for reading or writing) or a folder
    Create,    // a new file made (O_CREAT)
    Write,
    Reserve,   // room on the disk set aside for a file's content
    Truncate,
    Sync,      // a file or a folder
    Rename,
    RenameNoReplace,  // a rename that fails where anything is under the new name
    Exchange,         // two names that trade their files
    Link,
    Unlink,
    MakeFolder,    // a new folder made
    RemoveFolder,  // an empty folder removed
    Attributes,    // a file's owner, group, permission bits or extended attributes changed
    LookUp,        // a name looked up in its folder: nothing changes on the disk
    Look,          // a name, or a held file's access, looked at to decide a step: nothing changes
};

int Open(const char* path, int flags, mode_t mode = 0);
ssize_t PWrite(int fd, const void* data, std::size_t n, off_t at);
// Reserves room for the first size bytes without changing the length. Fails
// with EFBIG, before it reaches the file system, where size is past the
// process's file-size limit.
int Reserve(int fd, off_t size);
int Truncate(int fd, off_t size);
int Sync(int fd);
// Syncs the whole file system fd is on (where its folder cannot be opened to be
// synced itself).
int SyncFileSystem(int fd);
// A file's owner and group (-1: that one unchanged), its permission bits, one of
// its extended attributes set or removed.
int ChangeOwner(int fd, uid_t owner, gid_t group);
int ChangeMode(int fd, mode_t mode);
int SetAttribute(int fd, const char* name, const void* value, std::size_t size);
int RemoveAttribute(int fd, const char* name);
// Looks path up without following a last symbolic link: 0 where something is
// under the name, else -1 with errno (ENOENT: nothing; ENAMETOOLONG: a name
// longer than its folder takes, which the folder judges by its own rule).
int LookUp(const char* path);
// The status of name in an open folder (AT_FDCWD: name is a path), a last symbolic
// link not followed unless follow: 0, else -1 with errno (ENOENT or ENOTDIR:
// nothing there; anything else: no answer, as a failing device or a network file
// system may give).
int Look(int folder, const char* name, struct stat* st, bool follow = false);
// Look, of a name in an open folder, its status asked of the file system itself,
// never taken from what the system kept of an earlier answer (a file system in
// user space may answer from a cache for a while after a change).
int LookAnew(int folder, const char* name, struct stat* st);
// The status of the file or folder open or held as fd (HoldAt, OpenFolder): 0,
// else -1 with errno (no answer). A Look, for an interceptor.
int LookHeld(int fd, struct stat* st);
// Whether the user may use the file open or held as fd as mode asks (W_OK, X_OK...),
// judged with the effective ids by the file itself, whatever its name now: 0, else
// -1 with errno (EACCES or EROFS: not allowed). A Look, for an interceptor.
int Access(int fd, int mode);
// The value of the extended attribute name of the file open or held as fd,
// whatever name it has by then (a held file through its descriptor's name in
// /proc: it takes no fgetxattr): 0 with it in *value, else -1 with errno (ENODATA:
// the file has none; ENOTSUP: its file system keeps none of that kind; anything
// else: no answer, or, for a user's attribute, EACCES or EPERM: not ours to
// read). Each read of the system's (the value's size, then the value) is a Look,
// for an interceptor, told the attribute's name as from.
int ReadAttribute(int fd, const char* name, std::vector<char>* value);
// The names of the extended attributes of the file open or held as fd, as
// ReadAttribute reads it: 0, else -1 with errno (ENOTSUP: its file system keeps
// none; anything else: no answer). A Look, for an interceptor.
int AttributeNames(int fd, std::vector<std::string>* names);
// Closes a descriptor opened by Open (not itself an operation on the disk).
int Close(int fd);

// A folder opened to act on the names in it wherever it is moved meanwhile: a
// descriptor for the *At operations below, also of a folder we may enter but not
// read (it reads nothing, and is not itself an operation on the disk); -1 with
// errno where there is no such folder.
int OpenFolder(const char* path);
// The operations above on a name in an open folder (from OpenFolder); an
// interceptor sees the folder's name and the name in it as one path.
int OpenAt(int folder, const char* name, int flags, mode_t mode = 0);
int RenameAt(int folder, const char* from, const char* to);
// Renames from to `to` only while nothing is under `to`, in one step: EEXIST where
// anything is (a file, a link, a pipe, a folder); EINVAL where the file system
// makes no such rename.
int RenameNoReplaceAt(int folder, const char* from, const char* to);
// Trades the files under from and `to` in one step: each name then holds what
// the other held, whatever either is (a file, a link, a pipe, a folder). ENOENT
// where either name is empty; EINVAL where the file system makes no such
// exchange.
int ExchangeAt(int folder, const char* from, const char* to);
// RenameAt, RenameNoReplaceAt, ExchangeAt and LinkAt between two open folders on
// one file system: from in fromFolder, `to` in toFolder.
int RenameAt(int fromFolder, const char* from, int toFolder, const char* to);
int RenameNoReplaceAt(int fromFolder, const char* from, int toFolder, const char* to);
int ExchangeAt(int fromFolder, const char* from, int toFolder, const char* to);
int LinkAt(int fromFolder, const char* from, int toFolder, const char* to);
// A second name `to` of the file named from (a symbolic link there is not
// followed); never replaces what is under `to` (EEXIST).
int LinkAt(int folder, const char* from, const char* to);
int UnlinkAt(int folder, const char* name);
// The file under name in an open folder, held as it is now (O_PATH: nothing is
// read or written, and a symbolic link there is held itself, not followed): a
// descriptor by which it is known and reached whatever takes its name later. A
// Look, for an interceptor; -1 with errno where nothing is there (ENOENT), or no
// answer came.
int HoldAt(int folder, const char* name);
// The names in the folder held (HoldAt, OpenFolder) or open as fd, but "." and
// "..": 0, else -1 with errno (a folder we may not read: EACCES; anything else:
// no answer). A Look, for an interceptor.
int NamesIn(int fd, std::vector<std::string>* names);
// The file or folder held (HoldAt, OpenFolder) opened again, with flags (O_RDONLY
// | O_DIRECTORY to sync a folder held): the same one, wherever it is now. An Open
// of its name, from kHeld, for an interceptor.
inline constexpr char kHeld[] = "held";
int Reopen(int fd, int flags);
// A new folder `name` in an open folder, mode 0700 (less the umask); never
// replaces anything (EEXIST).
int MakeFolderAt(int folder, const char* name);
// Removes the empty folder `name` in an open folder.
int RemoveFolderAt(int folder, const char* name);
// Moves the file under from in one open folder to the name `to` in another (on
// the same file system) only while nothing is under `to`: EEXIST where anything
// is. Where the file system makes no rename that leaves a taken name alone, `to`
// is looked at just before a plain rename. An interceptor sees a RenameNoReplace.
int MoveAt(int fromFolder, const char* from, int toFolder, const char* to);
// A second name `to` in an open folder of the file held (HoldAt) or open as fd,
// whatever name it has by then (a Link, told the name it was held under); never
// replaces what is under `to` (EEXIST), and fails with ENOENT where the file has
// no name left.
int LinkHeldAt(int fd, int folder, const char* to);
// The permission bits of the file held (HoldAt), or open as fd, whatever name it
// has by then, through its descriptor's name in /proc: a held file takes no
// fchmod. An interceptor sees an Attributes "mode" on the name it was held under.
int ChangeModeHeld(int fd, mode_t mode);

// The kind of file system a folder lies on: its type as statfs gives it
// (f_type), and for a file system in user space the type the mount table gives
// its mount ("fuseblk", "fuse.sshfs"...) and the source it names (a device, an
// image file, a folder, "host:folder"...); both empty for any other, or where
// the table does not tell.
struct FileSystemKind {
    unsigned long type = 0;
    std::string mount, source;
};
inline constexpr unsigned long kFuseFileSystem = 0x65735546;
// The kind of the file system the folder at path (on the device dev, by which
// its mount is found) lies on: 0, else -1 with errno. Asked of the system, or
// of an interceptor that answers for a file system of another kind
// (Interceptor::FileSystem): a network share, or one in user space.
int FileSystemOf(const char* path, dev_t dev, FileSystemKind* kind);

// A binary stream that writes to fd through PWrite, from offset 0 on, and closes
// it with the stream: null, and fd closed, when none can be made.
std::FILE* WriteStream(int fd);

// All of n bytes at offset at through PWrite, however the writes are cut.
bool WriteAllAt(int fd, const char* data, std::size_t n, off_t at);

// Writes that fail end no process: a file-size limit, or a pipe whose reader has
// gone, makes the write fail like a full disk instead of raising a signal that
// ends the program with the user's work in it. Called first thing at start-up.
// The programs it starts (filters, the editor) begin with both signals at their
// defaults.
void KeepRunningWhenWritesFail();

// ---- For tests.

// What an interceptor lets an operation do.
struct Verdict {
    enum Kind {
        Proceed,   // it happens
        Fail,      // it fails with `error`, nothing done
        Pretend,   // reported done, nothing happens (a sync, where only the order matters)
    };
    Kind kind = Proceed;
    int error = 0;
    // Fail: a write first writes about half its bytes, as a failing device or a
    // full disk may: the whole pages of the file up to its middle (the system
    // copies a write into a file page by page, so one within a page reaches it
    // whole or not at all).
    bool partWay = false;
};

// Sees every operation before it happens. path: the name the operation is on (for
// Write, Reserve, Truncate, Sync and Attributes the name its descriptor was opened
// under, where it was opened while an interceptor looked; for Rename,
// RenameNoReplace and Link the new name, with from the other; for Exchange `to`,
// with from the other). For Attributes, from tells what changes: "owner", "mode", or the
// extended attribute's name; for an Open, kHeld where a file or folder held is
// opened again (Reopen), else null; for a Look, the extended attribute's name
// where one is read (ReadAttribute), else null.
class Interceptor {
public:
    virtual ~Interceptor() = default;
    virtual Verdict Before(Op op, const char* path, const char* from) = 0;
    // Sees the status a look found (Look, LookAnew, LookHeld; path as Before is
    // told it) and may change it, as a file system that answers otherwise would:
    // one that gives a removed file's number to the next it makes, or answers
    // from what the system kept of an earlier look. anew: the look was asked of
    // the file system itself (LookAnew). A look that found nothing, or got no
    // answer, is not seen.
    virtual void After(const char* path, bool anew, struct stat* st) {
        (void)path;
        (void)anew;
        (void)st;
    }
    // May answer FileSystemOf for the folder at path, as one on a file system of
    // another kind would: true where it did, *kind told.
    virtual bool FileSystem(const char* path, FileSystemKind* kind) {
        (void)path;
        (void)kind;
        return false;
    }
};

// Installs an interceptor (null: none) and returns the one it replaces.
Interceptor* Intercept(Interceptor* interceptor);

}  // namespace kv::fileops
