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

namespace savesteps {

bool SyncFolder(int folder, int onSameDisk) {
    if (folder >= 0) return fo::Sync(folder) == 0 || errno == EINVAL || errno == EROFS || errno == EOPNOTSUPP;
    if (onSameDisk >= 0) return fo::SyncFileSystem(onSameDisk) == 0;
    ::sync();
    return true;
}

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

std::string LastPart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

namespace {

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

ReplacingFileWriter::ReplacingFileWriter(const std::string& path, const std::string& backup)
    : found_(RealPath(path, &anothersLink_)), backup_(backup) {
    if (MayReplace() && OpenBackupFolder()) MakeNewFile();
}

// Whether the file under the name may be replaced. It is held (FoundName) as the
// one this save may replace, back up or write over in place: whatever is under
// the name at a later step and is not this file is another program's.
bool ReplacingFileWriter::MayReplace() {
    // Another user's link names no file of the user's: nothing goes through it.
    if (anothersLink_) {
        refused_ = Refusal::AnothersLink;
        return false;
    }
    // A name whose links lead round in a circle, or on further than the system
    // follows them, names no file to write: a new one would take the place of a
    // link.
    struct stat st;
    if (::stat(found_.Target().c_str(), &st) != 0 && errno == ELOOP) {
        refused_ = Refusal::LinkLoop;
        return false;
    }
    if (found_.Folder() < 0) return false;
    // Judged by the file held: another file under the name, or none, by now is
    // for the later steps to find. Where its access got no answer, the name
    // tells whether another file has taken it; else the disk failed.
    bool unjudged = false;
    if (found_.Existed() &&
        (!S_ISREG(found_.Found().st_mode) || WriteProtected(found_.FileFound(), found_.Found(), &unjudged)))
        return false;
    if (!unjudged) return true;
    refused_ = found_.Look();
    if (refused_ == Refusal::None && found_.HoldsFound()) refused_ = Refusal::LookFailed;
    return refused_ == Refusal::None;
}

bool ReplacingFileWriter::OpenBackupFolder() {
    if (backup_.empty()) return true;
    backupFolder_ = fo::OpenFolder(FolderOf(backup_).c_str());
    struct stat here, there;
    if (backupFolder_ >= 0 && (fo::LookHeld(found_.Folder(), &here) != 0 || fo::LookHeld(backupFolder_, &there) != 0)) {
        refused_ = Refusal::LookFailed;
        return false;
    }
    backupBeside_ = backupFolder_ >= 0 && SameFile(here, there);
    return true;
}

// The new version of a file is the user's alone until it is whole, whoever may
// read the old one; a file where there was none is made as any other.
void ReplacingFileWriter::MakeNewFile() {
    const bool existed = found_.Existed();
    const int fd = aside_.Make(found_.Folder(), found_.Target(), existed ? 0600 : 0666);
    if (fd < 0) {
        const int error = errno;
        // A folder moved or shut since the name was found, or another file under
        // the name, is told as such; so is a folder made read-only since, which is
        // not one that never took a new file.
        if ((refused_ = found_.Look()) != Refusal::None) return;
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

NameIn ReplacingFileWriter::BackupNamed() const { return {backupFolder_, LastPart(backup_), backup_}; }

bool ReplacingFileWriter::TakeTarget() {
    // Opened (not cut) so that only a target we can really write gets this far;
    // it changes only on Commit. Its backup is read from this same file, whatever
    // takes its name meanwhile. Locked: another save writing it over in place now
    // would mix its bytes with ours, and one by rename would make it its backup.
    // Only the file found is taken: another under its name is not ours to write.
    targetFd_ = found_.Open(O_RDWR, &refused_);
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
    backedUp_ = false;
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
        if (!GoneWhileCarried()) return false;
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
    return BackUp(locked.get(), readable) && PutNewFile();
}

// A read through the file found that got no answer, where the name no longer
// holds it, is another program's doing (FoundName::Forgotten): with another file
// under the name the save is refused as the name taken; with none, the file
// found is gone, as on any disk, and the new file takes the empty name with the
// bits it showed but its group's. False, refused_ telling why, where the save
// may not go on.
bool ReplacingFileWriter::GoneWhileCarried() {
    if (!found_.Forgotten(&refused_)) return false;
    return fo::ChangeMode(fd_, found_.BitsOfTheGone()) == 0 || RefusedByFileSystem(errno);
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
    int fd = found_.Open(O_RDWR, &refused_);
    *readable = fd >= 0;
    if (fd < 0 && refused_ == Refusal::None && errno == EACCES) fd = found_.Open(O_WRONLY, &refused_);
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
// against the start of the new content for a cut write over it in place. False
// where the save may not go on.
bool ReplacingFileWriter::BackUp(int locked, bool readable) {
    if (backup_.empty() || !found_.HoldsFound()) return true;
    Refusal unread = Refusal::None;
    const Descriptor reread(readable ? -1 : found_.Open(O_RDONLY, &unread));
    // A file that could not be looked at is not one we may not read.
    if (unread == Refusal::LookFailed) {
        refused_ = unread;
        return false;
    }
    const Backup kept = KeepBackup(found_.FileFound(), readable ? locked : reread.get(), found_.Found(),
                                   BackupNamed(), tookNewFile_ && backupBeside_, HeadOf(fd_));
    backedUp_ = kept == Backup::Kept;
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

// Puts the new file under the target's name (FoundName::Put), and syncs the
// folder. Where the put failed, only the new file goes (Abort): the file found,
// where it could not go back under its name, stays where KeptAs tells the user.
bool ReplacingFileWriter::PutNewFile() {
    // What the new file is, to know it under its name once renamed (a rename
    // changes its change time), and a descriptor of it of its own for its lock,
    // which the stream's goes before the step.
    struct stat made {};
    const bool known = ::fstat(fd_, &made) == 0;
    FoundName::Newcomer ours{aside_.Folder(), aside_.Name(), aside_.Path(), aside_.File(),
                             ::fcntl(fd_, F_DUPFD_CLOEXEC, 0)};
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    fd_ = -1;
    if (!closed) {
        if (ours.fd >= 0) fo::Close(ours.fd);
        return false;
    }
    // The folder the new name is made in is opened to be synced after the step;
    // where it cannot be, the new file is, to sync its file system through.
    const Descriptor folder(fo::Reopen(found_.Folder(), O_RDONLY | O_DIRECTORY));
    const Descriptor onSameDisk(
        folder.get() < 0 ? fo::OpenAt(aside_.Folder(), aside_.Name().c_str(), O_RDONLY | O_CLOEXEC) : -1);
    if (!found_.Put(ours, &refused_)) return false;
    aside_.Release();
    const struct stat& named = found_.Placed();
    if (known && named.st_size == made.st_size && named.st_mtim.tv_sec == made.st_mtim.tv_sec &&
        named.st_mtim.tv_nsec == made.st_mtim.tv_nsec)
        written_ = named;
    // The new name is on the disk only once the folder is; the lock holds until
    // then.
    const bool synced = SyncFolder(folder.get(), onSameDisk.get());
    found_.LetGo();
    return synced;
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
    // Who may use it: as the old file let them, read from the file still held.
    // Locked before it takes the name, as a save by rename locks its new file;
    // and only while the name stays empty: another program may have put a file
    // of its own there meanwhile.
    if (!FillCopy(fd_, size, found_.Found(), targetFd_, made.get(), &refused_) ||
        !found_.Put({aside.Folder(), aside.Name(), aside.Path(), aside.File(), ::fcntl(made.get(), F_DUPFD_CLOEXEC, 0)},
                    &refused_, true))
        return false;
    aside.Release();
    written_ = found_.Placed();
    const bool synced = SyncHeldFolder(found_.Folder(), made.get());
    found_.LetGo();
    return synced;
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
