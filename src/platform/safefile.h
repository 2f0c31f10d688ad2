#pragma once
// Files that must never be left half written, and the one way the program opens
// files for reading. Paths are local (UTF-8) file names.
//
// The rule every save keeps, whatever step fails (a write, a sync, a rename, a
// link, a truncation, a reservation of room) and wherever the process ends:
// - a save that reports success has put the whole new content, synced, under the
//   file's name, and its backup (where it asks for one) holds the last content
//   that was saved whole before it, or, where no backup could take that content,
//   its caller agreed to let it go;
// - a save that fails or is cut off leaves the last content saved whole on the
//   disk, whole, under the file's name or its backup's, and says it failed; or,
//   where another program acted on the names right at the step that puts the new
//   content in place, or the disk failed as that step was taken back, and the file
//   found could not go back, under the temporary name it came to or a second name
//   it kept beside, which the failure names (KeptAs);
// - so the only whole copy of that content is never written over, and a backup is
//   never refreshed from a file that is not whole.
// A save undoes only its own steps, and only while the names hold what it put
// there: what another program or user put under any name meanwhile, or took
// away, stays as they left it. It removes only files it made, and the file it
// found only once it has succeeded.
// Who may use a file stays as it was: a new file made to replace another is the
// user's alone (mode 0600) until its content is whole, and only then gets the old
// file's permission bits and attributes, under its owner and group, each change
// looked at once made (a file system may take one without making it); a file whose
// owner or group a new file cannot have is written over in place where it has a
// backup (its owner, group, bits and inode stay). No file is left letting in
// anyone the file found kept out: a save that cannot keep them out is refused.
//
// The new content is always complete aside (a new file beside the target under a
// free temporary name, synced; or, for a target written over in place, gathered
// in a file of no name in the temporary folder) before anything the user has
// changes; the backup is taken next, its name synced; the target is replaced
// last: the new file put in its place (the two names exchanged, else a rename),
// or written over in place, and then only beside a backup that holds its whole
// old content. Every look a step depends on (a read of a file's access list or
// attributes too) answers yes, no, or gives no answer, which fails the save as
// the disk's failure, unless the name no longer holds the file found: a file
// system in user space forgets a file another program replaced. A file written
// over in place starts with a mark until all of it is on the disk, so that one
// cut part way is known as such afterwards: its backup is then the last whole
// content and is left alone, and a failed write puts the backup's content back.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kv {

