#include "platform/filterfolder.h"

#include "platform/fileops.h"
#include "platform/savesteps.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kv {

namespace fo = fileops;
using savesteps::Seen;
using savesteps::Sees;

namespace {

// ---- The numbers the filters' names lead through.
//
// A descriptor closed at the end of an export gives its number to the next
// folder or file the program opens: a name told through it would lead there.
// So a filter's name leads through a number kept for that alone, for the
// program's life, which between exports holds a nameless file in memory: no
// name leads through a file, and nothing can be made there. One number serves
// every export in turn (another only where two run at once).

std::mutex toldLock;

struct Told {
    int number;
    bool inUse;
};

std::vector<Told>& ToldNumbers() {
    static std::vector<Told> numbers;
    return numbers;
}

// The nameless file the numbers hold between exports; -1 where none can be made.
int Nothing() {
    static const int nothing = ::memfd_create("korvida-filter-gone", MFD_CLOEXEC);
    return nothing;
}

// A number that leads to the folder held as folder, until Untold; -1 with errno
// where none can be had.
int ToldBy(int folder) {
    const std::lock_guard<std::mutex> hold(toldLock);
    if (Nothing() < 0) return -1;
    std::vector<Told>& numbers = ToldNumbers();
    Told* free = nullptr;
    for (Told& t : numbers)
        if (!t.inUse) free = &t;
    if (!free) {
        const int number = ::fcntl(Nothing(), F_DUPFD_CLOEXEC, 0);
        if (number < 0) return -1;
        numbers.push_back({number, false});
        free = &numbers.back();
    }
    int r;
    do {
        r = ::dup3(folder, free->number, O_CLOEXEC);
    } while (r < 0 && (errno == EINTR || errno == EBUSY));
    if (r < 0) return -1;
    free->inUse = true;
    return free->number;
}

// The number leads nowhere again. Where the nameless file cannot take it back,
// the number is never used again: it goes on holding the folder, which the
// export then removes.
void Untold(int number) {
    const std::lock_guard<std::mutex> hold(toldLock);
    int r;
    do {
        r = ::dup3(Nothing(), number, O_CLOEXEC);
    } while (r < 0 && (errno == EINTR || errno == EBUSY));
    if (r < 0) return;
    for (Told& t : ToldNumbers())
        if (t.number == number) t.inUse = false;
}

// What a removal spares: the files of spared (the output found, another
// program's file: by their device, number and kind), but the filter's own file
// (ours, where known) as it was when its filter had ended, which goes: a file
// system in user space gives a removed file's number to the next one made, so
// the filter's file may bear the number of an output found that another
// program removed. foundAt: where, below the folder, it left the output found.
struct Sparing {
    std::vector<struct stat> spared;
    const struct stat* found = nullptr;
    const struct stat* ours = nullptr;
    std::string foundAt;
    // At the top, the one name to take (all else there stays), where given.
    const std::string* only = nullptr;

