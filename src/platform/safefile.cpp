#include "platform/safefile.h"

#include "platform/fileops.h"
#include "platform/paths.h"
#include "platform/savesteps.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

namespace kv {

namespace fo = fileops;
using namespace savesteps;

namespace {

int OpenFolderOf(const std::string& path) {
    return fo::Open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Syncs the open folder, or where none could be opened (a folder we may enter
// and write but not read), the file system of onSameDisk, a file in it.
bool SyncFolder(int folder, int onSameDisk) {
    if (folder >= 0) return fo::Sync(folder) == 0 || errno == EINVAL || errno == EROFS || errno == EOPNOTSUPP;
    if (onSameDisk >= 0) return fo::SyncFileSystem(onSameDisk) == 0;
    ::sync();
    return true;
}

// The name of a temporary folder beside path: "." + its name + ".tmp." and six
// characters ("XXXXXX" where left to mkdtemp), fitting the folder's limit on
// names whatever path's length.
std::string FolderNameBeside(const std::string& path, std::string_view six) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    constexpr std::size_t kAdded = 1 + 5 + 6;  // "." before, ".tmp." and six after
    const std::size_t limit = NameLimit(FolderOf(path));
    return path.substr(0, nameStart) + "." +
           std::string(CutName(std::string_view(path).substr(nameStart), limit > kAdded ? limit - kAdded : 0)) +
           ".tmp." + std::string(six);
}

// Makes a folder that only the user may enter, under a free name beside
// `beside` in the open folder: its name there, held (fileops::HoldAt) in *held,
// or empty where none could be made (errno set) or what was made is not that
// folder (ENOTSUP where it keeps no one out: a file system that shows every file
// with the same bits).
std::string MakeFolderIn(int folder, const std::string& beside, int* held) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    *held = -1;
    for (int attempt = 0; attempt < 32; ++attempt) {
        errno = EEXIST;
        std::string six(6, 'X');
        for (char& c : six) c = kLetters[random() % (sizeof kLetters - 1)];
        const std::string name = LastPart(FolderNameBeside(beside, six));
        if (fo::MakeFolderAt(folder, name.c_str()) != 0) {
            if (errno == EEXIST || errno == EINTR) continue;
            return {};
        }
        // Another user may have renamed it away already, or put a folder of
        // theirs in its place: another is made. On a file system that shows
        // every file with the same bits the folder keeps no one out, and goes
        // again.
        *held = fo::HoldAt(folder, name.c_str());
        struct stat st;
        const bool mine = *held >= 0 && ::fstat(*held, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
        if (mine && (st.st_mode & 077) == 0) return name;
        if (mine && Leads(folder, name, {&st})) (void)fo::RemoveFolderAt(folder, name.c_str());
        if (*held >= 0) fo::Close(*held);
        *held = -1;
        if (mine) {
            errno = ENOTSUP;
            return {};
        }
    }
    return {};
}

}  // namespace

std::string LastPart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

namespace {

// Creates a new file under a free name beside path in folder, its folder opened
// (fileops::OpenFolder), with mode (less the umask): its descriptor with its name
// in the folder in *name, or -1 when the folder takes no new file.
int CreateIn(int folder, const std::string& path, std::string* name, mode_t mode) {
    int fd = -1;
    std::string full;
    MakeBeside(path, &full, [&](const char* made) {
        fd = fo::OpenAt(folder, LastPart(made).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        return fd >= 0;
    });
    *name = fd >= 0 ? LastPart(full) : std::string();
    return fd;
}

}  // namespace

namespace savesteps {

std::string ItselfPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool Leads(int folder, const std::string& name, std::initializer_list<const struct stat*> files) {
    struct stat st;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return std::any_of(files.begin(), files.end(), [&st](const struct stat* f) { return f && SameFile(*f, st); });
}

bool RemoveOwn(int folder, const std::string& name, const std::string& beside,
               std::initializer_list<const struct stat*> own) {
    if (!Leads(folder, name, own)) return false;
    // The name is moved into a folder of the writer's own, which no other user
    // may enter, and looked at there: a look and a removal in a folder others may
    // write would remove whatever another user renamed over the name between the
    // two. What is not the writer's goes back.
    int binFd = -1;
    const std::string bin = MakeFolderIn(folder, beside, &binFd);
    const Descriptor held(binFd);
    struct stat binSt;
    if (bin.empty() || ::fstat(held.get(), &binSt) != 0) {
        // No such folder here (the folder's table of files full, say): the name is
        // looked at last thing before it goes.
        return Leads(folder, name, own) && fo::UnlinkAt(folder, name.c_str()) == 0;
    }
    const std::string inBin = LastPart(name);
    bool removed = false;
    if (fo::MoveAt(folder, name.c_str(), held.get(), inBin.c_str()) != 0) {
        // A failing disk: the name is looked at last thing before it goes, as
        // where no such folder can be made.
        removed = errno != ENOENT && Leads(folder, name, own) && fo::UnlinkAt(folder, name.c_str()) == 0;
    } else {
        if (Leads(held.get(), inBin, own)) {
            removed = fo::UnlinkAt(held.get(), inBin.c_str()) == 0;
        } else if (fo::MoveAt(held.get(), inBin.c_str(), folder, name.c_str()) != 0) {
            // The name taken again meanwhile: it goes under a free name beside.
            std::string free;
            MakeBeside(beside, &free, [&](const char* other) {
                return fo::MoveAt(held.get(), inBin.c_str(), folder, LastPart(other).c_str()) == 0;
            });
        }
    }
    if (Leads(folder, bin, {&binSt})) (void)fo::RemoveFolderAt(folder, bin.c_str());
    return removed;
}

}  // namespace savesteps

namespace {

// The name a file made aside takes in the writer's own folder: the one it stands
// for, as far as the folder's limit on names takes it.
std::string NameInside(const std::string& beside) {
    return std::string(CutName(LastPart(beside), NameLimit(FolderOf(beside))));
}

}  // namespace

Aside::~Aside() { Drop(); }

bool Aside::MakeFolder(int folder, const std::string& beside) {
    // A folder made for a second name that could not be made takes the file.
    if (held_ >= 0 && name_.empty() && parent_ == folder && beside_ == beside) return true;
    Drop();
    parent_ = folder;
    beside_ = beside;
    folderName_ = MakeFolderIn(folder, beside, &held_);
    if (folderName_.empty()) return errno == ENOTSUP;
    if (::fstat(held_, &folderSt_) == 0) return true;
    Drop();
    return false;
}

int Aside::Make(int folder, const std::string& beside, mode_t mode) {
    if (!MakeFolder(folder, beside)) return -1;
    int fd = -1;
    if (held_ >= 0) {
        name_ = NameInside(beside);
        fd = fo::OpenAt(held_, name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    } else {
        fd = CreateIn(folder, beside, &name_, mode);
    }
    if (fd >= 0 && ::fstat(fd, &file_) == 0) return fd;
    const int error = errno;
    if (fd >= 0) fo::Close(fd);
    if (held_ < 0) name_.clear();  // nothing made, or a name no look could tell again
    Drop();
    errno = error;
    return -1;
}

bool Aside::Link(int folder, const std::string& beside, int held, const struct stat& st) {
    if (!MakeFolder(folder, beside)) return false;
    if (held_ >= 0) {
        if (fo::LinkHeldAt(held, held_, NameInside(beside).c_str()) == 0) name_ = NameInside(beside);
    } else {
        std::string full;
        if (MakeBeside(beside, &full, [&](const char* name) {
                return fo::LinkHeldAt(held, folder, LastPart(name).c_str()) == 0;
            }))
            name_ = LastPart(full);
    }
    if (!name_.empty()) {
        file_ = st;
        return true;
    }
    // The folder stays for Make, where the file system makes no such link.
    return false;
}

std::string Aside::Path() const {
    const std::string folder = FolderOf(beside_);
    return folder + "/" + (held_ >= 0 ? folderName_ + "/" : std::string()) + name_;
}

void Aside::Release() {
    name_.clear();
    folderName_.clear();
    if (held_ >= 0) fo::Close(held_);
    held_ = -1;
}

void Aside::Drop(const struct stat* other) {
    if (!name_.empty()) {
        // In the writer's own folder only the user's own programs may act: the
        // look right before the removal does there.
        struct stat st;
        if (held_ >= 0 && Leads(held_, name_, {&file_, other})) {
            (void)fo::UnlinkAt(held_, name_.c_str());
        } else if (held_ >= 0 && ::fstatat(held_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            // Another's, come here by an exchange that could not be undone: out of
            // the writer's own folder, under a free name beside, where the one
            // who put it under the name reaches it again.
            std::string free;
            MakeBeside(beside_, &free, [&](const char* beside) {
                return fo::MoveAt(held_, name_.c_str(), parent_, LastPart(beside).c_str()) == 0;
            });
        } else if (held_ < 0) {
            (void)RemoveOwn(parent_, name_, beside_, {&file_, other});
        }
        name_.clear();
    }
    if (held_ >= 0) {
        if (Leads(parent_, folderName_, {&folderSt_})) (void)fo::RemoveFolderAt(parent_, folderName_.c_str());
        fo::Close(held_);
        held_ = -1;
    }
    folderName_.clear();
}


namespace {

// True for an error by which a file system tells that it makes no hard links.
bool MakesNoLinks(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == EXDEV || error == EMLINK || error == ENOSYS;
}

// Puts the file named from in the open folder fromFolder under the name `to` in
// the open folder folder, only
// while nothing is under that name, in one step that fails (EEXIST) where anything
// is: a rename that replaces nothing, or on a file system without one (EINVAL) a
// second name, which never replaces either (the first one is the caller's to
// remove). On a file system with neither the name is looked at last thing before
// a plain rename, which replaces a file put there between the two. -1 with errno.
int PlaceIfFree(int fromFolder, const std::string& from, int folder, const std::string& to) {
    if (fo::RenameNoReplaceAt(fromFolder, from.c_str(), folder, to.c_str()) == 0) return 0;
    if (errno != EINVAL) return -1;
    if (fo::LinkAt(fromFolder, from.c_str(), folder, to.c_str()) == 0) return 0;
    if (!MakesNoLinks(errno)) return -1;
    struct stat st;
    if (::fstatat(folder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return fo::RenameAt(fromFolder, from.c_str(), folder, to.c_str());
}

// A file with no name, for content gathered before it is written anywhere.
int AnonymousFile() {
    const char* dir = std::getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    const int fd = fo::Open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    std::string name = std::string(dir) + "/kv-XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(name.c_str());
    return named;
}

// True for the lock a save takes (below), as F_OFD_GETLK tells a conflicting one.
bool IsSavesLock(const struct flock& held) {
    return held.l_type == F_WRLCK && held.l_pid == -1 && held.l_whence == SEEK_SET && held.l_start == 0 &&
           held.l_len == 0;
}

// True while another open file holds a whole-file lock (flock) on fd's file.
// Such a lock is taken along with a save's own, and held as long: a program that
// reads or writes under it is kept off while the save acts. The one a save that
// just ended still holds goes a moment after its other lock, and is waited out.
bool FlockedElsewhere(int fd) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return false;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;  // a file system without them
        const struct timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    return true;
}

}  // namespace

namespace savesteps {

// Takes the lock that keeps every other save off a file while this one acts on
// it: writes it over in place, or makes it its backup and renames another file
// over its name. Held on the open file itself (not the process), so that two
// saves in one process exclude each other too; a write lock over the whole file,
// which tells it from the locks of other programs. Any other program's lock
// (a reader's too) keeps the save off as well: a save in place would write over
// what it reads, and one by rename would make its backup of a file that program
// may be writing. A file system without such locks is written without.
Holder LockForWriting(int fd) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct flock lock{};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // Taken, or a file system without such locks.
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0 || (errno != EAGAIN && errno != EACCES))
            return FlockedElsewhere(fd) ? Holder::AnotherProgram : Holder::None;
        // The lock in the way; gone meanwhile, the lock is tried again.
        struct flock held{};
        held.l_type = F_WRLCK;
        held.l_whence = SEEK_SET;
        if (::fcntl(fd, F_OFD_GETLK, &held) != 0) return Holder::AnotherSave;
        if (held.l_type != F_UNLCK) return IsSavesLock(held) ? Holder::AnotherSave : Holder::AnotherProgram;
    }
    return Holder::AnotherSave;
}

}  // namespace savesteps

namespace {

// Why a save is refused where a lock could not be taken.
Refusal RefusalFor(Holder holder) {
    switch (holder) {
    case Holder::None: return Refusal::None;
    case Holder::AnotherSave: return Refusal::Busy;
    case Holder::AnotherProgram: return Refusal::InUse;
    }
    return Refusal::Busy;
}

// The save's lock on the open file held (locked), taken again through the name
// `at` where that is a second name of it and the lock taken through one name
// does not reach the other: a FUSE file system may give each name of a file a
// node of its own, whose locks are its own. Its descriptor, to be kept as long
// as held; -1 where the lock through held already keeps other saves off (or the
// name holds another file now).
int HeldByName(const NameIn& at, int held) {
    const int fd = OpenRegularAt(at, O_WRONLY);
    struct stat named, open;
    if (fd >= 0 && ::fstat(fd, &named) == 0 && ::fstat(held, &open) == 0 && SameFile(named, open) &&
        LockForWriting(fd) == Holder::None)
        return fd;
    if (fd >= 0) fo::Close(fd);
    return -1;
}

// Opens the file found (found: its status) under its name `at` (access: O_RDWR,
// O_WRONLY or O_RDONLY) and, for writing, takes the lock on it: its descriptor
// while the name still holds it, once locked. -1 with *why None where it cannot
// be opened or is no longer there (the name empty, or holding what no such open
// takes: a link, a pipe); with *why NameTaken where the name holds another file
// (which is neither locked nor looked at further, whoever's it is); with *why
// telling who holds the lock where it could not be taken.
int OpenFound(const NameIn& at, const struct stat& found, int access, Refusal* why) {
    *why = Refusal::None;
    const int fd = OpenRegularAt(at, access);
    if (fd < 0) return -1;
    struct stat st;
    const auto giveUp = [fd, why](Refusal r) {
        fo::Close(fd);
        *why = r;
        return -1;
    };
    if (::fstat(fd, &st) != 0 || !SameFile(st, found)) return giveUp(Refusal::NameTaken);
    if (access == O_RDONLY) return fd;
    if (const Holder holder = LockForWriting(fd); holder != Holder::None) return giveUp(RefusalFor(holder));
    // Another program may have put a file of its own there between the open and
    // the lock (another save its new version); a name that cannot be looked at
    // is the caller's to judge.
    if (::fstatat(at.folder, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return giveUp(Refusal::None);
    return SameFile(st, found) ? fd : giveUp(Refusal::NameTaken);
}

// True for the errors of a folder that takes no new file: not ours to write, or
// its table of files full.
bool TakesNoNewFile(int error) { return error == EACCES || error == EPERM || error == ENOSPC || error == EDQUOT; }

}  // namespace

bool WriteProtected(int held, const struct stat& st) {
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
    return ::faccessat(AT_FDCWD, ItselfPath(held).c_str(), W_OK, AT_EACCESS) != 0;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) fo::Close(fd_);
}

std::string RealPath(const std::string& path) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        std::string name = real;
        std::free(real);
        return name;
    }
    // Links that the system does not follow (round in a circle, or more of them
    // than it follows) name no file: the name stays as it is, and whoever uses it
    // meets the system's own refusal.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 && errno == ELOOP) return path;
    // A symbolic link to a file not made yet names that file: writing it must
    // make the file, not put one in the link's place. Followed link by link, as
    // the system would, to the first name that is no link; so is a link whose
    // file's full name is longer than the system takes, and that file is named
    // through the last link's folder (writing the link's own name would put a
    // file in its place).
    constexpr int kMostLinks = 40;  // as many as the system follows
    std::string name = path;
    for (int hops = 0;; ++hops) {
        if (::lstat(name.c_str(), &st) != 0) break;
        if (!S_ISLNK(st.st_mode)) return name;  // path itself where it is no link: left to the caller
        if (hops == kMostLinks) return path;    // the links changed meanwhile: the system refuses them again
        std::string to(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(name.c_str(), to.data(), to.size());
        if (n <= 0 || std::size_t(n) >= to.size()) return path;
        to.resize(std::size_t(n));
        const std::size_t slash = name.rfind('/');
        name = to.front() == '/' || slash == std::string::npos ? to : name.substr(0, slash + 1) + to;
    }
    if (name == path) return path;
    // The link's file is made in its folder: that folder's own name.
    char* real = ::realpath(FolderOf(name).c_str(), nullptr);
    if (!real) return name;
    const std::string folder = real;
    std::free(real);
    return (folder == "/" ? "" : folder) + "/" + name.substr(name.rfind('/') + 1);
}

int CreateBeside(const std::string& path, std::string* temp, std::string_view extension, mode_t mode) {
    int fd = -1;
    MakeBeside(
        path, temp,
        [&fd, mode](const char* name) {
            fd = fo::Open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            return fd >= 0;
        },
        extension);
    return fd;
}

KeptBeside::KeptBeside(const std::string& path) : path_(path), name_(LastPart(path)) {
    folder_ = fo::OpenFolder(FolderOf(path_).c_str());
    if (folder_ < 0) {
        failed_ = true;
        return;
    }
    // The file found is the one kept, whatever takes its name meanwhile.
    const Descriptor found(fo::HoldAt(folder_, name_.c_str()));
    struct stat st;
    if (found.get() < 0 || ::fstat(found.get(), &st) != 0) {
        failed_ = errno != ENOENT;
        return;
    }
    if (aside_.Link(folder_, path_, found.get(), st)) {
        kept_ = true;
    } else if (MakesNoLinks(errno)) {
        // Only a file system that makes no hard links gets a copy: any other
        // failure to link is one of the disk, which a copy would meet too.
        const Descriptor in(OpenRegularFileDescriptor(ItselfPath(found.get())));
        if (in.get() >= 0) {
            const Descriptor made(aside_.Make(folder_, path_, 0600));
            kept_ = made.get() >= 0 && FillCopy(in.get(), st.st_size, st, in.get(), made.get());
        }
    }
    // The kept name is on the disk before the file found leaves its own: it may
    // then be the file's only one.
    if (kept_) {
        held_ = fo::HoldAt(aside_.Folder(), aside_.Name().c_str());
        const Descriptor readable(fo::Open(ItselfPath(aside_.Folder()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        kept_ = held_ >= 0 && ::fstat(held_, &keptSt_) == 0 && readable.get() >= 0 &&
                SyncFolder(readable.get(), -1);
    }
    if (!kept_) {
        failed_ = true;
        aside_.Drop();
        if (held_ >= 0) fo::Close(held_);
        held_ = -1;
    }
}

KeptBeside::~KeptBeside() {
    // What is kept stays where neither Drop nor PutBack took it.
    if (kept_) aside_.Release();
    for (const int fd : {held_, folder_})
        if (fd >= 0) fo::Close(fd);
}

std::string KeptBeside::Name() const { return kept_ ? aside_.Path() : std::string(); }

bool KeptBeside::PutBack(const struct stat* over) {
    if (folder_ < 0) return false;
    if (!kept_ && !over) return true;  // no file then, none now
    const bool back = !kept_ ? RemoveOwn(folder_, name_, path_, {over}) : over ? Exchange(*over) : Place();
    if (!back) return false;
    kept_ = false;
    aside_.Drop(over);
    (void)SyncFolderOf(path_);
    return true;
}

bool KeptBeside::Exchange(const struct stat& over) {
    const int bin = aside_.Folder();
    const std::string& kept = aside_.Name();
    if (!Leads(folder_, name_, {&over})) return false;
    if (fo::ExchangeAt(bin, kept.c_str(), folder_, name_.c_str()) != 0) {
        // Taken from the name meanwhile: the kept file takes it while it is empty.
        if (errno == ENOENT) return Place();
        // A file system without the exchange: the moment since the look stays open.
        return errno == EINVAL && fo::RenameAt(bin, kept.c_str(), folder_, name_.c_str()) == 0;
    }
    // What came aside is looked at there: the file replaced goes (with the rest
    // of the aside); anything else, put under the name at that very moment, goes
    // back.
    if (Leads(folder_, name_, {&keptSt_}) && Leads(bin, kept, {&over})) return true;
    (void)fo::ExchangeAt(bin, kept.c_str(), folder_, name_.c_str());
    return false;
}

bool KeptBeside::Place() {
    // A second name never replaces what comes under the name meanwhile; on a file
    // system without them, a move that leaves a taken name alone where it can.
    if (fo::LinkHeldAt(held_, folder_, name_.c_str()) == 0) return true;
    return MakesNoLinks(errno) && fo::MoveAt(aside_.Folder(), aside_.Name().c_str(), folder_, name_.c_str()) == 0;
}

void KeptBeside::Drop() {
    // Only the kept file goes: the user's own programs may have put another in
    // its place.
    aside_.Drop();
    kept_ = false;
}

bool SyncFolderOf(const std::string& path) {
    const Descriptor folder(OpenFolderOf(path));
    const Descriptor file(folder.get() < 0 ? fo::Open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1);
    return SyncFolder(folder.get(), file.get());
}

FoundName::FoundName(const std::string& target) : target_(target), name_(LastPart(target)) {
    folder_ = fo::OpenFolder(FolderOf(target_).c_str());
    if (folder_ < 0) return;
    held_ = fo::HoldAt(folder_, name_.c_str());
    existed_ = held_ >= 0 && ::fstat(held_, &found_) == 0;
    folderWritable_ = ::faccessat(AT_FDCWD, ItselfPath(folder_).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

FoundName::~FoundName() {
    if (held_ >= 0) fo::Close(held_);
    if (folder_ >= 0) fo::Close(folder_);
}

Refusal FoundName::FolderNow() const {
    // The writer's file is in the folder it began in: the name must still lead
    // there. A folder on the way that may no longer be entered (its permission
    // taken away) is told apart from one moved.
    struct stat here, there;
    if (folder_ < 0 || ::fstat(folder_, &here) != 0) return Refusal::FolderGone;
    if (::stat(FolderOf(target_).c_str(), &there) != 0)
        return errno == EACCES ? Refusal::FolderClosed : Refusal::FolderGone;
    if (!SameFile(here, there)) return Refusal::FolderGone;
    // The folder itself may no longer be entered.
    return ::faccessat(AT_FDCWD, ItselfPath(folder_).c_str(), X_OK, AT_EACCESS) != 0 && errno == EACCES
               ? Refusal::FolderClosed
               : Refusal::None;
}

bool FoundName::MadeReadOnly() const {
    return folderWritable_ && ::faccessat(AT_FDCWD, ItselfPath(folder_).c_str(), W_OK, AT_EACCESS) != 0 &&
           (errno == EACCES || errno == EROFS);
}

Refusal FoundName::Look() {
    if (const Refusal where = FolderNow(); where != Refusal::None) return where;
    struct stat st;
    if (::fstatat(folder_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == EACCES) return Refusal::FolderClosed;
        under_ = errno == ENOENT ? Under::Nothing : Under::SomeFile;
        return Refusal::None;
    }
    // Something is under the name: the file found, or anything else, whoever's
    // it is, which is not the writer's to replace.
    under_ = existed_ && SameFile(st, found_) ? Under::TheFile : Under::SomeFile;
    return under_ == Under::TheFile ? Refusal::None : Refusal::NameTaken;
}

FoundName::Step FoundName::Take(int fromFolder, const std::string& from, const struct stat& ours) {
    if (under_ == Under::Nothing)
        return PlaceIfFree(fromFolder, from, folder_, name_) == 0 ? Step::Placed : Step::None;
    // The two names trade their files in one step, and both are looked at
    // afterwards: a rename would replace whatever another program put under the
    // name since the last look, and its content would be in no file.
    if (fo::ExchangeAt(fromFolder, from.c_str(), folder_, name_.c_str()) == 0) return Step::Exchanged;
    // A file system without the exchange: the writer's file is looked at once
    // more, and the moment between that look and the rename stays open.
    if (errno == EINVAL) {
        if (!Leads(fromFolder, from, {&ours})) return Step::None;
        return fo::RenameAt(fromFolder, from.c_str(), folder_, name_.c_str()) == 0 ? Step::Replaced : Step::None;
    }
    // The file found was taken away meanwhile: the name takes the new file only
    // while it stays empty.
    const int error = errno;
    if (error == ENOENT && Look() == Refusal::None && Empty())
        return PlaceIfFree(fromFolder, from, folder_, name_) == 0 ? Step::Placed : Step::None;
    errno = error;
    return Step::None;
}

void FoundName::Undo(Step step, int fromFolder, const std::string& from, const struct stat& ours) {
    if (step == Step::Exchanged) {
        (void)fo::ExchangeAt(fromFolder, from.c_str(), folder_, name_.c_str());
        return;
    }
    // The name was empty, or held the file found that a rename replaced: the
    // writer's file leaves it, and what another program had put under from goes
    // back there (or, where it is from's second name, loses the one made now).
    struct stat there;
    if (Leads(folder_, name_, {&ours})) {
        (void)RemoveOwn(folder_, name_, target_, {&ours});
    } else if (::fstatat(folder_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        if (Leads(fromFolder, from, {&there})) (void)RemoveOwn(folder_, name_, target_, {&there});
        else (void)fo::MoveAt(folder_, name_.c_str(), fromFolder, from.c_str());
    }
    // The file found, where a rename took its name, gets it back while it is
    // empty (a file system without hard links leaves it in its backup alone).
    if (step == Step::Replaced) (void)fo::LinkHeldAt(held_, folder_, name_.c_str());
}

bool FoundName::Put(int fromFolder, const std::string& from, const struct stat& ours, Refusal* why) {
    *why = Refusal::None;
    anothersAside_ = false;
    // Only the writer's own file goes under the name, and only in place of the
    // file found, or of nothing: each is looked at on both sides of the step.
    // Whatever else came under from or under the name meanwhile, and a folder
    // moved at that moment, put everything back as it was.
    const Step step = Leads(fromFolder, from, {&ours}) ? Take(fromFolder, from, ours) : Step::None;
    const int error = errno;
    if (step != Step::None) {
        const bool oursIn = Leads(folder_, name_, {&ours});
        const bool foundAside = step != Step::Exchanged || Leads(fromFolder, from, {&found_});
        const bool moved = FolderNow() == Refusal::FolderGone;
        if (oursIn && foundAside && !moved) return true;
        Undo(step, fromFolder, from, ours);
        *why = moved ? Refusal::FolderGone : !foundAside ? Refusal::NameTaken : Refusal::AsideTaken;
    } else {
        // Something came under the name: told as such, also where the folder
        // keeps us from replacing it (another user's file, where only a file's
        // owner may), not as a failing disk; so is a folder shut meanwhile, and
        // the writer's file taken from under from.
        const Refusal seen = Look();
        if (seen != Refusal::None) *why = seen;
        else if (!Leads(fromFolder, from, {&ours})) *why = Refusal::AsideTaken;
        else if (error == EEXIST) *why = Refusal::NameTaken;
        else if (Shut(error) || error == EPERM) *why = Refusal::FolderReadOnly;
    }
    // What is under from now, where it is not the writer's file, is another's.
    struct stat left;
    anothersAside_ = ::fstatat(fromFolder, from.c_str(), &left, AT_SYMLINK_NOFOLLOW) == 0 && !SameFile(left, ours);
    return false;
}

ReplacingFileWriter::ReplacingFileWriter(const std::string& path, const std::string& backup)
    : found_(RealPath(path)), backup_(backup) {
    // A name whose links lead round in a circle, or on further than the system
    // follows them, names no file to write: a new one would take the place of a
    // link.
    struct stat st;
    if (::stat(found_.Target().c_str(), &st) != 0 && errno == ELOOP) {
        refused_ = Refusal::LinkLoop;
        return;
    }
    // The file under the name is held (FoundName) as the one this save may
    // replace, back up or write over in place: whatever is under the name at a
    // later step and is not this file is another program's.
    if (found_.Folder() < 0) return;
    const bool existed = found_.Existed();
    // Judged by the file held: another file under the name, or none, by now is
    // for the later steps to find.
    if (existed && (!S_ISREG(found_.Found().st_mode) || WriteProtected(found_.Held(), found_.Found()))) return;
    if (!backup_.empty()) {
        backupFolder_ = fo::OpenFolder(FolderOf(backup_).c_str());
        struct stat here, there;
        backupBeside_ = backupFolder_ >= 0 && ::fstat(found_.Folder(), &here) == 0 &&
                        ::fstat(backupFolder_, &there) == 0 && SameFile(here, there);
    }

    // The new version of a file is the user's alone until it is whole, whoever may
    // read the old one; a file where there was none is made as any other.
    const int fd = aside_.Make(found_.Folder(), found_.Target(), existed ? 0600 : 0666);
    if (fd < 0) {
        const int error = errno;
        // A folder moved or shut since the name was found, or another file under
        // the name, is told as such; so is a folder made read-only since, which is
        // not one that never took a new file.
        if (const Refusal why = found_.Look(); why != Refusal::None) {
            refused_ = why;
            return;
        }
        if (Shut(error) && found_.MadeReadOnly()) {
            refused_ = Refusal::FolderReadOnly;
            return;
        }
        // A folder that takes no new file (not ours to write, or its table of
        // files full): only a file whose old content its backup can take is
        // written over in place.
        if (existed && TakesNoNewFile(error) && !backup_.empty()) OpenInPlace(true);
        return;
    }
    tookNewFile_ = true;
    // A new file that cannot have the old one's owner and group would change who
    // may use it: a file with a backup is then written over in place instead.
    if (existed && !KeepOwnerAndGroup(fd, found_.Found()) && !backup_.empty()) {
        OpenInPlace(false);
        // Where another program has taken the file from its name meanwhile, there
        // is no owner left to keep: the new file takes the empty name.
        if (file_ || refused_ != Refusal::None || !found_.Empty()) {
            fo::Close(fd);
            aside_.Drop();
            return;
        }
    }
    file_ = fo::WriteStream(fd);
    if (file_) fd_ = fd;
    else aside_.Drop();
}

NameIn ReplacingFileWriter::Named() const { return {found_.Folder(), found_.Name(), found_.Target()}; }

NameIn ReplacingFileWriter::BackupNamed() const { return {backupFolder_, LastPart(backup_), backup_}; }

bool ReplacingFileWriter::TakeTarget() {
    // Opened (not cut) so that only a target we can really write gets this far;
    // it changes only on Commit. Its backup is read from this same file, whatever
    // takes its name meanwhile. Locked: another save writing it over in place now
    // would mix its bytes with ours, and one by rename would make it its backup.
    // Only the file found is taken: another under its name is not ours to write.
    targetFd_ = found_.Existed() ? OpenFound(Named(), found_.Found(), O_RDWR, &refused_) : -1;
    return targetFd_ >= 0;
}

void ReplacingFileWriter::OpenInPlace(bool noNewFile) {
    const bool held = TakeTarget();
    if (refused_ != Refusal::None) return;
    // Why the file could not be held, or what has come about since: its folder
    // moved or shut, another file under its name, or none (where the folder takes
    // no new file, no new version can take the name then).
    const Refusal why = found_.Look();
    if (held && why == Refusal::None) {
        const int aside = AnonymousFile();
        file_ = aside >= 0 ? fo::WriteStream(aside) : nullptr;
        if (file_) {
            fd_ = aside;
            return;
        }
    }
    if (targetFd_ >= 0) {
        fo::Close(targetFd_);
        targetFd_ = -1;
    }
    if (why != Refusal::None) refused_ = why;
    else if (!held && noNewFile && found_.Empty()) refused_ = Refusal::GoneNoNewFile;
}

ReplacingFileWriter::~ReplacingFileWriter() {
    Abort();
    if (backupFolder_ >= 0) fo::Close(backupFolder_);
}

bool ReplacingFileWriter::Written(struct stat* st) const {
    if (!written_) return false;
    *st = *written_;
    return true;
}

bool ReplacingFileWriter::Commit() {
    if (!file_) return false;
    refused_ = Refusal::None;
    written_.reset();
    const bool ok = targetFd_ >= 0 ? CommitInPlace() : CommitByRename();
    // A step that failed while the folder was moved or shut failed for that (a
    // folder that may not be entered refuses a link or a look as one made
    // read-only, or one whose file was taken, would).
    if (!ok && (refused_ == Refusal::None || refused_ == Refusal::NoBackup || refused_ == Refusal::FolderReadOnly ||
                refused_ == Refusal::AsideTaken))
        if (const Refusal where = found_.FolderNow(); where != Refusal::None) refused_ = where;
    Abort();
    return ok;
}

bool ReplacingFileWriter::CommitByRename() {
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    // Only now that its content is whole may the new file let in whoever the old
    // one did.
    bool narrowed = false;
    ok = ok && (!found_.Existed() || CarryOverAttributes(found_.Held(), found_.Found(), fd_, &narrowed));
    // A file with a backup keeps its bits and attributes: where the file system
    // would not give them to a new file, the target is written over in place,
    // from this one.
    if (ok && narrowed && !backup_.empty()) {
        if (TakeTarget()) return CommitInPlace();
        if (refused_ != Refusal::None) return false;
    }
    ok = ok && fo::Sync(fd_) == 0;
    // The file found is held against other saves from before it becomes the
    // backup until the new file has its name: one writing it over in place would
    // write over our backup, or we would back up its half-written content; one by
    // rename would make it its backup as well, and the version it put under the
    // name would then be in no file. (Only saves that keep a backup act on the old
    // file; the others only replace its name.) Opened to be read too, for a copy,
    // where it may be.
    Refusal why = Refusal::None;
    const bool locks = ok && found_.Existed() && !backup_.empty();
    int access = O_RDWR;
    int locked = locks ? OpenFound(Named(), found_.Found(), access, &why) : -1;
    if (locks && locked < 0 && why == Refusal::None && errno == EACCES)
        locked = OpenFound(Named(), found_.Found(), access = O_WRONLY, &why);
    const Descriptor held(locked);
    if (why != Refusal::None) {
        refused_ = why;
        ok = false;
    }
    // Refuses the save where anything but the file found is under the name: a
    // rename would put its content in no file. One that took the file away and
    // left the name empty has nothing there to lose: the new version goes under
    // the name, as where there was no file, as long as the name stays empty.
    const auto nameTaken = [&] {
        const Refusal why = found_.Look();
        if (why == Refusal::None) return false;
        refused_ = why;
        return true;
    };
    if (ok && nameTaken()) ok = false;
    // The backup is taken only now that the new content is whole, so that a save
    // that fails before leaves the old backup as it was, and only of the file
    // found. The target is tested against the start of the new content for a cut
    // write over it in place.
    std::optional<Descriptor> heldAsBackup;
    if (ok && !backup_.empty() && found_.HoldsFound()) {
        Refusal unused;
        const Descriptor reread(held.get() >= 0 && access == O_RDWR
                                    ? -1
                                    : OpenFound(Named(), found_.Found(), O_RDONLY, &unused));
        const int in = reread.get() >= 0 ? reread.get() : access == O_RDWR ? held.get() : -1;
        switch (KeepBackup(found_.Held(), in, found_.Found(), BackupNamed(), tookNewFile_ && backupBeside_,
                           HeadOf(fd_))) {
        case Backup::Kept:
            if (held.get() >= 0) heldAsBackup.emplace(HeldByName(BackupNamed(), held.get()));
            break;
        case Backup::Unneeded:
            break;
        case Backup::Spoilt:
            ok = false;
            break;
        case Backup::Shut:
            refused_ = Refusal::FolderReadOnly;
            ok = false;
            break;
        case Backup::Taken:
            refused_ = Refusal::AsideTaken;
            ok = false;
            break;
        default:
            // The old file is still whole under its name, and after the rename its
            // content would be in no file: that is the caller's to allow, and
            // where it does not, nothing has changed yet. Asked only while the
            // file found is under the name: not where another has taken it, nor
            // where the file has gone from it.
            if (nameTaken()) {
                ok = false;
            } else if (found_.HoldsFound() && !(goOnWithoutBackup_ && goOnWithoutBackup_())) {
                refused_ = Refusal::BackupNotMade;
                ok = false;
            }
        }
    }
    // What the new file is, to know it under its name once renamed (a rename
    // changes its change time).
    struct stat made {};
    const bool known = ok && ::fstat(fd_, &made) == 0;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    fd_ = -1;
    // The folder is opened to be synced after the rename; where it cannot be, the
    // new file is, to sync its file system through.
    const Descriptor folder(ok ? OpenFolderOf(found_.Target()) : -1);
    const Descriptor onSameDisk(
        ok && folder.get() < 0 ? fo::OpenAt(aside_.Folder(), aside_.Name().c_str(), O_RDONLY | O_CLOEXEC) : -1);
    // The name is looked at last thing before the rename: while the backup was
    // taken, or the caller was asked (which may take the user minutes), another
    // program may have renamed a file of its own over it, taken the file away,
    // or moved the folder.
    if (ok && nameTaken()) ok = false;
    if (ok) ok = found_.Put(aside_.Folder(), aside_.Name(), aside_.File(), &refused_);
    // What came aside by the exchange is the file found, which goes as under a
    // rename (its content is in the backup where the writer keeps one).
    aside_.Drop(&found_.Found());
    struct stat named;
    if (ok && known && ::fstatat(found_.Folder(), found_.Name().c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(named, made) && named.st_size == made.st_size && named.st_mtim.tv_sec == made.st_mtim.tv_sec &&
        named.st_mtim.tv_nsec == made.st_mtim.tv_nsec)
        written_ = named;
    // The new name is on the disk only once the folder is.
    return ok && SyncFolder(folder.get(), onSameDisk.get());
}

bool ReplacingFileWriter::CommitInPlace() {
    if (std::fflush(file_) != 0 || std::ferror(file_)) return false;
    // Everything that refuses the save is decided before any file changes, its
    // times included. Another program may have put another file under the name
    // since it was opened: that one is not ours to back up or to write over.
    if (const Refusal why = found_.Look(); why != Refusal::None) {
        refused_ = why;
        return false;
    }
    if (found_.Empty()) return CommitAsNewFile();
    const std::string newStart = HeadOf(fd_);
    const bool cut = StartsUnfinished(targetFd_, newStart);
    // Until it is whole the file names the backup that holds its last whole
    // content: this save's, or for a file already cut, the one its cut save named.
    std::string named = cut ? NamedBackup(targetFd_) : std::string();
    if (named.empty()) named = AbsoluteNativePath(backup_);
    const std::string mark = MarkNaming(named);
    // The backup's new file, or the old backup held against other saves, until
    // the target is whole again.
    std::optional<BackupPlan> plan;
    if (!cut) {
        plan.emplace(targetFd_, BackupNamed(), tookNewFile_ && backupBeside_);
        switch (plan->Choice()) {
        case Backup::Kept: break;
        case Backup::Busy: refused_ = Refusal::Busy; return false;
        case Backup::InUse: refused_ = Refusal::BackupInUse; return false;
        case Backup::LongName: refused_ = Refusal::BackupNameTooLong; return false;
        case Backup::NotOurs: refused_ = Refusal::BackupNotOurs; return false;
        case Backup::Shut: refused_ = Refusal::FolderReadOnly; return false;
        default: refused_ = Refusal::NoBackup; return false;
        }
    }
    // The room the new content needs is found before the backup is refreshed, so
    // that a save that cannot fit changes no file.
    const off_t size = SizeOf(fd_);
    if (size < 0 || !ReserveRoom(targetFd_, size)) return false;
    const Backup kept = cut ? Backup::Unneeded : plan->Take(true);
    if (kept == Backup::Shut) refused_ = Refusal::FolderReadOnly;
    if (kept == Backup::Taken) refused_ = Refusal::AsideTaken;
    if (kept != Backup::Kept && kept != Backup::Unneeded) return false;
    const Over over = WriteOver(fd_, targetFd_, mark);
    const int whole = kept == Backup::Kept ? plan->Content() : -1;
    if (over == Over::Done) {
        // Written, but to a file that may have lost its name meanwhile.
        const Refusal why = found_.Look();
        struct stat st;
        if (why == Refusal::None && found_.HoldsFound()) {
            if (::fstat(targetFd_, &st) == 0) written_ = st;
            return true;
        }
        // Another program's file now, under some other name or none: it gets back
        // the content it had, so that a save told it failed leaves its content in
        // no file.
        if (whole >= 0) (void)WriteOver(whole, targetFd_, mark);
        if (why == Refusal::None && found_.Empty()) return CommitAsNewFile();
        refused_ = why == Refusal::None ? Refusal::NameTaken : why;
        return false;
    }
    // The backup holds the whole old content: put it back, so that the file is
    // whole again. Where that fails too, the file keeps its mark and its backup
    // stays the last whole content.
    if (over == Over::Spoilt && whole >= 0) (void)WriteOver(whole, targetFd_, mark);
    return false;
}

bool ReplacingFileWriter::CommitAsNewFile() {
    // The file written over in place was taken from its name (removed, or renamed
    // away): nothing under the name can be lost, nor written over, and the new
    // content takes the name as a new file, as a save by rename puts it there,
    // while the name stays empty. The file taken away and the backup stay as
    // they are.
    const off_t size = SizeOf(fd_);
    if (size < 0) return false;
    Aside aside;
    const Descriptor made(aside.Make(found_.Folder(), found_.Target(), 0600));
    if (made.get() < 0) {
        // Where the folder takes no new file (which is why the save was in place)
        // the name stays empty: the user is told why, not sent to the disk's room.
        if (TakesNoNewFile(errno)) refused_ = Refusal::GoneNoNewFile;
        return false;
    }
    const struct stat& st = aside.File();
    // Who may use it: as the old file let them, read from the file still held.
    bool ok = FillCopy(fd_, size, found_.Found(), targetFd_, made.get());
    // Another program may have put a file of its own there meanwhile.
    if (ok) {
        const Refusal why = found_.Look();
        if (why != Refusal::None || !found_.Empty()) {
            refused_ = why == Refusal::None ? Refusal::NameTaken : why;
            ok = false;
        }
    }
    ok = ok && found_.Put(aside.Folder(), aside.Name(), st, &refused_);
    if (!ok) return false;
    struct stat named;
    if (::fstatat(found_.Folder(), found_.Name().c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, st))
        written_ = named;
    return SyncFolderOf(found_.Target());
}

void ReplacingFileWriter::Abort() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
        fd_ = -1;
    }
    if (targetFd_ >= 0) {
        fo::Close(targetFd_);
        targetFd_ = -1;
    }
    aside_.Drop();
}

}  // namespace kv