// ReplacingFileWriter keeps the rule above. Its new file (Aside) takes the
// target's place on Commit (FoundName::Put); a target written over in place
// (below) gets the content gathered in the temporary folder (TMPDIR). A symbolic
// link is followed, so the link survives. A target that is write-protected (no
// write permission for us, or no write bit for anyone, which is respected even
// where the system would let the write through) is refused.
//
// backup: the name under which the target's present content is kept when it is
// replaced (empty: none): a second name of the old file where the file system
// allows one, else a copy renamed over the old backup, else (a folder that
// takes no new file) the old backup written over in place, where it is a file
// of one name. A backup that cannot be made stops a save by rename before the
// target changes, unless the caller agrees to go on without it
// (GoOnWithoutBackup); one spoilt part way stops it in any case. Only with a
// backup is a writable target written over in place (in a folder that takes no
// new file, or where a new file could not keep its owner and group).
//
// The target is the file found under its name when the writer was made, held
// (FoundName): only that file is replaced, kept as the backup, asked about or
// written over in place. Anything else under the name at any later step is
// another program's, whoever's and whatever its mode, even one this writer
// could open and lock: the save is refused (Refusal::NameTaken) and that thing
// stays. A name found empty, or emptied during the save, takes the new content
// only while it stays empty (as a new file also in a save in place; where the
// folder takes none, Refusal::GoneNoNewFile). Every step on the names is taken
// in their folders, opened once when the save began: one moved during the save
// (the new file goes with it and is removed there), shut, or made read-only
// refuses the save (FolderGone, FolderClosed, FolderReadOnly). Every file the
// save acts on, and its new file from before it takes the name, is locked
// against every other save for as long as this one may act on it
// (Refusal::Busy); another program's lock on the file found refuses it too
// (savelock.cpp).
//
// Destroying a writer that was not committed leaves the target as it was. A save
// that cannot be made without putting the old content at risk is refused before
// any file changes (Refused tells why); every other failure is one of the disk.
enum class Refusal {
    None,
    NoBackup,           // written over in place, and no backup can take the old content
    BackupNameTooLong,  // written over in place, and the backup's name is longer than its folder takes
    BackupNotOurs,      // written over in place, and the old backup is another user's in a folder
                        // that lets only its owner replace it, or, itself to be written over in
                        // place, would let in someone the file keeps out whom we may not shut out
                        // (its owner; another user's bits or list)
    NotNarrowed,        // a file would let in someone the target keeps out, and its file system
                        // refuses, or takes without making it, the change of permission bits or
                        // access list that shuts them out: the old backup (ours, or any for the
                        // superuser), to be written over in place, or the new file
    Busy,               // another save is writing the file, or its backup, over in place
    InUse,              // another program holds a lock on the file (a reader's too)
    BackupInUse,        // written over in place, and another program holds a lock on the old backup
    NameTaken,          // anything but the file found when the save began is under the target's
                        // name (another file, whoever's, a link, a pipe), or something came
                        // under it after the save found it empty
    GoneNoNewFile,      // written over in place, the target taken from its name meanwhile, and
                        // no new file can be made in its folder to take the name
    FolderGone,         // the target's folder was moved (or another put in its place) during
                        // the save: the name no longer leads to the folder the save began in
    FolderClosed,       // the target's folder, or one on the way to it, may no longer be
                        // entered (its permission taken away during the save)
    FolderReadOnly,     // the target's folder, which took the save's new file, takes no change
                        // now (made read-only during the save)
    LinkLoop,           // the name is a symbolic link that leads round in a circle
    AnothersLink,       // the name, or a folder on the way to it, is another user's symbolic link
                        // that the system's rule would not follow (RealPath)
    BackupNotMade,      // by rename, the backup could not take the target's present content,
                        // and the caller did not agree to go on without it
    AsideTaken,         // a file the save made beside the target to take its place (its new
                        // content, or the backup's second name or copy) was removed, or another
                        // put under its name, by another program before it took that place
    NewTaken,           // the new content was taken from the target's name (moved away or
                        // removed) by another program right after the step that put it there
    FolderGoneNewKept,  // the target's folder was moved right as the new content took the name,
                        // on a file system that can give the file found no name back (no
                        // exchange, no hard links): the new content stays under the name there,
                        // the old one in the backup where the save kept one
    LookFailed,         // a name or folder could not be looked at (the disk gave no answer): a
                        // failing disk, which Refused() tells as Refusal::None
};

struct NameIn;
namespace savesteps {
enum class Backup;
}

// A file of the writer's own beside a name in its open folder, under a free
// temporary name ("." + the name + ".%08x.tmp"), made anew (never a file found
// there) and the user's alone until the writer gives it more. Its name is
// removed with it, while it still leads to it.
class Aside {
public:
    Aside() = default;
    ~Aside();
    Aside(const Aside&) = delete;
    Aside& operator=(const Aside&) = delete;

    // Makes the file (mode, less the umask) beside `beside` in folder: its
    // descriptor (read and write), or -1 with errno where none could be made (the
    // folder takes no new file, or the disk failed) or the one made could not be
    // looked at (it is left, of no use to anyone: no later look could tell it).
    int Make(int folder, const std::string& beside, mode_t mode);
    // Gives the file open or held as file (fileops::HoldAt), of status st, a
    // second name there instead; false (errno set) where none can be made.
    bool Link(int folder, const std::string& beside, int file, const struct stat& st);
    int Folder() const { return folder_; }  // the folder its name is in (not owned)
    const std::string& Name() const { return name_; }
    const struct stat& File() const { return file_; }
    // Its full name, as beside was named when it was made.
    std::string Path() const;
    // Removes the file's name, right after a look, while it leads to the file
    // made. Called again by Make, Link and the destructor.
    void Drop();
    // Leaves the file where it is, for good.
    void Release() { name_.clear(); }

private:
    int folder_ = -1;
    std::string beside_;  // the name it was made beside, in full
    std::string name_;    // the file's name in folder_
    struct stat file_ {};
};

