#include "platform/safefile.h"

#include "platform/fileops.h"
#include "platform/paths.h"
#include "platform/savesteps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace kv {

namespace fo = fileops;
using namespace savesteps;

namespace {

int OpenFolderOf(const std::string& path) {
    return fo::Open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

namespace savesteps {

bool SyncFolder(int folder, int onSameDisk) {
    if (folder >= 0) return fo::Sync(folder) == 0 || errno == EINVAL || errno == EROFS || errno == EOPNOTSUPP;
    if (onSameDisk >= 0) return fo::SyncFileSystem(onSameDisk) == 0;
    ::sync();
    return true;
}

}  // namespace savesteps

std::string LastPart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

namespace savesteps {

std::string ItselfPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

Seen Sees(int folder, const std::string& name, std::initializer_list<const struct stat*> files, struct stat* st) {
    struct stat there;
    if (fo::Look(folder, name.c_str(), &there) != 0) return NothingThere(errno) ? Seen::No : Seen::Unknown;
    if (st) *st = there;
    const bool one = std::any_of(files.begin(), files.end(), [&there](const struct stat* f) {
        return f && SameFile(*f, there);
    });
    return one ? Seen::Yes : Seen::No;
}

bool RemoveOwn(int folder, const std::string& name, std::initializer_list<const struct stat*> own) {
    // In a folder others may write, another user may rename a file of theirs over
    // the name between the look and the removal: that moment stays open, and such
    // a file would go. It reaches none of the user's files.
    return Leads(folder, name, own) && fo::UnlinkAt(folder, name.c_str()) == 0;
}

bool SyncHeldFolder(int folder, int onSameDisk) {
    const Descriptor opened(folder >= 0 ? fo::Reopen(folder, O_RDONLY | O_DIRECTORY) : -1);
    if (opened.get() < 0 && errno != EACCES) return false;
    return SyncFolder(opened.get(), onSameDisk);
}

}  // namespace savesteps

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

void Aside::Drop(const struct stat* other) {
    // Anything else under the name (another program's, or what an exchange
    // brought there and could not take back) stays.
    if (!name_.empty()) (void)RemoveOwn(folder_, name_, {&file_, other});
    name_.clear();
}

namespace {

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
    if (fo::Look(folder, to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (!NothingThere(errno)) return -1;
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

}  // namespace

namespace {

// True for the errors of a folder that takes no new file: not ours to write, or
// its table of files full.
bool TakesNoNewFile(int error) { return error == EACCES || error == EPERM || error == ENOSPC || error == EDQUOT; }

}  // namespace

bool WriteProtected(int file, const struct stat& st, bool* unjudged) {
    if (unjudged) *unjudged = false;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
    if (fo::Access(file, W_OK) == 0) return false;
    if (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY) return true;
    // No answer (a failing device, or a user-space file system that lost the file
    // when another took its name): nothing tells it protected.
    if (unjudged) *unjudged = true;
    return unjudged == nullptr;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) fo::Close(fd_);
}

bool SyncFolderOf(const std::string& path) {
    const Descriptor folder(OpenFolderOf(path));
    const Descriptor file(folder.get() < 0 ? fo::Open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1);
    return SyncFolder(folder.get(), file.get());
}

FoundName::FoundName(const std::string& target) : target_(target), name_(LastPart(target)) {
    folder_ = fo::OpenFolder(FolderOf(target_).c_str());
    if (folder_ < 0) return;
    fileFound_ = fo::HoldAt(folder_, name_.c_str());
    existed_ = fileFound_ >= 0 && fo::LookHeld(fileFound_, &found_) == 0;
    // A name that could not be looked at names no file the writer may take for
    // found or missing: it writes nothing.
    if (!existed_ && !NothingThere(errno)) {
        fo::Close(folder_);
        folder_ = -1;
        return;
    }
    folderWritable_ = fo::Access(folder_, W_OK | X_OK) == 0;
}

FoundName::~FoundName() {
    if (fileFound_ >= 0) fo::Close(fileFound_);
    if (folder_ >= 0) fo::Close(folder_);
}

Refusal FoundName::FolderNow() const {
    // The writer's file is in the folder it began in: the name must still lead
    // there. A folder on the way that may no longer be entered (its permission
    // taken away) is told apart from one moved.
    struct stat here, there;
    if (folder_ < 0) return Refusal::FolderGone;
    if (fo::LookHeld(folder_, &here) != 0) return Refusal::LookFailed;
    if (fo::Look(AT_FDCWD, FolderOf(target_).c_str(), &there, true) != 0) {
        if (errno == EACCES) return Refusal::FolderClosed;
        return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? Refusal::FolderGone : Refusal::LookFailed;
    }
    if (!SameFile(here, there)) return Refusal::FolderGone;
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

FoundName::Step FoundName::Take(int fromFolder, const std::string& from, const struct stat& ours) {
    if (under_ == Under::Nothing)
        return PlaceIfFree(fromFolder, from, folder_, name_) == 0 ? Step::Placed : Step::None;
    // The two names trade their files in one step, and both are looked at
    // afterwards: a rename would replace whatever another program put under the
    // name since the last look, and its content would be in no file.
    if (fo::ExchangeAt(fromFolder, from.c_str(), folder_, name_.c_str()) == 0) return Step::Exchanged;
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
            if (!Leads(fromFolder, from, {&ours})) return Step::None;
            return fo::RenameAt(fromFolder, from.c_str(), folder_, name_.c_str()) == 0 ? Step::Replaced : Step::None;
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
        return PlaceIfFree(fromFolder, from, folder_, name_) == 0 ? Step::Placed : Step::None;
    errno = error;
    return Step::None;
}

namespace {

// True for the errors by which a step fails for what another program did to the
// names (a name emptied or taken, a folder put there, one shut), as against a
// failing disk.
bool ByAnother(int error) {
    return error == ENOENT || error == EEXIST || error == ENOTEMPTY || error == EISDIR || error == ENOTDIR ||
           error == EBUSY || error == EPERM || Shut(error);
}

}  // namespace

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

bool FoundName::NameBack(const struct stat& ours) {
    // The file found takes its name back from the writer's file in one rename,
    // from the second name it kept beside: the name is never empty between.
    if (spare_.empty()) return false;
    const Seen kept = Sees(folder_, spare_, {&found_}), taken = Sees(folder_, name_, {&ours});
    if (kept == Seen::Unknown || taken == Seen::Unknown) diskFailedBack_ = true;
    if (kept != Seen::Yes || taken != Seen::Yes) return false;
    if (fo::RenameAt(folder_, spare_.c_str(), name_.c_str()) != 0) {
        if (!ByAnother(errno)) diskFailedBack_ = true;
        return false;
    }
    spare_.clear();
    return true;
}

FoundName::Under FoundName::Holding(const struct stat* ours) const {
    struct stat st;
    if (fo::Look(folder_, name_.c_str(), &st) != 0) return NothingThere(errno) ? Under::Nothing : Under::Unknown;
    if (ours && SameFile(st, *ours)) return Under::Ours;
    return existed_ && SameFile(st, found_) ? Under::TheFile : Under::SomeFile;
}

FoundName::Under FoundName::Undo(Step step, int fromFolder, const std::string& from, const struct stat& ours,
                                 Under* was) {
    // Only the save's own step is taken back, and only while the names hold what
    // it put there: whatever another program put under either name since, or
    // moved away, stays as that program left it.
    const Under now = Holding(&ours);
    *was = now;
    // A step back that failed as a failing disk fails, or a look without an
    // answer, leaves the file found where it came to, or may.
    const auto tried = [this](int result) {
        if (result != 0 && !ByAnother(errno)) diskFailedBack_ = true;
    };
    switch (step) {
    case Step::Exchanged:
        // The file found came aside under from: it goes back only from there.
        if (now == Under::Ours || now == Under::Nothing) {
            const Seen aside = Sees(fromFolder, from, {&found_});
            if (aside == Seen::Unknown) diskFailedBack_ = true;
            if (aside != Seen::Yes) break;
            if (now == Under::Ours) tried(fo::ExchangeAt(fromFolder, from.c_str(), folder_, name_.c_str()));
            else tried(fo::MoveAt(fromFolder, from.c_str(), folder_, name_.c_str()));
        }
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
            (void)NameBack(ours);
        } else if (now == Under::Nothing && !spare_.empty()) {
            const Seen kept = Sees(folder_, spare_, {&found_});
            if (kept == Seen::Unknown) diskFailedBack_ = true;
            if (kept == Seen::Yes) tried(fo::LinkAt(folder_, spare_.c_str(), name_.c_str()));
        }
        break;
    case Step::Placed:
        if (now == Under::Ours) (void)RemoveOwn(folder_, name_, {&ours});
        break;
    case Step::None: break;
    }
    const Under after = Holding(&ours);
    if (now == Under::Unknown || after == Under::Unknown) diskFailedBack_ = true;
    // Where the file found stays, where it is not back under the name: as the
    // looks tell, or, where they get no answer, where it may be.
    if (existed_ && after != Under::TheFile) {
        if (step == Step::Exchanged) {
            const Seen aside = Sees(fromFolder, from, {&found_});
            if (aside == Seen::Unknown) diskFailedBack_ = true;
            foundAside_ = aside != Seen::No;
        } else if (step == Step::Replaced) {
            // Without a second name (no hard links), or where another program
            // took it, the file found has no name of the writer's left.
            const Seen kept = spare_.empty() ? Seen::No : Sees(folder_, spare_, {&found_});
            if (kept == Seen::Unknown) diskFailedBack_ = true;
            if (kept != Seen::No) {
                secondName_ = FolderOf(target_) + "/" + spare_;
                spare_.clear();
            } else {
                foundAway_ = noSecondName_ || after != Under::Unknown;
            }
        }
    }
    DropSecondName();
    return after;
}

bool FoundName::Put(int fromFolder, const std::string& from, const struct stat& ours, Refusal* why) {
    *why = Refusal::None;
    anothersAside_ = foundAside_ = foundAway_ = noSecondName_ = diskFailedBack_ = false;
    spare_.clear();
    secondName_.clear();
    // Only the writer's own file goes under the name, and only in place of the
    // file found, or of nothing: each is looked at right before the step.
    const Step step = Leads(fromFolder, from, {&ours}) ? Take(fromFolder, from, ours) : Step::None;
    const int error = errno;
    if (step != Step::None) {
        // The save stands once the name holds the writer's file in the folder it
        // began in, whatever has come under from since: the file found, or
        // another program's, which stays there.
        const Seen oursIn = Sees(folder_, name_, {&ours}, &placed_);
        const Refusal where = FolderNow();
        const bool unseen = oursIn == Seen::Unknown || where == Refusal::LookFailed;
        const bool moved = where == Refusal::FolderGone;
        if (oursIn == Seen::Yes && !moved && !unseen) {
            DropSecondName();
            return true;
        }
        // Told by what the name held when the step was to be taken back: another
        // file (carried there by the step, or put there right after it), or the
        // writer's file taken from it (the name empty, or holding the file found
        // again).
        Under now = Under::Unknown;
        const Under after = Undo(step, fromFolder, from, ours, &now);
        *why = unseen  ? Refusal::LookFailed
               : moved ? (after == Under::Ours ? Refusal::FolderGoneNewKept : Refusal::FolderGone)
               : now == Under::SomeFile || (now == Under::Ours && after == Under::SomeFile) ? Refusal::NameTaken
               : now == Under::Unknown ? Refusal::LookFailed
                                       : Refusal::NewTaken;
    } else {
        DropSecondName();
        // Something came under the name: told as such, also where the folder
        // keeps us from replacing it (another user's file, where only a file's
        // owner may), not as a failing disk; so is a folder shut meanwhile, and
        // the writer's file taken from under from.
        const Refusal seen = Look();
        const Seen aside = Sees(fromFolder, from, {&ours});
        if (seen != Refusal::None) *why = seen;
        else if (aside != Seen::Yes) *why = aside == Seen::No ? Refusal::AsideTaken : Refusal::LookFailed;
        else if (error == EEXIST) *why = Refusal::NameTaken;
        else if (Shut(error) || error == EPERM) *why = Refusal::FolderReadOnly;
    }
    // What is under from now, where it is not the writer's file, is another's,
    // or the file found, which the writer keeps there; where the look gets no
    // answer, it may be either.
    struct stat left;
    anothersAside_ =
        fo::Look(fromFolder, from.c_str(), &left) == 0 ? !SameFile(left, ours) : !NothingThere(errno);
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
    // for the later steps to find. Where its access got no answer, the name
    // tells whether another file has taken it; else the disk failed.
    bool unjudged = false;
    if (existed &&
        (!S_ISREG(found_.Found().st_mode) || WriteProtected(found_.FileFound(), found_.Found(), &unjudged)))
        return;
    if (unjudged) {
        refused_ = found_.Look();
        if (refused_ == Refusal::None && found_.HoldsFound()) refused_ = Refusal::LookFailed;
        if (refused_ != Refusal::None) return;
    }
    if (!backup_.empty()) {
        backupFolder_ = fo::OpenFolder(FolderOf(backup_).c_str());
        struct stat here, there;
        if (backupFolder_ >= 0 && (fo::LookHeld(found_.Folder(), &here) != 0 || fo::LookHeld(backupFolder_, &there) != 0)) {
            refused_ = Refusal::LookFailed;
            return;
        }
        backupBeside_ = backupFolder_ >= 0 && SameFile(here, there);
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
    const bool opened = TakeTarget();
    if (refused_ != Refusal::None) return;
    // Why the file could not be held, or what has come about since: its folder
    // moved or shut, another file under its name, or none (where the folder takes
    // no new file, no new version can take the name then).
    const Refusal why = found_.Look();
    if (opened && why == Refusal::None) {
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
    else if (!opened && noNewFile && found_.Empty()) refused_ = Refusal::GoneNoNewFile;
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
    keptAs_.clear();
    anothersKeptAs_.clear();
    inBackupAlone_ = backedUp_ = keptByDiskFailure_ = false;
    const bool ok = targetFd_ >= 0 ? CommitInPlace() : CommitByRename();
    // A step that failed while the folder was moved or shut failed for that (a
    // folder that may not be entered refuses a link or a look as one made
    // read-only, or one whose file was taken, would).
    if (!ok && (refused_ == Refusal::None || refused_ == Refusal::NoBackup || refused_ == Refusal::FolderReadOnly ||
                refused_ == Refusal::AsideTaken || refused_ == Refusal::LookFailed))
        if (const Refusal where = found_.FolderNow(); where != Refusal::None && where != Refusal::LookFailed)
            refused_ = where;
    Abort();
    return ok;
}

// A save by rename, in three steps: the file found locked, its backup taken, the
// new file put in its place. Every early return leaves the target as it was
// (Abort removes the new file).
bool ReplacingFileWriter::CommitByRename() {
    if (std::fflush(file_) != 0 || std::ferror(file_)) return false;
    // Only now that its content is whole may the new file let in whoever the old
    // one did.
    bool narrowed = false;
    if (found_.Existed() && !CarryOverAttributes(found_.FileFound(), found_.Found(), fd_, &narrowed, &refused_))
        return false;
    // A file with a backup keeps its bits and attributes: where the file system
    // would not give them to a new file, the target is written over in place,
    // from this one.
    if (narrowed && !backup_.empty()) {
        if (TakeTarget()) return CommitInPlace();
        if (refused_ != Refusal::None) return false;
    }
    if (fo::Sync(fd_) != 0) return false;
    bool readable = false;
    const Descriptor locked(LockFound(&readable));
    if (refused_ != Refusal::None || !NameHoldsFoundOrNothing()) return false;
    int byBackupName = -1;
    const bool backedUp = BackUp(locked.get(), readable, &byBackupName);
    const Descriptor lockedByBackupName(byBackupName);
    return backedUp && PutNewFile();
}

// The file found, opened and locked, from before it becomes the backup (where one
// is kept) until the new file has its name: another save writing it over in place
// would write over our backup, or we would back up its half-written content; one
// by rename would make it its backup as well, and the version it put under the
// name would then be in no file. A save without a backup is kept off it too:
// two that found the same file would each replace it, both told they succeeded,
// and the version the first put under the name would come aside by the second's
// exchange and stay there under its temporary name. Opened to be read too, for a
// copy, where it may be (*readable). -1, with refused_ telling why where that is
// a refusal.
int ReplacingFileWriter::LockFound(bool* readable) {
    *readable = false;
    if (!found_.Existed()) return -1;
    int fd = OpenFound(Named(), found_.Found(), O_RDWR, &refused_);
    *readable = fd >= 0;
    if (fd < 0 && refused_ == Refusal::None && errno == EACCES)
        fd = OpenFound(Named(), found_.Found(), O_WRONLY, &refused_);
    return fd;
}

// Looks at the name: true where it holds the file found, or nothing (one that
// took the file away and left the name empty has nothing there to lose: the new
// version goes under the name, as where there was no file, as long as the name
// stays empty); false, with refused_ telling why, where anything else is under
// it (a rename would put its content in no file), or it cannot be looked at.
bool ReplacingFileWriter::NameHoldsFoundOrNothing() {
    refused_ = found_.Look();
    return refused_ == Refusal::None;
}

// Takes the backup, only now that the new content is whole (so that a save that
// fails before leaves the old backup as it was), and only of the file found;
// locked: that file open (readable: for reading too). The target is tested
// against the start of the new content for a cut write over it in place. Where
// the lock taken through locked does not reach the backup's name, *lockedByBackupName
// takes it there. False where the save may not go on.
bool ReplacingFileWriter::BackUp(int locked, bool readable, int* lockedByBackupName) {
    if (backup_.empty() || !found_.HoldsFound()) return true;
    Refusal unread = Refusal::None;
    const Descriptor reread(readable ? -1 : OpenFound(Named(), found_.Found(), O_RDONLY, &unread));
    // A file that could not be looked at is not one we may not read.
    if (unread == Refusal::LookFailed) {
        refused_ = unread;
        return false;
    }
    const Backup kept = KeepBackup(found_.FileFound(), readable ? locked : reread.get(), found_.Found(),
                                   BackupNamed(), tookNewFile_ && backupBeside_, HeadOf(fd_));
    backedUp_ = kept == Backup::Kept;
    if (kept == Backup::Kept && locked >= 0) *lockedByBackupName = LockedByName(BackupNamed(), locked);
    if (!GoOnAfter(kept, false)) return false;
    // The backup's new name is on the disk before the target's name changes:
    // else a power cut might keep the one and lose the other, the old version
    // then in no file.
    return kept != Backup::Kept || SyncHeldFolder(backupFolder_, backupBeside_ ? fd_ : -1);
}

// Whether the save goes on after its backup ended as kept: where not, refused_
// tells why (Refusal::None for a failing disk). A backup that could not take the
// old content refuses a save in place by its cause; by rename it is the caller's
// to let go (GoOnWithoutBackup), asked only while the file found is under the
// name.
bool ReplacingFileWriter::GoOnAfter(Backup kept, bool inPlace) {
    switch (kept) {
    case Backup::Kept:
    case Backup::Unneeded: return true;
    case Backup::Spoilt: return false;
    case Backup::Shut: refused_ = Refusal::FolderReadOnly; return false;
    case Backup::Taken: refused_ = Refusal::AsideTaken; return false;
    case Backup::Unseen: refused_ = Refusal::LookFailed; return false;
    default: break;
    }
    if (inPlace) {
        switch (kept) {
        case Backup::Busy: refused_ = Refusal::Busy; break;
        case Backup::InUse: refused_ = Refusal::BackupInUse; break;
        case Backup::LongName: refused_ = Refusal::BackupNameTooLong; break;
        case Backup::NotOurs: refused_ = Refusal::BackupNotOurs; break;
        case Backup::NotNarrowed: refused_ = Refusal::NotNarrowed; break;
        case Backup::NotMade: refused_ = Refusal::NoBackup; break;
        default: break;  // a failing disk
        }
        return false;
    }
    // The old file is still whole under its name, and after the rename its
    // content would be in no file: that is the caller's to allow, and where it
    // does not, nothing has changed yet. Not asked where another has taken the
    // name, nor where the file has gone from it.
    if (!NameHoldsFoundOrNothing()) return false;
    if (found_.HoldsFound() && !(goOnWithoutBackup_ && goOnWithoutBackup_())) {
        refused_ = Refusal::BackupNotMade;
        return false;
    }
    return true;
}

// Puts the new file under the target's name (FoundName::Put), removes the name
// the file found came to once it has, and syncs the folder.
bool ReplacingFileWriter::PutNewFile() {
    // What the new file is, to know it under its name once renamed (a rename
    // changes its change time).
    struct stat made {};
    const bool known = ::fstat(fd_, &made) == 0;
    // Locked as the file found is, from before it takes the name until the save
    // ends: a second save that finds it there is refused as busy, instead of
    // taking it for its own file found and finishing inside this one.
    std::optional<Descriptor> own;
    own.emplace(LockOwn(fd_));
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    fd_ = -1;
    if (!closed) return false;
    // The folder the new name is made in is opened to be synced after the step;
    // where it cannot be, the new file is, to sync its file system through.
    const Descriptor folder(fo::Reopen(found_.Folder(), O_RDONLY | O_DIRECTORY));
    const Descriptor onSameDisk(
        folder.get() < 0 ? fo::OpenAt(aside_.Folder(), aside_.Name().c_str(), O_RDONLY | O_CLOEXEC) : -1);
    // The name is looked at last thing before the step: while the backup was
    // taken, or the caller was asked (which may take the user minutes), another
    // program may have renamed a file of its own over it, taken the file away,
    // or moved the folder.
    if (!NameHoldsFoundOrNothing()) return false;
    if (!found_.Put(aside_.Folder(), aside_.Name(), aside_.File(), &refused_)) {
        // Only the new file goes (Abort): the file found, where it could not go
        // back under its name, stays under the new file's, or its second name
        // after a plain rename, and the user is told where, and why.
        keptAs_ = found_.FoundAside() ? aside_.Path() : found_.SecondName();
        keptByDiskFailure_ = !keptAs_.empty() && found_.DiskFailedBack();
        inBackupAlone_ = found_.FoundAway() && backedUp_;
        return false;
    }
    // Where the new file took the name as a second name (a file system in user
    // space without a rename that leaves a taken name), its lock goes before its
    // first name does: such a file system keeps the removed name of a file still
    // open as a hidden file until it is closed, and the change of status that
    // comes then would leave the file unknown as the writer's (Written). It is
    // under the name already, as the look after the step found it.
    if (found_.Placed().st_nlink > 1) own.reset();
    // What came aside by the exchange is the file found, which goes now that the
    // save stands (its content is in the backup where the writer keeps one);
    // anything else another program put there stays, and the user is told
    // where: a file it put under the name right as the exchange was made, which
    // the exchange brought there (a sync client's new version of the file, say),
    // or one it renamed over the temporary name right after.
    struct stat aside;
    if (fo::Look(aside_.Folder(), aside_.Name().c_str(), &aside) == 0) {
        if (SameFile(aside, aside_.File()) || (found_.Existed() && SameFile(aside, found_.Found())))
            (void)fo::UnlinkAt(aside_.Folder(), aside_.Name().c_str());
        else
            anothersKeptAs_ = aside_.Path();
    }
    aside_.Release();
    // Where it was put there as a second name, its status once the first has
    // gone, which changes its change time (asked anew: a file system in user
    // space may still give the status from before).
    struct stat named = found_.Placed(), now;
    if (named.st_nlink > 1 && fo::LookAnew(found_.Folder(), found_.Name().c_str(), &now) == 0 &&
        SameFile(now, named))
        named = now;
    if (known && named.st_size == made.st_size && named.st_mtim.tv_sec == made.st_mtim.tv_sec &&
        named.st_mtim.tv_nsec == made.st_mtim.tv_nsec)
        written_ = named;
    // The new name is on the disk only once the folder is.
    return SyncFolder(folder.get(), onSameDisk.get());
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
        if (!GoOnAfter(plan->Choice(), true)) return false;
    }
    // The room the new content needs is found before the backup is refreshed, so
    // that a save that cannot fit changes no file.
    const off_t size = SizeOf(fd_);
    if (size < 0 || !ReserveRoom(targetFd_, size)) return false;
    const Backup kept = cut ? Backup::Unneeded : plan->Take(true);
    if (!GoOnAfter(kept, true)) return false;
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
    bool ok = FillCopy(fd_, size, found_.Found(), targetFd_, made.get(), &refused_);
    // Another program may have put a file of its own there meanwhile.
    if (ok) {
        const Refusal why = found_.Look();
        if (why != Refusal::None || !found_.Empty()) {
            refused_ = why == Refusal::None ? Refusal::NameTaken : why;
            ok = false;
        }
    }
    // Locked before it takes the name, as a save by rename locks its new file.
    const Descriptor own(ok ? LockOwn(made.get()) : -1);
    ok = ok && found_.Put(aside.Folder(), aside.Name(), st, &refused_);
    if (!ok) return false;
    written_ = found_.Placed();
    return SyncHeldFolder(found_.Folder(), made.get());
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