    bool Spares(const struct stat& in) const {
        if (ours && savesteps::SameFile(in, *ours) && in.st_size == ours->st_size &&
            in.st_mtim.tv_sec == ours->st_mtim.tv_sec && in.st_mtim.tv_nsec == ours->st_mtim.tv_nsec)
            return false;
        return std::any_of(spared.begin(), spared.end(),
                           [&in](const struct stat& s) { return savesteps::SameFile(in, s); });
    }
};

// Removes all that is in the folder held as fd (of status st), never by a path:
// files and symbolic links (never followed) go; a folder goes once it is held
// (a link there is held itself, not followed) and found to be owner's (whose
// the file system shows the user's folders to be), emptied the same way, and
// only while its name still names it; any other folder stays as it is. What is
// spared, under whatever name (under: the folder's path below the first),
// stays, and so does what cannot be removed, or could not be looked at.
void RemoveAllIn(int fd, const struct stat& st, uid_t owner, Sparing& sparing, const std::string& under = {}) {
    // A filter may have left a folder of its own without the bits it takes to
    // empty it.
    if ((st.st_mode & S_IRWXU) != S_IRWXU) (void)fo::ChangeModeHeld(fd, (st.st_mode & 07777) | S_IRWXU);
    std::vector<std::string> names;
    if (fo::NamesIn(fd, &names) != 0) return;
    for (const std::string& name : names) {
        const Descriptor held(fo::HoldAt(fd, name.c_str()));
        struct stat in;
        if (held.get() < 0 || fo::LookHeld(held.get(), &in) != 0) continue;
        if (sparing.Spares(in)) {
            if (sparing.found && savesteps::SameFile(in, *sparing.found)) sparing.foundAt = under + name;
            continue;
        }
        if (under.empty() && sparing.only && name != *sparing.only) continue;
        if (S_ISDIR(in.st_mode)) {
            if (in.st_uid != owner) continue;
            RemoveAllIn(held.get(), in, owner, sparing, under + name + "/");
            const Seen still = Sees(fd, name, {&in});
            if (still == Seen::Yes) (void)fo::RemoveFolderAt(fd, name.c_str());
            if (still != Seen::No) continue;
            // What took the name of the folder just emptied goes where it is no
            // folder, and is not the file spared.
            struct stat now;
            if (!sparing.spared.empty() && (fo::Look(fd, name.c_str(), &now) != 0 || sparing.Spares(now))) continue;
        }
        // A file or a link (no folder goes by this call).
        (void)fo::UnlinkAt(fd, name.c_str());
    }
}

// Whether gid is the user's own group, as systems that give every user a group
// of their own (and a umask of 002) make it: the group of the user's name, the
// user's primary group or one that lists the user, that lists no other member
// and is the primary group of no other user. Only its one member may then use
// what the group's bits allow.
bool UsersOwnGroup(gid_t gid) {
    const uid_t me = ::geteuid();
    std::vector<char> buffer(16384);
    struct passwd pw, *user = nullptr;
    struct group gr, *group = nullptr;
    if (::getpwuid_r(me, &pw, buffer.data(), buffer.size() / 2, &user) != 0 || !user) return false;
    if (::getgrgid_r(gid, &gr, buffer.data() + buffer.size() / 2, buffer.size() / 2, &group) != 0 || !group)
        return false;
    const std::string name = user->pw_name;
    bool listed = false;
    for (char** member = group->gr_mem; *member; ++member) {
        if (name != *member) return false;
        listed = true;
    }
    if (name != group->gr_name || (user->pw_gid != gid && !listed)) return false;
    // The users the system lists (getpwent_r keeps its place between calls).
    bool others = false;
    std::vector<char> entry(16384);
    struct passwd each, *found = nullptr;
    ::setpwent();
    while (!others && ::getpwent_r(&each, entry.data(), entry.size(), &found) == 0 && found)
        others = found->pw_gid == gid && found->pw_uid != me;
    ::endpwent();
    return !others;
}

// Whether the folder at path has an access list beyond its bits (its group's
// bits are then the list's mask, which may let in others than its group); true
// where that gets no answer.
bool HasAccessList(const std::string& path) {
    if (::lgetxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0) return true;
    return errno != ENODATA && errno != ENOTSUP;
}

// Whether a folder of status st (at path) is in no other hand than the user's
// and the superuser's, as far as renaming or removing what it holds goes: it is
// theirs and lets nobody else write in it (its group's bits, which are an
// access list's mask where it has one, give no one that right, or give it to
// the user's own group alone where it has none), or it has the sticky bit, by
// which only a thing's owner (the user, for all on the way to the folder made,
// whose owners are looked at in turn) and the folder's may.
bool OnlyTheUserRenamesIn(const std::string& path, const struct stat& st) {
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return false;
    if ((st.st_mode & S_ISVTX) != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    return (st.st_mode & S_IWOTH) == 0 && UsersOwnGroup(st.st_gid) && !HasAccessList(path);
}

// The file system types of network shares, whose servers let their other users
// rename by rules of their own, whatever owners and bits this mount shows (one
// mounted for one user shows every folder as that user's).
constexpr unsigned long kNetworkFileSystems[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x73757245,  // Coda
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x00C36400,  // Ceph
    0x01021997,  // 9P
    0x564C,      // NCP
    0x0BD00BD0,  // Lustre
    0x47504653,  // GPFS
    0x786F4256,  // VirtualBox shared folders
};

// Whether a file system in user space of the kind given lies over a disk: one
// the system mounts over a block device it opens for that mount alone
// ("fuseblk": exFAT, NTFS sticks), or one whose program reads a device or an
// image file that only its owner (the user or the superuser) may write (NTFS
// through ntfs-3g over an image). What is on such a disk is reached through the
// mount only. Not one over another folder (bindfs: the mount table names that
// folder), which is open to whoever may write there, nor over another machine
// (sshfs: "host:folder").
bool OverADisk(const fo::FileSystemKind& kind) {
    if (kind.mount == "fuseblk") return true;
    struct stat st;
    if (kind.source.empty() || kind.source.front() != '/' || ::stat(kind.source.c_str(), &st) != 0) return false;
    if (S_ISBLK(st.st_mode)) return true;
    return S_ISREG(st.st_mode) && (st.st_uid == ::geteuid() || st.st_uid == 0) &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Whether the owners and bits shown for the folder at path (of status st) hold
// for everyone who may rename what it holds: on a local file system, and on one
// in user space over a disk (above). Not on a network share, whose server lets
// its other users rename by rules of its own, nor on any other file system in
// user space, whose program shows what it chooses.
bool ShownAsTheyAre(const std::string& path, const struct stat& st) {
    fo::FileSystemKind kind;
    if (fo::FileSystemOf(path.c_str(), st.st_dev, &kind) != 0) return false;
    if (std::find(std::begin(kNetworkFileSystems), std::end(kNetworkFileSystems), kind.type) !=
        std::end(kNetworkFileSystems))
        return false;
    return kind.type != fo::kFuseFileSystem || OverADisk(kind);
}

// The name the system keeps of the folder held as folder: absolute, without
// links, as it was last known; empty where it tells none.
std::string NameOfHeld(int folder) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
    std::string path(PATH_MAX, '\0');
    const ssize_t n = ::readlink(link, path.data(), path.size());
    if (n <= 0 || std::size_t(n) >= path.size() || path.front() != '/') return {};
    path.resize(std::size_t(n));
    return path;
}

// Whether the folder held as folder lies on a file system whose owners and bits
// do not bind everyone (ShownAsTheyAre); true where that gets no answer.
bool OnShare(int folder) {
    const std::string path = NameOfHeld(folder);
    struct stat st;
    return path.empty() || ::fstat(folder, &st) != 0 || !ShownAsTheyAre(path, st);
}

// The plain name of the folder held as `folder`, absolute and without links,
// where no other user may rename or remove a folder of the user's made in it,
// nor any folder on the way to it, so that the name leads there for as long as
// the folder made is there; empty otherwise, or where a look got no answer.
// These looks go straight to the system: one without an answer only takes the
// name through /proc instead.
std::string PlainNameOf(int folder) {
    const std::string path = NameOfHeld(folder);
    if (path.empty()) return {};
    // Each folder on the way, from the root down to the folder itself: a link,
    // or a folder that lets another user rename in it, may come to lead
    // elsewhere; so may one whose file system shows owners and bits that do
    // not bind everyone.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string way = path.substr(0, at);
        struct stat st;
        if (::lstat(way.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !OnlyTheUserRenamesIn(way, st) ||
            !ShownAsTheyAre(way, st))
            return {};
    }
    // The name of the folder held: a folder removed, or moved meanwhile, has
    // another.
    struct stat here, there;
    if (::fstat(folder, &here) != 0 || ::stat(path.c_str(), &there) != 0 || !savesteps::SameFile(here, there))
        return {};
    return path;
}

}  // namespace

FilterFolder::FilterFolder(const std::string& output) {
    if (output.empty() || output.back() == '/') return;
    // A symbolic link is followed, so that the link stays and its file changes;
    // not another user's that the system would not follow.
    const std::string target = RealPath(output, &anothersLink_);
    if (anothersLink_) return;
    // Links that lead round in a circle name no file: the output would take a
    // link's place.
    struct stat st;
    if (::stat(target.c_str(), &st) != 0 && errno == ELOOP) return;
    found_ = std::make_unique<FoundName>(target);
    if (found_->Folder() < 0) return;
    const struct stat& old = found_->Found();
    if (found_->Existed() && (!S_ISREG(old.st_mode) || WriteProtected(found_->FileFound(), old))) return;
    name_ = LastPart(output);
    // Judged by the output's folder, which another user cannot swap as they
    // may the folder made in it.
    onShare_ = OnShare(found_->Folder());
    if (!MakeFolder()) return;
    // The bits a file the program makes beside the output gets: what the umask,
    // or the folder's default access list (which the filter's folder took from
    // it), leaves of 0666. Only a file made there tells what such a list gives;
    // the umask alone does not. A folder that takes no file takes no new output.
    struct stat made;
    const bool known = found_->Existed() || NewFileIn(held_, 0666, false, &made);
    if (!found_->Existed() && known) newMode_ = made.st_mode & 07777;
    if (!known || !MakeOwnFolder()) {
        Drop();
        return;
    }
    // The plain name where nobody else may rename on the way to the folder;
    // else the name through the program's own hold on it.
    plainName_ = PlainNameOf(found_->Folder());
    plain_ = !plainName_.empty();
    if (!plain_ && (told_ = ToldBy(held_)) < 0) Drop();
}

FilterFolder::~FilterFolder() { Drop(); }

// The name the filter is told of the folder.
std::string FilterFolder::Told() const {
    if (plain_) return (plainName_ == "/" ? "" : plainName_) + "/" + folderName_;
    return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(told_);
}

std::string FilterFolder::Path() const { return Told() + "/" + ownName_ + "/" + name_; }

void FilterFolder::Untell() {
    if (told_ < 0) return;
    Untold(told_);
    told_ = -1;
}

// Makes the folder in the output's folder, under a free name, and holds it: a
// link or another user's folder put under its name before it is held (the
// folder made renamed away) is left as it is, and another is made.
bool FilterFolder::MakeFolder() {
    const int parent = found_->Folder();
    for (int attempt = 0; attempt < 32; ++attempt) {
        std::string made;
        if (!savesteps::MakeBeside(found_->Target(), &made, [parent](const char* name) {
                return fo::MakeFolderAt(parent, LastPart(name).c_str()) == 0;
            }))
            return false;
        const std::string name = LastPart(made);
        held_ = fo::OpenAt(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (held_ < 0 && errno != ENOTDIR && errno != ELOOP && errno != ENOENT) {
            // A failing disk: the folder made goes while it is empty (a link or a
            // folder that holds anything stays).
            (void)fo::RemoveFolderAt(parent, name.c_str());
            return false;
        }
        const Whose whose = held_ < 0 ? Whose::Anothers : Judge();
        if (whose == Whose::Ours) {
            folderName_ = name;
            return true;
        }
        // The folder made and held that could not be judged (no file could be
        // made in it, to learn whose the file system shows the user's to be)
        // is the empty one made a moment ago: it goes while its name names it,
        // whatever owner the file system shows (a folder that holds anything
        // stays).
        struct stat st;
        if (whose == Whose::Failed && fo::LookHeld(held_, &st) == 0 && Sees(parent, name, {&st}) == Seen::Yes)
            (void)fo::RemoveFolderAt(parent, name.c_str());
        if (held_ >= 0) fo::Close(held_);
        held_ = -1;
        if (whose == Whose::Failed) return false;
    }
    return false;
}

// Whether the folder just made and held is the one made. Made a moment ago
// under a name nobody knew, it holds nothing, and on a file system that keeps
// owners it is the user's (and the user's alone: made 0700, which no access
// list widens). Where the file system shows every folder as another's or as the
// user's (owners mapped: a mount for one user, a share that squashes every user
// into one) no owner tells it from another user's empty folder; that it is
// empty still keeps the removal out of one that holds anything.
FilterFolder::Whose FilterFolder::Judge() {
    struct stat st;
    if (fo::LookHeld(held_, &st) != 0) return Whose::Failed;
    std::vector<std::string> names;
    if (fo::NamesIn(held_, &names) != 0) return errno == EACCES ? Whose::Anothers : Whose::Failed;
    if (!names.empty()) return Whose::Anothers;
    // Another user's, unless a new file of the user's there shows the same
    // owner.
    if (st.st_uid != ::geteuid()) {
        struct stat probe;
        if (!NewFileIn(held_, 0600, true, &probe))
            return errno == EACCES || errno == EPERM || errno == EEXIST ? Whose::Anothers : Whose::Failed;
        if (probe.st_uid != st.st_uid) return Whose::Anothers;
    }
    owner_ = st.st_uid;
    made_ = st;
    return Whose::Ours;
}

// The folder of this export's own in the folder, under a name no other export's
// folder holds, through which the filter's name leads.
bool FilterFolder::MakeOwnFolder() {
    std::string made;
    if (!savesteps::MakeBeside(found_->Target(), &made, [this](const char* name) {
            return fo::MakeFolderAt(held_, LastPart(name).c_str()) == 0;
        }))
        return false;
    // Named at once, so that the folder's removal takes it also where it could
    // not be held.
    ownName_ = LastPart(made);
    own_ = fo::HoldAt(held_, ownName_.c_str());
    struct stat st;
    return own_ >= 0 && fo::LookHeld(own_, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == owner_;
}

// A new file of the user's in the folder held as fd (mode, less the umask, or
// what the folder's default access list leaves of it), removed at once: its
// status as the file system shows it, false (errno set) where none can be made.
// Of no name where nameless and the file system makes such files, so that
// nothing of it is ever seen in the folder; else under the output's name, free
// again afterwards.
bool FilterFolder::NewFileIn(int fd, mode_t mode, bool nameless, struct stat* st) const {
    if (nameless) {
        const Descriptor file(fo::OpenAt(fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (file.get() >= 0) return ::fstat(file.get(), st) == 0;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    }
    const Descriptor file(fo::OpenAt(fd, name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (file.get() < 0) return false;
    if (::fstat(file.get(), st) != 0) {
        const int error = errno;
        (void)fo::UnlinkAt(fd, name_.c_str());
        errno = error;
        return false;
    }
    return fo::UnlinkAt(fd, name_.c_str()) == 0;
}

// The filter's file, open as fd, of status st (as the filter left it), gets
// what the output had beyond its bytes, and bits no wider than the filter's nor
// the output's (for a new output, a new file's there). Where the file system
// will not change its bits (it lets no one), the filter's are taken only where
// they let in no one whom the output's keep out.
FilterTake FilterFolder::GiveBits(int fd, const struct stat& st) {
    bool refused = false, carried = false;
    mode_t than = newMode_;
    if (found_->Existed()) {
        const struct stat& old = found_->Found();
        (void)KeepOwnerAndGroup(fd, old);
        Refusal why = Refusal::None;
        carried = CarryOverAttributes(found_->FileFound(), old, fd, &refused, &why);
        // An output found that a file system in user space forgot once another
        // program removed it is gone, as on any disk: a new output's bits then.
        if (!carried && !found_->Forgotten(&why)) return FilterTake::Failed;
        than = carried ? old.st_mode & 07777 : found_->BitsOfTheGone();
    }
    // Within the old output's bits as they were carried over (for the owner and
    // group the file has now), or a new file's.
    struct stat now;
    if (::fstat(fd, &now) != 0) return FilterTake::Failed;
    const mode_t want = st.st_mode & 07777 & (carried ? now.st_mode & 07777 : than);
    if (want != (now.st_mode & 07777) && fo::ChangeMode(fd, want) != 0) {
        if (!RefusedByFileSystem(errno)) return FilterTake::Failed;
        refused = true;
    }
    if (refused && (::fstat(fd, &now) != 0 || (now.st_mode & 07777 & ~than) != 0)) return FilterTake::Failed;
    return FilterTake::Done;
}

FilterTake FilterFolder::Take() {
    Untell();
    if (held_ < 0) return FilterTake::Failed;
    struct stat st;
    int fd = -1;
    if (const FilterTake ready = Ready(&fd, &st); ready != FilterTake::Done) return ready;
    return PutInPlace(Descriptor(fd), st);
}

// The filter's file as the filter left it (*st), given its bits and synced,
// open as *fd (for writing where it may be, for its lock). Done, or why not.
FilterTake FilterFolder::Ready(int* fd, struct stat* st) {
    int opened = fo::OpenAt(own_, name_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0 && errno == EACCES)
        opened = fo::OpenAt(own_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    Descriptor file(opened);
    if (file.get() < 0 && errno == ENOENT) return FilterTake::NoFile;
    if (file.get() < 0 && (errno == ELOOP || errno == EISDIR || errno == ENXIO)) return FilterTake::NotAFile;
    // A file the filter let no one open is its own doing; any other failure of
    // the open, or of the look at what it opened, is the disk's.
    if (file.get() < 0 && (errno == EACCES || errno == EPERM)) return FilterTake::Unreadable;
    if (file.get() < 0 || ::fstat(file.get(), st) != 0) return FilterTake::Failed;
    if (!S_ISREG(st->st_mode) || st->st_nlink != 1) return FilterTake::NotAFile;
    filters_ = *st;
    filtersKnown_ = true;
    if (const FilterTake given = GiveBits(file.get(), *st); given != FilterTake::Done) {
        // The output found taken from its name for another file may no longer
        // tell its bits (a file system in user space forgets a removed file,
        // held or not): that is told as the cause.
        if (given == FilterTake::Failed && found_->Existed() && found_->Look() == Refusal::NameTaken)
            return FilterTake::NameTaken;
        return given;
    }
    if (fo::Sync(file.get()) != 0) return FilterTake::Failed;
    *fd = file.Release();
    return FilterTake::Done;
}

// Puts the filter's file (open as fd, of status st) under the output's name by
// the writers' own step (FoundName::Put), which tells where the output found
// stays where it could not go back. Every descriptor of the folder's files goes
// before the folder is removed: a file system in user space keeps the removed
// name of an open file as a hidden file, and the folder with it.
FilterTake FilterFolder::PutInPlace(Descriptor fd, const struct stat& st) {
    // The output's folder, opened to be synced once the file has its name there:
    // before the name changes, so that a folder that cannot be opened changes
    // nothing (where it may not be read, every file system is synced instead).
    const Descriptor folder(fo::Reopen(found_->Folder(), O_RDONLY | O_DIRECTORY));
    if (folder.get() < 0 && errno != EACCES) return FilterTake::Failed;
    // Locked as every writer locks what it acts on: the output found here, the
    // filter's file by the put, so that another save of the output that meets
    // either is refused as busy instead of taking this one's file for the one
    // it found.
    std::optional<Descriptor> lockedFound;
    if (found_->Existed()) {
        Refusal locked = Refusal::None;
        lockedFound.emplace(found_->Open(O_WRONLY, &locked));
        if (locked == Refusal::Busy) return FilterTake::Busy;
        if (locked == Refusal::InUse) return FilterTake::InUse;
        if (locked == Refusal::LookFailed) return FilterTake::Failed;
    }
    Refusal why = Refusal::None;
    if (!found_->Put({own_, name_, FiltersName(), st, fd.Release()}, &why)) {
        kept_ = found_->KeptAs();
        keptByDiskFailure_ = found_->KeptByDiskFailure();
        return why == Refusal::NameTaken ? FilterTake::NameTaken : FilterTake::Failed;
    }
    replaced_ = true;
    // Another program's file that the exchange brought aside stays, with the
    // folder, and the user is told where.
    anothers_ = found_->AnothersAside();
    keep_ = !anothers_.empty();
    found_->LetGo();
    lockedFound.reset();
    Drop();
    // The new name is on the disk only once the folder is.
    return savesteps::SyncFolder(folder.get(), -1) ? FilterTake::Done : FilterTake::Failed;
}

// The filter's file's full name in the folder beside the output, as the user
// finds it there (not the name the filter was told).
std::string FilterFolder::FiltersName() const {
    return savesteps::FolderOf(found_->Target()) + "/" + folderName_ + "/" + ownName_ + "/" + name_;
}

void FilterFolder::Drop() {
    Untell();
    // After a put that failed, what the step left under the filter's name
    // stays where it is not the filter's file: the output found, or another
    // program's file. Where the put could not tell it, it is looked at now, and
    // where that gets no answer either, all stays.
    struct stat left;
    FoundName::Left what = found_ ? found_->LeftAside(&left) : FoundName::Left::Ours;
    if (what == FoundName::Left::Unknown && own_ >= 0 && !keep_) {
        if (fo::Look(own_, name_.c_str(), &left) == 0)
            what = savesteps::SameFile(left, filters_) ? FoundName::Left::Ours : FoundName::Left::Other;
        else if (savesteps::NothingThere(errno))
            what = FoundName::Left::Nothing;
    }
    if (what == FoundName::Left::Other) theirs_.push_back(left);
    if (what == FoundName::Left::Unknown) keep_ = true;
    if (own_ >= 0) {
        fo::Close(own_);
        own_ = -1;
    }
    if (held_ < 0) return;
    struct stat st;
    const bool known = fo::LookHeld(held_, &st) == 0;
    if (!keep_ && known) Empty(st);
    fo::Close(held_);
    held_ = -1;
    // The put stood, but what came aside by it could not be looked at: the
    // output found may be there still, where the folder stays.
    if (replaced_ && found_->AsideUnseen() && kept_.empty() &&
        (!known || Sees(found_->Folder(), folderName_, {&st}) != Seen::No)) {
        kept_ = FiltersName();
        keptByDiskFailure_ = true;
    }
}

// Empties the folder (held, of status st) of what the filter and the export
// made, and removes it where that leaves nothing in it; what is spared is named
// where it is the output found (KeptAs).
void FilterFolder::Empty(const struct stat& st) {
    Sparing sparing{theirs_, found_->Existed() ? &found_->Found() : nullptr, filtersKnown_ ? &filters_ : nullptr, {}};
    // The output found stays until the filter's file has taken its name; but a
    // name the filter gave it in the folder while its own name still holds it
    // is a second one, and goes.
    if (found_->Existed() && !replaced_ && Sees(found_->Folder(), found_->Name(), {&found_->Found()}) != Seen::Yes)
        sparing.spared.push_back(found_->Found());
    // On a share, or a file system in user space over another folder, only the
    // folder of this export's own is emptied and taken from it: such a file
    // system may find a name by its path anew at every step (bindfs, sshfs, SMB
    // do), so that the folder held leads wherever its name leads by then, and
    // where another user moved it away and put a link to a folder of the user's
    // under its name, all else would be taken from that folder. The inner
    // folder's random name is in none of the user's. (What a late writer of an
    // earlier export made beside it then stays.)
    if (onShare_) sparing.only = &ownName_;
    RemoveAllIn(held_, st, owner_, sparing);
    if (kept_.empty() && !sparing.foundAt.empty())
        kept_ = savesteps::FolderOf(found_->Target()) + "/" + folderName_ + "/" + sparing.foundAt;
    // Only a name can be removed, and an empty folder another user puts under
    // it right after this look goes in its place (one that holds anything, or a
    // link, stays). It is looked for as it was made: where names are found by
    // their paths anew, the folder held shows whatever its name leads to by now.
    const int parent = found_->Folder();
    if (Sees(parent, folderName_, {&made_}) == Seen::Yes) (void)fo::RemoveFolderAt(parent, folderName_.c_str());
}

}  // namespace kv