// The name a writer puts its file under, and what it found there when it began:
// the name's folder, opened once (O_PATH), and the file under the name, held
// (O_PATH) for the writer's life so that its number is never another file's. The
// writer's file replaces that file only, or, where the name was empty or has been
// emptied since, takes it only while it is empty: never what another program or
// user has put there meanwhile, whoever's and whatever its mode (another file, a
// second name of one, a link, a pipe), nor in a folder moved away or shut since.
class FoundName {
public:
    // target: the name as RealPath gives it.
    explicit FoundName(const std::string& target);
    // The name in the folder open as folder (not owned), wherever that folder is
    // moved meanwhile: a move is then no reason to refuse.
    FoundName(int folder, const std::string& target);
    ~FoundName();
    FoundName(const FoundName&) = delete;
    FoundName& operator=(const FoundName&) = delete;

    const std::string& Target() const { return target_; }
    const std::string& Name() const { return name_; }  // in Folder()
    int Folder() const { return folder_; }              // -1 where it could not be opened
    // A file was under the name when the writer began: the file found; its
    // status then, and the file itself, held (O_PATH).
    bool Existed() const { return existed_; }
    const struct stat& Found() const { return found_; }
    int FileFound() const { return fileFound_; }

    // Looks at the name: Refusal::None where it still leads to the folder the
    // writer began in and holds the file found (HoldsFound) or nothing (Empty),
    // else why the writer's file may not go there (NameTaken, FolderGone,
    // FolderClosed), or LookFailed where the disk gave no answer.
    Refusal Look();
    // The folder alone: Refusal::None where the name still leads to the folder
    // the writer began in, else FolderGone, FolderClosed or LookFailed.
    Refusal FolderNow() const;
    // True where the folder let us make files in it when the writer began and
    // does not now (made read-only since).
    bool MadeReadOnly() const;
    bool Empty() const { return under_ == Under::Nothing; }
    bool HoldsFound() const { return under_ == Under::TheFile; }
    // After a step on the file found that failed for why: whether it failed for
    // a look or a read through that file that got no answer, where the name is
    // empty now. A file system in user space that knows its files by their
    // names (bindfs, NTFS through ntfs-3g) forgets a file another program took
    // from its name, which is that program's doing, not the disk's: true, *why
    // None, where the name is empty (the file found gone, as on any disk); else
    // false, *why NameTaken where another file is under the name now,
    // LookFailed where the name still holds the file found or gave no answer
    // either, else as Look (any other *why stays).
    bool Forgotten(Refusal* why);
    // The bits a new file takes in place of a file found that is gone so: those
    // it showed, but its group's, which may have been the mask of an access list
    // no one can read now.
    mode_t BitsOfTheGone() const { return found_.st_mode & 0777 & ~mode_t(S_IRWXG); }

    // Opens the file found (access: O_RDWR, O_WRONLY or O_RDONLY) through the
    // file held, never by its name, and, for writing, takes the save's lock on
    // it (savesteps::LockForWriting). Its descriptor, for the caller to look at
    // the name next (Look); or -1 with *why telling a refusal: NameTaken where
    // a file system that knows its files by their names opened another file, or
    // where the lock is held and the name holds another file; Busy or InUse
    // where the lock is held and the name still holds this one; LookFailed
    // where a look got no answer; None where it cannot be opened (errno set) or
    // the name is empty now, which is the caller's to judge.
    int Open(int access, Refusal* why);

