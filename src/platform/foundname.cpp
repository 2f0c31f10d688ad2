// The name a writer's file takes and what was under it when the writer began
// (FoundName), with the one step that puts the file there; and the writer's own
// files beside a name (Aside).
#include "platform/fileops.h"
#include "platform/safefile.h"
#include "platform/savesteps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace kv {

namespace fo = fileops;
using namespace savesteps;

Aside::~Aside() { Drop(); }

int Aside::Make(int folder, const std::string& beside, mode_t mode) {
    Drop();
    folder_ = folder;
    beside_ = beside;
    int fd = -1;
    std::string full;
    MakeBeside(beside, &full, [&](const char* made) {
        fd = fo::OpenAt(folder, LastPart(made).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        return fd >= 0;
    });
    if (fd < 0) return -1;
    name_ = LastPart(full);
    if (fo::LookHeld(fd, &file_) == 0) return fd;
    const int error = errno;
    fo::Close(fd);
    name_.clear();  // a file no look could tell again
    errno = error;
    return -1;
}

bool Aside::Link(int folder, const std::string& beside, int file, const struct stat& st) {
    Drop();
    folder_ = folder;
    beside_ = beside;
    std::string full;
    if (!MakeBeside(beside, &full, [&](const char* name) {
            return fo::LinkHeldAt(file, folder, LastPart(name).c_str()) == 0;
        }))
        return false;
    name_ = LastPart(full);
    file_ = st;
    return true;
}

std::string Aside::Path() const { return FolderOf(beside_) + "/" + name_; }

void Aside::Drop() {
    // Anything else under the name (another program's, or what an exchange
    // brought there and could not take back) stays.
    if (!name_.empty()) (void)RemoveOwn(folder_, name_, {&file_});
    name_.clear();
}

namespace {

// Puts the file named from in the open folder fromFolder under the name `to` in
// the open folder folder, only while nothing is under that name, in one step
// that fails (EEXIST) where anything is: a rename that replaces nothing, or on a
// file system without one (EINVAL) a second name, which never replaces either
// (the first one is the caller's to remove). On a file system with neither the
// name is looked at last thing before a plain rename, which replaces a file put
// there between the two. -1 with errno.
int PlaceIfFree(int fromFolder, const std::string& from, int folder, const std::string& to) {
    if (fo::RenameNoReplaceAt(fromFolder, from.c_str(), folder, to.c_str()) == 0) return 0;
    if (errno != EINVAL) return -1;
    if (fo::LinkAt(fromFolder, from.c_str(), folder, to.c_str()) == 0) return 0;
    if (!MakesNoLinks(errno)) return -1;
    struct stat st;
    if (fo::Look(folder, to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (!NothingThere(errno)) return -1;
    return fo::RenameAt(fromFolder, from.c_str(), folder, to.c_str());
}

// True for the errors by which a step fails for what another program did to the
// names (a name emptied or taken, a folder put there, one shut), as against a
// failing disk.
bool ByAnother(int error) {
    return error == ENOENT || error == EEXIST || error == ENOTEMPTY || error == EISDIR || error == ENOTDIR ||
           error == EBUSY || error == EPERM || Shut(error);
}

}  // namespace

FoundName::FoundName(const std::string& target) : target_(target), name_(LastPart(target)) {
    Begin(fo::OpenFolder(FolderOf(target_).c_str()));
}

FoundName::FoundName(int folder, const std::string& target)
    : target_(target), name_(LastPart(target)), anywhere_(true) {
    Begin(folder);
}

void FoundName::Begin(int folder) {
    folder_ = folder;
    if (folder_ < 0) return;
    fileFound_ = fo::HoldAt(folder_, name_.c_str());
    existed_ = fileFound_ >= 0 && fo::LookHeld(fileFound_, &found_) == 0;
    // A name that could not be looked at names no file the writer may take for
    // found or missing: it writes nothing.
    if (!existed_ && !NothingThere(errno)) {
        if (!anywhere_) fo::Close(folder_);
        folder_ = -1;
        return;
    }
    folderWritable_ = fo::Access(folder_, W_OK | X_OK) == 0;
}

FoundName::~FoundName() {
    LetGo();
    if (fileFound_ >= 0) fo::Close(fileFound_);
    if (folder_ >= 0 && !anywhere_) fo::Close(folder_);
}

void FoundName::LetGo() {
    if (lock_ >= 0) fo::Close(lock_);
    lock_ = -1;
}

Refusal FoundName::FolderNow() const {
    // The writer's file is in the folder it began in: the name must still lead
    // there. A folder on the way that may no longer be entered (its permission
    // taken away) is told apart from one moved.
    struct stat here, there;
    if (folder_ < 0) return Refusal::FolderGone;
    if (!anywhere_) {
        if (fo::LookHeld(folder_, &here) != 0) return Refusal::LookFailed;
        if (fo::Look(AT_FDCWD, FolderOf(target_).c_str(), &there, true) != 0) {
            if (errno == EACCES) return Refusal::FolderClosed;
            return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? Refusal::FolderGone : Refusal::LookFailed;
        }
        if (!SameFile(here, there)) return Refusal::FolderGone;
    }
    // The folder itself may no longer be entered.
    if (fo::Access(folder_, X_OK) == 0) return Refusal::None;
    return errno == EACCES ? Refusal::FolderClosed : Refusal::LookFailed;
}

bool FoundName::MadeReadOnly() const {
    return folderWritable_ && fo::Access(folder_, W_OK) != 0 && (errno == EACCES || errno == EROFS);
}

Refusal FoundName::Look() {
    if (const Refusal where = FolderNow(); where != Refusal::None) {
        under_ = Under::Unknown;
        return where;
    }
    // Something under the name other than the file found, whoever's it is, is
    // not the writer's to replace.
    under_ = Holding(nullptr);
    if (under_ == Under::Unknown) return errno == EACCES ? Refusal::FolderClosed : Refusal::LookFailed;
    return under_ == Under::SomeFile ? Refusal::NameTaken : Refusal::None;
}

bool FoundName::Forgotten(Refusal* why) {
    if (*why != Refusal::LookFailed) return false;
    const Refusal now = Look();
    *why = now == Refusal::None && HoldsFound() ? Refusal::LookFailed : now;
    return *why == Refusal::None;
}

FoundName::Under FoundName::Holding(const struct stat* ours) const {
    struct stat st;
    if (fo::Look(folder_, name_.c_str(), &st) != 0) return NothingThere(errno) ? Under::Nothing : Under::Unknown;
    if (ours && SameFile(st, *ours)) return Under::Ours;
    return existed_ && SameFile(st, found_) ? Under::TheFile : Under::SomeFile;
}

bool FoundName::Put(const Newcomer& ours, Refusal* why, bool onlyWhileEmpty) {
    keptAs_.clear();
    anothersAside_.clear();
    spare_.clear();
    foundAway_ = noSecondName_ = diskFailedBack_ = keptByDiskFailure_ = asideUnseen_ = false;
    leftAside_ = Left::Ours;
    LetGo();
    lock_ = ours.fd;
    // No one else knows the file yet: a lock in the way is no reason to stop.
    if (lock_ >= 0) (void)LockForWriting(lock_);
    // The name is looked at last thing before the step: while the backup was
    // taken, or the caller was asked (which may take the user minutes), another
    // program may have renamed a file of its own over it, taken the file away,
    // or moved the folder.
    *why = Look();
    if (*why == Refusal::None && onlyWhileEmpty && !Empty()) *why = Refusal::NameTaken;
    if (*why != Refusal::None) {
        LetGo();
        return false;
    }
    // Only the writer's own file goes under the name, and only in place of the
    // file found, or of nothing: each is looked at right before the step.
    const Step step = Leads(ours.folder, ours.name, {&ours.st}) ? Take(ours) : Step::None;
    const int error = errno;
    if (step != Step::None && Stands(ours)) return true;
    *why = WhyNot(step, ours, error);
    SeeWhatIsLeft(ours);
    LetGo();
    return false;
}

FoundName::Step FoundName::Take(const Newcomer& ours) {
    const char* from = ours.name.c_str();
    if (under_ == Under::Nothing)
        return PlaceIfFree(ours.folder, ours.name, folder_, name_) == 0 ? Step::Placed : Step::None;
    // The two names trade their files in one step, and both are looked at
    // afterwards: a rename would replace whatever another program put under the
    // name since the last look, and its content would be in no file.
    if (fo::ExchangeAt(ours.folder, from, folder_, name_.c_str()) == 0) return Step::Exchanged;
    // A file system without the exchange: the rename takes the file found's
    // name, so that file first gets a second name beside it, which it keeps
    // until the look after the rename has passed: moved away from the name, or
    // with another file carried there, the writer's file never leaves it with
    // no name (unless the file system makes no hard links). The name and the
    // writer's file are looked at once more then, and the moment between those
    // looks and the rename stays open.
    if (errno == EINVAL) {
        if (!KeepSecondName() && errno != ENOENT) return Step::None;
        const Under under = Holding(nullptr);
        if (under == Under::TheFile) {
            if (!Leads(ours.folder, ours.name, {&ours.st})) return Step::None;
            return fo::RenameAt(ours.folder, from, folder_, name_.c_str()) == 0 ? Step::Replaced : Step::None;
        }
        DropSecondName();
        if (under != Under::Nothing) return Step::None;
        errno = ENOENT;
    }
    // The file found was taken away meanwhile (it has no name left for a second
    // one, or none under the name to trade): the name takes the new file only
    // while it stays empty.
    const int error = errno;
    if (error == ENOENT && Look() == Refusal::None && Empty())
        return PlaceIfFree(ours.folder, ours.name, folder_, name_) == 0 ? Step::Placed : Step::None;
    errno = error;
    return Step::None;
}

bool FoundName::KeepSecondName() {
    std::string spare;
    if (MakeBeside(target_, &spare, [&](const char* name) {
            return fo::LinkHeldAt(fileFound_, folder_, LastPart(name).c_str()) == 0;
        })) {
        spare_ = LastPart(spare);
        return true;
    }
    // A file system without hard links has none to give: the rename goes on,
    // and the file found then has no name left but those its backup gave it.
    noSecondName_ = MakesNoLinks(errno);
    return noSecondName_;
}

void FoundName::DropSecondName() {
    // Only while it still leads to the file found: another program may have
    // put a file of its own under it.
    if (!spare_.empty()) (void)RemoveOwn(folder_, spare_, {&found_});
    spare_.clear();
}

// Whether the step put the writer's file under the name for good: the name
// holds it in the folder the writer began in (one that may no longer be entered
// counts), whatever has come under the writer's name since: the file found, or
// another program's, which stays there.
bool FoundName::Stands(const Newcomer& ours) {
    const Seen oursIn = Sees(folder_, name_, {&ours.st}, &placed_);
    const Refusal where = FolderNow();
    unseen_ = oursIn == Seen::Unknown || where == Refusal::LookFailed;
    moved_ = where == Refusal::FolderGone;
    if (oursIn != Seen::Yes || moved_ || unseen_) return false;
    DropSecondName();
    if (placed_.st_nlink > 1) LetGo();
    struct stat aside;
    if (fo::Look(ours.folder, ours.name.c_str(), &aside) == 0) {
        if (SameFile(aside, ours.st) || (existed_ && SameFile(aside, found_)))
            (void)fo::UnlinkAt(ours.folder, ours.name.c_str());
        else
            anothersAside_ = ours.path;
    } else {
        asideUnseen_ = !NothingThere(errno);
    }
    // Where it was put there as a second name, its status once the first has
    // gone, which changes its change time (asked anew: a file system in user
    // space may still give the status from before).
    struct stat now;
    if (placed_.st_nlink > 1 && fo::LookAnew(folder_, name_.c_str(), &now) == 0 && SameFile(now, placed_))
        placed_ = now;
    return true;
}

// Why a Put failed: after a step, told by what the name held when the step was
// to be taken back (another file, carried there by the step or put there right
// after it; or the writer's file taken from it: the name empty, or holding the
// file found again), once it is taken back; without one, by what stopped it.
Refusal FoundName::WhyNot(Step step, const Newcomer& ours, int error) {
    if (step == Step::None) {
        DropSecondName();
        // Something came under the name: told as such, also where the folder
        // keeps us from replacing it (another user's file, where only a file's
        // owner may), not as a failing disk; so is a folder shut meanwhile, and
        // the writer's file taken from under its name.
        const Refusal seen = Look();
        const Seen aside = Sees(ours.folder, ours.name, {&ours.st});
        if (seen != Refusal::None) return seen;
        if (aside != Seen::Yes) return aside == Seen::No ? Refusal::AsideTaken : Refusal::LookFailed;
        if (error == EEXIST) return Refusal::NameTaken;
        return Shut(error) || error == EPERM ? Refusal::FolderReadOnly : Refusal::None;
    }
    const Under now = Holding(&ours.st);
    Undo(step, now, ours);
    const Under after = Holding(&ours.st);
    if (now == Under::Unknown || after == Under::Unknown) diskFailedBack_ = true;
    WhereTheFoundStays(step, ours, after);
    DropSecondName();
    if (unseen_) return Refusal::LookFailed;
    if (moved_) return after == Under::Ours ? Refusal::FolderGoneNewKept : Refusal::FolderGone;
    if (now == Under::SomeFile || (now == Under::Ours && after == Under::SomeFile)) return Refusal::NameTaken;
    return now == Under::Unknown ? Refusal::LookFailed : Refusal::NewTaken;
}

// Takes back Put's step, only while the names hold what it put there (now:
// what the name holds): whatever another program put under either name since,
// or moved away, stays as that program left it.
void FoundName::Undo(Step step, Under now, const Newcomer& ours) {
    switch (step) {
    case Step::Exchanged:
        // The file found came aside under the writer's name: it goes back only
        // from there.
        if (now != Under::Ours && now != Under::Nothing) break;
        if (const Seen aside = Sees(ours.folder, ours.name, {&found_}); aside != Seen::Yes) {
            if (aside == Seen::Unknown) diskFailedBack_ = true;
            break;
        }
        Tried(now == Under::Ours ? fo::ExchangeAt(ours.folder, ours.name.c_str(), folder_, name_.c_str())
                                 : fo::MoveAt(ours.folder, ours.name.c_str(), folder_, name_.c_str()));
        break;
    case Step::Replaced:
        // The file found takes the name back from the second name it kept: in
        // one rename over the writer's file, or into an empty name as a further
        // name, which never replaces what comes there meanwhile. Both by that
        // name, never through the file held: a file system in user space that
        // knows its files by their names (bindfs, NTFS through ntfs-3g) knows the
        // one held no longer once the rename took the name it was held by. A
        // file system without hard links leaves it in its backup alone.
        if (now == Under::Ours) {
            NameBack(ours.st);
        } else if (now == Under::Nothing && !spare_.empty()) {
            const Seen kept = Sees(folder_, spare_, {&found_});
            if (kept == Seen::Unknown) diskFailedBack_ = true;
            if (kept == Seen::Yes) Tried(fo::LinkAt(folder_, spare_.c_str(), name_.c_str()));
        }
        break;
    case Step::Placed:
        if (now == Under::Ours) (void)RemoveOwn(folder_, name_, {&ours.st});
        break;
    case Step::None: break;
    }
}

// A step back that failed as a failing disk fails leaves the file found where
// it came to, or may.
void FoundName::Tried(int result) {
    if (result != 0 && !ByAnother(errno)) diskFailedBack_ = true;
}

void FoundName::NameBack(const struct stat& ours) {
    // The file found takes its name back from the writer's file in one rename,
    // from the second name it kept beside: the name is never empty between.
    if (spare_.empty()) return;
    const Seen kept = Sees(folder_, spare_, {&found_}), taken = Sees(folder_, name_, {&ours});
    if (kept == Seen::Unknown || taken == Seen::Unknown) diskFailedBack_ = true;
    if (kept != Seen::Yes || taken != Seen::Yes) return;
    const int renamed = fo::RenameAt(folder_, spare_.c_str(), name_.c_str());
    Tried(renamed);
    if (renamed == 0) spare_.clear();
}

// Where the file found stays, where it is not back under the name (after: what
// the name holds now): as the looks tell, or, where they get no answer, where
// it may be. The one place that decides it: every writer tells the user what
// this finds.
void FoundName::WhereTheFoundStays(Step step, const Newcomer& ours, Under after) {
    if (!existed_ || after == Under::TheFile) return;
    if (step == Step::Exchanged) {
        const Seen aside = Sees(ours.folder, ours.name, {&found_});
        if (aside == Seen::Unknown) diskFailedBack_ = true;
        if (aside != Seen::No) keptAs_ = ours.path;
    } else if (step == Step::Replaced) {
        // Without a second name (no hard links), or where another program took
        // it, the file found has no name of the writer's left.
        const Seen kept = spare_.empty() ? Seen::No : Sees(folder_, spare_, {&found_});
        if (kept == Seen::Unknown) diskFailedBack_ = true;
        if (kept != Seen::No) {
            keptAs_ = FolderOf(target_) + "/" + spare_;
            spare_.clear();
        } else {
            foundAway_ = noSecondName_ || after != Under::Unknown;
        }
    }
    keptByDiskFailure_ = !keptAs_.empty() && diskFailedBack_;
}

// What a Put that failed left under the writer's name: the writer's file, or
// what another program or the step brought there, which stays.
void FoundName::SeeWhatIsLeft(const Newcomer& ours) {
    if (fo::Look(ours.folder, ours.name.c_str(), &left_) == 0)
        leftAside_ = SameFile(left_, ours.st) ? Left::Ours : Left::Other;
    else
        leftAside_ = NothingThere(errno) ? Left::Nothing : Left::Unknown;
}

}  // namespace kv