    // The writer's file, to be put under the name: named `name` in the open
    // folder `folder` (on the name's file system), `path` its full name as the
    // user is told it, `st` its status; fd: a descriptor of it open for writing,
    // which Put takes over to hold the lock that keeps every other save off it
    // (-1: none).
    struct Newcomer {
        int folder;
        std::string name, path;
        struct stat st;
        int fd;
    };
    // The one step by which a writer's file takes the name. Takes the save's
    // lock on the writer's file (a second save that finds it there is refused as
    // busy instead of taking it for its own file found), looks at the name
    // (Look), and puts the file under it as that look found it: over the file
    // found, by an exchange of the two names (the file found comes aside under
    // the writer's name); or, where the name is empty, only while it stays so.
    // Without the exchange, a plain rename replaces the file found right after a
    // look at the writer's name, the file found keeping a second name beside the
    // name (where the file system makes hard links) until the look after it, so
    // that it can always come back.
    //
    // True where the look after the step finds the name holding the writer's
    // file in the folder the writer began in. What came under the writer's name
    // then goes where it is the file found or a name of the writer's file;
    // anything else another program put there stays (AnothersAside). The lock
    // stays until LetGo, except where the file took the name as a second name:
    // a file system in user space keeps the removed name of an open file as a
    // hidden one, and the change of status when it is closed would leave the
    // file unknown as the writer's (Placed), so the lock goes first.
    //
    // Otherwise (false, *why telling a refusal, Refusal::None for a failing
    // disk, the lock let go) only the step is taken back, and only while the
    // names hold what it put there; what another program put under either name,
    // or took away, stays as it left it. Where the file found cannot go back,
    // KeptAs tells where it stays (or may), or it has no name of the writer's
    // left (FoundAway: in the backup alone, where the writer kept one). Where the
    // folder moved at a plain rename, the writer's file stays under the name
    // (Refusal::FolderGoneNewKept). Neither step replaces what another program
    // puts there meanwhile, but on a file system without the exchange (a plain
    // rename over the file found), or for an empty name without a rename that
    // leaves a taken name or hard links (the name looked at just before).
    // onlyWhileEmpty: the name must be empty at the look, or the put is refused
    // (Refusal::NameTaken).
    bool Put(const Newcomer& ours, Refusal* why, bool onlyWhileEmpty = false);
    // Lets the writer's file's lock go.
    void LetGo();
    // After a Put that succeeded: the status of the writer's file under the name
    // (asked anew where it took the name as a second name, whose removal changed
    // its change time).
    const struct stat& Placed() const { return placed_; }
    // After a Put that succeeded: the full name under which a file of another
    // program's stays that came aside by the step; empty where none did.
    const std::string& AnothersAside() const { return anothersAside_; }
    // After a Put that succeeded: the look at what came under the writer's
    // file's name got no answer, so that the file found may be there still.
    bool AsideUnseen() const { return asideUnseen_; }
    // After a Put that failed: the full name under which the file found stays,
    // where it could not go back under its name: the writer's file's name after
    // an exchange, or its second name after a plain rename; or where it may be,
    // where the disk failed as the step was taken back (KeptByDiskFailure). Empty
    // where it is back, or has no name of the writer's left (FoundAway).
    const std::string& KeptAs() const { return keptAs_; }
    bool KeptByDiskFailure() const { return keptByDiskFailure_; }
    bool FoundAway() const { return foundAway_; }
    // After a Put that failed: what is under the writer's file's name now: the
    // writer's file, nothing, another file (*st its status: the file found, or
    // another program's), or no answer.
    enum class Left { Ours, Nothing, Other, Unknown };
    Left LeftAside(struct stat* st) const {
        *st = left_;
        return leftAside_;
    }

private:
    enum class Under {
        Nothing,
        TheFile,   // the file found
        Ours,      // the writer's file (Holding)
        SomeFile,  // anything else
        Unknown,   // the look got no answer
    };
    // How Put's step went: not taken, the two names exchanged, a plain rename
    // over the file found, or the empty name taken.
    enum class Step { None, Exchanged, Replaced, Placed };
    void Begin(int folder);
    Step Take(const Newcomer& ours);
    bool Stands(const Newcomer& ours);
    Refusal WhyNot(Step step, const Newcomer& ours, int error);
    bool KeepSecondName();
    void DropSecondName();
    // What the name holds now: the writer's file (of status *ours, where given),
    // the file found, anything else, nothing, or no answer (errno set).
    Under Holding(const struct stat* ours) const;
    void Undo(Step step, Under now, const Newcomer& ours);
    void Tried(int result);
    void NameBack(const struct stat& ours);
    void WhereTheFoundStays(Step step, const Newcomer& ours, Under after);
    void SeeWhatIsLeft(const Newcomer& ours);
    std::string target_, name_;
    std::string spare_;  // the file found's second name in folder_, from before a plain rename
    std::string keptAs_, anothersAside_;
    int folder_ = -1, fileFound_ = -1, lock_ = -1;
    bool existed_ = false, folderWritable_ = false, anywhere_ = false;
    bool foundAway_ = false, noSecondName_ = false, diskFailedBack_ = false, keptByDiskFailure_ = false;
    // The looks after the step got no answer (at the name, at what came aside),
    // or found the folder moved.
    bool unseen_ = false, moved_ = false, asideUnseen_ = false;
    struct stat found_ {}, placed_ {}, left_ {};
    Under under_ = Under::SomeFile;
    Left leftAside_ = Left::Ours;
};

class ReplacingFileWriter {
public:
    explicit ReplacingFileWriter(const std::string& path, const std::string& backup = {});
    ~ReplacingFileWriter();
    ReplacingFileWriter(const ReplacingFileWriter&) = delete;
    ReplacingFileWriter& operator=(const ReplacingFileWriter&) = delete;

    // Asked by a save by rename, before the target is given up, where its backup
    // could not take the target's present content: no second name of the file
    // could be made, and a copy failed (a full disk, a file-size limit, an error,
    // a target we may write but not read); the old backup is another user's in a
    // folder that lets only its owner replace it; the backup's name is longer
    // than its folder takes; or the old backup, to be written over in place (its
    // folder takes no new file, as where the target is reached through a link out
    // of such a folder), is held by another save or program. True lets the save
    // go on, the old backup as it was and that content then in no file. Without
    // it, or on false, Commit refuses the save (Refusal::BackupNotMade) and no
    // file changes. Asked only while the file found is under the name: never
    // where the backup was made, where there is no file under the name, or by a
    // save in place.
    void GoOnWithoutBackup(std::function<bool()> ask) { goOnWithoutBackup_ = std::move(ask); }
    // The open stream the content goes to (binary), or null when the target
    // cannot be written: it is write-protected, not a regular file, or no new file
    // can be made beside it and it cannot be written over in place (another save
    // is writing it).
    std::FILE* File() const { return file_; }
    // Puts the whole content under the target's name as above. False on any
    // failure, the target then as it was, or (an in-place write cut part way)
    // holding its backup's content again where that could be put back; false also
    // when the folder cannot be synced after the rename (the new content is in
    // place, but a crash may still lose it).
    bool Commit();
    // Why File() is null or Commit failed, where the save was refused rather
    // than failed (Refusal::None otherwise, a look that got no answer too).
    Refusal Refused() const { return refused_ == Refusal::LookFailed ? Refusal::None : refused_; }
    // Drops the content; the target stays as it was.
    void Abort();
    // After a Commit that failed: where the file found stays, where it could
    // not go back under the target's name (another program acted on the names
    // right at the step), or may stay, where the disk failed as the step was
    // taken back (FoundName::KeptAs). After one that succeeded: where a file of
    // another program's stays that came aside by the step (FoundName::AnothersAside).
    const std::string& KeptAs() const { return found_.KeptAs(); }
    bool KeptByDiskFailure() const { return found_.KeptByDiskFailure(); }
    const std::string& AnothersKeptAs() const { return found_.AnothersAside(); }
    // After a Commit that failed: the file found, replaced by a plain rename, has
    // no name of the writer's left, and its content is in the backup alone.
    bool InBackupAlone() const { return found_.FoundAway() && backedUp_; }
    // After a Commit that succeeded: the status of the file it left under the
    // target's name (the new file, or the target written over in place), its
    // device, inode, size and times as the Commit left them; false otherwise. Lets
    // a caller tell later whether the name still holds what it wrote, unchanged.
    bool Written(struct stat* st) const;

private:
    NameIn BackupNamed() const;  // the backup's name in backupFolder_
    bool MayReplace();
    bool OpenBackupFolder();
    void MakeNewFile();
    bool TakeTarget();
    void OpenInPlace(bool noNewFile);
    bool CommitByRename();
    int LockFound(bool* readable);
    bool NameHoldsFoundOrNothing();
    bool BackUp(int locked, bool readable);
    bool GoneWhileCarried();
    bool GoOnAfter(savesteps::Backup kept, bool inPlace);
    bool PutNewFile();
    bool CommitInPlace();
    bool CommitAsNewFile();

    bool anothersLink_ = false;  // the name leads through another user's link (RealPath)
    FoundName found_;            // the target, its folder, and the file found under it
    std::string backup_;
    int backupFolder_ = -1;      // the backup's folder, open (O_PATH) for every step on its names
    bool backupBeside_ = false;  // the backup's folder is the target's
    bool tookNewFile_ = false;   // the target's folder took the new file when the save began
    Aside aside_;  // the new file, made beside the target
    std::FILE* file_ = nullptr;
    int fd_ = -1;        // the stream's descriptor, owned by the stream
    int targetFd_ = -1;  // the target, open for writing over in place
    Refusal refused_ = Refusal::None;
    bool backedUp_ = false;
    std::function<bool()> goOnWithoutBackup_;
    std::optional<struct stat> written_;
};

// A file the user protected from writing, which no writer replaces: we may not
// write it, or it carries no write bit at all (the read-only mark of other
// systems), which holds for the superuser too. file: the file itself, open or held
// (FoundName::FileFound), never looked up by name again; st: its status. Where its
// access gets no answer, *unjudged (where given) is set and the file is not taken
// for protected; without unjudged it is.
bool WriteProtected(int file, const struct stat& st, bool* unjudged = nullptr);

// Gives the file `to`, new, made to replace a file of status st, that file's owner
// and group, as far as we may (the superuser both, anyone else a group they
// belong to): true when it has both now. Made first, while the file is empty and
// the user's alone.
bool KeepOwnerAndGroup(int to, const struct stat& st);

// Gives the file `to`, new, made to replace the file `from` (open or held, so
// that whatever another program puts under its name meanwhile lends nothing;
// status st), what that file had beyond its bytes and its owner and group: its
// permission bits, and its extended attributes (the user's, and exactly its
// access list: none where it had none). Where `to` has another owner or group
// than the old file, the bits and list meant for the old group give the new one
// only what they gave others, and no set-user or set-group bit stays. Given
// once the content is whole. What the file system refuses to give (it keeps no
// such bits or attributes, or lets no one change them) is left out, the file
// then narrower than the old one, never wider, and *narrowed (when given) says
// so; so is what it takes without giving it, which a look at the file
// afterwards tells. False where the file would let in others than the old one
// did, *why (when given) telling why: Refusal::NotNarrowed where that look
// finds it letting in someone whom the old one kept out (a change that was to
// keep them out taken and not made), Refusal::LookFailed where a look at either
// file's bits or attributes got no answer, Refusal::None where the disk failed
// a change.
bool CarryOverAttributes(int from, const struct stat& st, int to, bool* narrowed = nullptr,
                         Refusal* why = nullptr);

// True for an error by which a file system refuses to give a file a mode or an
// attribute (it keeps none, or lets no one change them), as against a failing
// disk.
bool RefusedByFileSystem(int error);

// True when the open file fd starts as a file cut while it was written over in
// place: with the mark such a write begins with, or a mix of it and usualStart,
// the first bytes every whole file of its kind starts with. *backup (when given):
// the full name of the backup that the cut write named as holding the file's last
// whole content, empty where it named none.
bool CutWhileWrittenInPlace(int fd, std::string_view usualStart, std::string* backup = nullptr);

// A descriptor closed when its owner goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor over: it is no longer closed here.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// The name of the file that path stands for, symbolic links followed, also a
// link to a file not made yet (the name that file would take), or one whose full
// name is longer than the system takes (named through the last link's folder);
// path itself where it cannot be resolved (a file not made yet, a folder missing,
// links that the system does not follow: round in a circle or more than it
// follows). Never the name of a link met on the way, but one the system's rule
// against links planted by others keeps from being followed, whatever the system
// is set to: a link in a folder with the sticky bit that everyone may write (/tmp)
// that is neither the user's nor the folder owner's. Its own name is given then,
// and *anothersLink (where given) set, so that nothing is written through it.
std::string RealPath(const std::string& path, bool* anothersLink = nullptr);

// The file under a name, kept aside while a step that may fail replaces it, so
// that the name can get it back: a second name of the file where the file system
// makes hard links, else a synced copy (with the file's bits and attributes once
// it is whole), beside it under a free temporary name (Aside). The file's folder
// and the kept file are held from the start, and every later step is taken
// through them, each side of it looked at: whatever another program puts under
// either name meanwhile is never removed, nor put under the file's name, but in
// the moment right after a look (a file another user renames over the kept name
// in the moment it is removed).
class KeptBeside {
public:
    // path: the file's own name, as RealPath gives it. Keeps the file found under
    // it, where there is one.
    explicit KeptBeside(const std::string& path);
    ~KeptBeside();  // what is kept stays (Drop removes it)
    KeptBeside(const KeptBeside&) = delete;
    KeptBeside& operator=(const KeptBeside&) = delete;

    // A file was under the name and could not be kept (or the name's folder could
    // not be opened).
    bool Failed() const { return failed_; }
    // The kept file's full name, its folder under the name it was made with;
    // empty where nothing is kept.
    std::string Name() const;
    // Gives the name back the file it held when this was made, in place of the
    // file of status *over, only while the name leads to that file, by the
    // writers' own step (FoundName::Put): what came aside by it goes where it is
    // that file, and stays where it is another program's (AnothersKeptAs).
    // Where no file was found, the file *over is removed from the name, only
    // while the name leads to it (RemoveOwn). over null: the name is empty now,
    // and the kept file takes it only while it stays empty. True once the name
    // holds what it held, synced; nothing is kept then. False leaves the kept
    // file where Name() says, which names it only while its name leads to it.
    bool PutBack(const struct stat* over);
    // After a PutBack that succeeded: the full name under which a file of
    // another program's stays that came aside by the step; empty otherwise.
    const std::string& AnothersKeptAs() const { return anothers_; }
    // Removes the kept file.
    void Drop();

private:
    bool Back(const struct stat* over);
    std::string path_, name_;  // the file's full name, and its name in folder_
    std::string anothers_;     // where another program's file that the put brought aside stays
    int folder_ = -1;          // the file's folder, open (O_PATH)
    Aside aside_;              // the kept file's name beside the file's
    int keptFile_ = -1;        // the kept file, held
    struct stat keptSt_ {};
    bool kept_ = false, failed_ = false;
};

// The last part of a path: its name in its folder.
std::string LastPart(const std::string& path);

// How an attempt to read a file ended.
enum class FileReadStatus {
    Ok,
    Missing,  // no such file, or a folder on its path is missing
    Refused,  // not a regular file, larger than allowed, unreadable, or a read error
};

// Every file the program reads is opened through here: without waiting (a pipe
// with no writer or a device never blocks the open), and only when it is a
// regular file. The descriptor (in blocking mode again, close-on-exec), or -1
// with errno set (EINVAL for anything that is not a regular file). access:
// O_RDONLY, or O_WRONLY for a file to be written over.
int OpenRegularFileDescriptor(const std::string& path, int access = O_RDONLY);

// A regular file opened for reading in binary mode; null for anything else.
std::FILE* OpenRegularFile(const std::string& path);

// A stream closed when its owner goes.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// The whole content of a regular file of at most limit bytes.
FileReadStatus ReadRegularFile(const std::string& path, std::string& out,
                               std::size_t limit = static_cast<std::size_t>(-1));

// The whole content of a regular file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& out);

}  // namespace kv
