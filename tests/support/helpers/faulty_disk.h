#pragma once
// A disk that fails where a test says: put between the program's file writers and
// the file system (kv::fileops), it fails the nth operation as a failing device,
// a full disk or a file-size limit would, or lets it be the last one that reaches
// the disk, as when the process ends there. It also plays folders that take no
// new file, file systems without hard links or reservations, and a folder with
// room for only so many files. Used by the fault walks of the file writers.
// And it plays what a file system in user space answers a look: a removed file's
// number shown again, a status from before a change.

#include "platform/fileops.h"
#include "support/helpers/temp_folder.h"

#include <sys/stat.h>

#include <cerrno>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kvtest {

enum class Fault {
    None,
    Eio,     // the device fails
    Enospc,  // the disk is full
    Efbig,   // a file-size limit
    Crash,   // the operation reaches the disk, nothing after it does
};
inline constexpr Fault kFaults[] = {Fault::Eio, Fault::Enospc, Fault::Efbig, Fault::Crash};
const char* FaultName(Fault fault);

class FaultyDisk : public kv::fileops::Interceptor {
public:
    FaultyDisk();  // installed for its lifetime; syncs are counted, not made
    ~FaultyDisk() override;
    FaultyDisk(const FaultyDisk&) = delete;
    FaultyDisk& operator=(const FaultyDisk&) = delete;

    // Folders are named exactly as the program names the paths in them.
    // Nothing can be created, linked, renamed or removed in it, no folder made or
    // removed either (a folder the user may not write); its files can be written.
    void TakesNoNewFile(const std::string& folder);
    // Its file system makes no hard links, in the folders under it either.
    void MakesNoLinks(const std::string& folder);
    // Its file system makes no rename that leaves a name that is taken as it is
    // (RENAME_NOREPLACE): only renames that replace.
    void RenamesOnlyOver(const std::string& folder);
    // Its file system makes no exchange of two names (RENAME_EXCHANGE).
    void MakesNoExchange(const std::string& folder);
    // Whether two names in folder trade their files in one step here: the folder
    // plays none (above), or the real file system under it makes none.
    bool Exchanges(const std::string& folder) const;
    // Whether folder's file system makes hard links here, as Exchanges.
    bool Links(const std::string& folder) const;
    // New files and folders only while it holds fewer than n entries (a table of
    // files that is full at n).
    void TakesEntriesUpTo(const std::string& folder, int n);
    // Room is never reserved (the file system cannot).
    void ReservesNoRoom() { rules_.noReservation = true; }
    // Permission bits are never changed (the file system lets no one).
    void RefusesModes() { rules_.noModes = true; }
    // It, and every folder under it, lies on a file system of the kind given
    // (statfs's type; for one in user space, the mount table's type and source
    // too), as a network share or a file system in user space would, where none
    // can be mounted here (kv::fileops::FileSystemOf).
    void ShowsFileSystem(const std::string& folder, unsigned long type, const std::string& mount = {},
                         const std::string& source = {}) {
        rules_.fileSystems[folder] = {type, mount, source};
    }
    // A change of what ("mode", or an extended attribute's name) of a file in
    // folder is reported done and makes none: a file system that takes it without
    // making it (bindfs's --chmod-ignore, some network ones).
    void IgnoresChanges(const std::string& folder, const std::string& what) { rules_.ignored[folder].insert(what); }
    // It cannot be opened (we may enter and write it, not read it).
    void CannotBeRead(const std::string& folder);
    // Before the nth operation from the next Arm (1-based), action runs: another
    // program at work meanwhile (one action a step; several steps may have one).
    // Its own operations pass through this disk uncounted and unfailed, the
    // folders above playing as they do, or as ForAction set them up.
    void At(int n, std::function<void()> action);
    // The same before the nth look from the next Arm (1-based): another program at
    // work between a step and the look after it.
    void AtLook(int n, std::function<void()> action);
    // The same before the first operation of kind op from now (one action).
    void AtFirst(kv::fileops::Op op, std::function<void()> action);
    // The folders as the action meets them, where another user's program meets
    // them otherwise than ours (one that may make new files where we may not):
    // the calls above made inside setup play for the action alone.
    void ForAction(const std::function<void(FaultyDisk&)>& setup);

    // Plays a file system in user space that shows the numbers the file system
    // under it gives its files (bindfs): a removed file's number goes there to
    // the next thing made in its folder (a file, a link, a pipe, a folder),
    // whatever still holds the removed file. So for what another program (At,
    // AtLook) removes and makes in folder: every look then shows the first thing
    // it made there with the number of the first file removed, and so on. (A
    // file it moved there keeps its number; so do the program's own new files,
    // which it knows by fstat, which no look passes.)
    void GivesNumbersAgain(const std::string& folder);
    // Plays a file system in user space that answers a look at a name in folder,
    // or at a file held under it, with what the last look at that name found, for
    // a while after a change that reached the file otherwise than through that
    // name (another name of it removed, another program at work on the file
    // system under it): until the program's own change through that name (an
    // operation on it but an open, on either side of a rename or link), or a
    // look asked of the file system itself (LookAnew), which finds what is there
    // and is kept in its place. (bindfs keeps such an answer for a second.)
    void AnswersFromCache(const std::string& folder);

    // The nth operation from now (1-based) meets fault; and, where crashAt is
    // later, the process ends after that operation (a failure, then a crash while
    // the program deals with it).
    void Arm(int n, Fault fault, int crashAt = 0);
    // The first op on path from now meets fault; with thenEnd the process ends
    // right after it.
    void ArmOn(kv::fileops::Op op, const std::string& path, Fault fault, bool thenEnd = false);
    // Every operation of kind op fails with error (a file system, or a folder at its
    // limit, that refuses them all: EMLINK or ENOSPC for MakeFolder, say).
    void Refuses(kv::fileops::Op op, int error) { rules_.refused[op] = error; }
    // Looks (Op::Look) are no operations here: they reach the disk uncounted and
    // unlogged, but that the nth look from the next Arm (1-based) gets no answer,
    // failing with error, as a network file system's passing failure would.
    void FailLook(int n, int error = EIO) { FailLooks(n, n, error); }
    // The looks n to last from the next Arm (1-based) get no answer, and those
    // after answer again: a disk that fails for a while.
    void FailLooks(int n, int last, int error = EIO) { lookFailsAt_ = n, lookFailsTo_ = last, lookError_ = error; }
    // The looks since the last Arm, and "Look /path" of each.
    int Looks() const { return looks_; }
    const std::vector<std::string>& LookLog() const { return lookLog_; }
    // Whether the look that FailLook named was met.
    bool LookFailed() const { return lookFailsAt_ > 0 && looks_ >= lookFailsAt_; }
    // Operations that reached the disk (refusals of the folders above excluded).
    int Operations() const { return count_; }
    bool Crashed() const { return crashed_; }
    // The operation that met the fault, and the name it was on.
    std::optional<kv::fileops::Op> FaultedOp() const { return faultedOp_; }
    const std::string& FaultedPath() const { return faultedPath_; }
    // "Write /path"... of every operation since the last Arm.
    const std::vector<std::string>& Log() const { return log_; }

    kv::fileops::Verdict Before(kv::fileops::Op op, const char* path, const char* from) override;
    void After(const char* path, bool anew, struct stat* st) override;
    bool FileSystem(const char* path, kv::fileops::FileSystemKind* kind) override;

private:
    // Runs the action for the nth operation or look, as another program's.
    void Act(const std::map<int, std::function<void()>>& actions, int n);
    std::optional<int> Refusal(kv::fileops::Op op, const std::string& path, const std::string& from) const;
    bool Ignores(kv::fileops::Op op, const std::string& path, const std::string& from) const;

    // What the folders and the file system play.
    struct Rules {
        std::set<std::string> closed, noLinks, plainRenames, noExchange, unreadable;
        std::map<std::string, int> entryLimit;
        std::map<kv::fileops::Op, int> refused;
        std::map<std::string, std::set<std::string>> ignored;  // by folder, the changes IgnoresChanges names
        std::map<std::string, kv::fileops::FileSystemKind> fileSystems;  // by folder, what ShowsFileSystem plays
        bool noReservation = false;
        bool noModes = false;
    };

    kv::fileops::Interceptor* previous_;
    Rules rules_;
    std::optional<Rules> actionRules_;
    std::map<int, std::function<void()>> actions_, lookActions_;
    std::optional<std::pair<kv::fileops::Op, std::function<void()>>> atFirst_;
    bool inAction_ = false;
    int count_ = 0;
    int armedAt_ = 0;
    int crashAt_ = 0;
    std::optional<kv::fileops::Op> armedOp_;
    std::string armedPath_;
    bool endAfterFault_ = false;
    Fault fault_ = Fault::None;
    bool crashed_ = false;
    std::optional<kv::fileops::Op> faultedOp_;
    std::string faultedPath_;
    std::vector<std::string> log_;
    int looks_ = 0, lookFailsAt_ = 0, lookFailsTo_ = 0, lookError_ = EIO;
    std::vector<std::string> lookLog_;

    // A file system in user space (GivesNumbersAgain, AnswersFromCache).
    struct Held {
        std::string folder;
        int fd;
        ino_t number;  // the number looks show
    };
    // What is in the folders that give numbers again, held before an action.
    std::vector<Held> HoldWhatIsThere() const;
    // The numbers of the files the action removed, given to the things it made.
    void GiveNumbers(std::vector<Held> before, const struct timespec& start);
    std::set<std::string> numbersAgain_, cached_;
    std::map<std::string, std::vector<ino_t>> freed_;      // numbers for the next things made, by folder
    std::map<std::pair<dev_t, ino_t>, ino_t> givenAgain_;  // a thing's own number, the one looks show
    std::map<std::string, struct stat> kept_;              // the last look's answer, by name
};

const char* OpName(kv::fileops::Op op);

// Every file and symbolic link under root, by its path: a file's bytes, or
// "-> target" for a link.
std::map<std::string, std::string> Snapshot(const std::string& root);

// True for the name of a temporary file that a writer makes beside its target, of
// a temporary folder made beside it, and of anything in such a folder.
bool IsTemporaryName(const std::string& path);

// ---- The walk of a writer of one file the user names, kept without a backup.
//
// For every layout, each operation of a write in turn fails with each fault or is
// the last that reaches the disk, and each failure is followed by the end of the
// process at each later step; then each look the write takes in turn gets no
// answer. After each, the bytes on the disk are held to the
// promise of such a writer: the file holds its old content or its new content,
// whole; success is reported only with the new content whole under the name (a
// failure may leave the new content in place only where a sync failed, or where
// the look after a plain rename got no answer on a file system without hard
// links); a failure
// is told with the writer's own message; no other file changes; no temporary
// file or folder is left unless the process ended or a removal failed (or the
// look before it got no answer).
//
// Then, in an ordinary folder, another program takes the file from its name at
// each step of a write from its first on its new file (where there is a file)
// and puts a file of its own there,
// one the writer may write: the writer replaces only the file it found, or where
// it found none takes the name only while it is empty, so it fails, told with its
// own message, and that file stays under the name as it was; one that came right
// before the exchange that puts the new file in place of the file found is taken
// aside by it: the write stands, and that file stays under the writer's
// temporary name, which a writer that shows messages names (kAnothersNote);
// only a file put there at a plain rename is replaced (as the file found goes, on
// a file system without that exchange; or, on one without a rename that leaves a
// taken name as it is nor hard links, after the look at the empty name). No
// temporary name is left.

// Where a layout puts its files: the folders a and b under root of their own; path
// is the name the writer is given, in a.
struct WriterScene {
    std::string root, a, b, path;
};

struct WriterLayout {
    std::string name;
    bool writes = true;  // with nothing failing, the write succeeds; else it is refused
    // Makes the files, the old content given.
    std::function<void(const WriterScene&, const std::string& old)> files;
    std::function<void(const WriterScene&, FaultyDisk&)> disk = [](const WriterScene&, FaultyDisk&) {};
    // What the files need of the real file system: where the temporary folder's
    // lacks it, the walk leaves the layout out and says so.
    std::vector<Need> needs = {};
    // Another program puts a file under the name at each step (above).
    bool plants = false;
};

// The layouts every such writer meets: an ordinary folder with the file and
// without it; the file on a file system without the exchange of two names; a
// folder that takes no new file with the file there (refused); the
// file a symbolic link out of such a folder into an ordinary one, and one into
// such a folder (refused); a write-protected file (refused); a folder with room
// for one more entry.
std::vector<WriterLayout> WriterLayouts();

struct WriterWalk {
    std::string name = "f.txt";  // the file's name in folder a
    std::string old;             // its content where it exists before
    // Whether bytes found under the name are the new content, whole; old: what the
    // name held before (nothing where there was no file).
    std::function<bool(const std::string& bytes, const std::optional<std::string>& old)> isNew;
    // The texts a failure may show; at least one is shown. Empty: the writer shows
    // none and tells a failure by its result alone.
    std::vector<std::string> failureTexts;
    // Texts that what follows the write (the file read back) may show whatever the
    // outcome: they neither break a success nor tell a failure alone.
    std::vector<std::string> asideTexts;
    std::vector<WriterLayout> layouts = WriterLayouts();
    // The messages by which it names where a file stays that is not under the
    // name: the file found (keptNote), another program's file (anothersNote); an
    // export's are its own (kExportKeptNote, kExportAnothersNote).
    int keptNote = 1438, anothersNote = 1440;
};

struct WalkResult {
    std::vector<std::string> layouts;  // each with its number of steps when nothing fails
    std::vector<std::string> left;     // the layouts left out here, each with why
    int cases = 0;
    std::vector<std::string> broken;   // the first few cases that broke the promise, and why
    int brokenCount = 0;
    std::string Text() const;          // the broken cases, one a line
    std::string Size() const;          // "n layouts (name: steps, ...), cases", and those left out
};

// Runs the walk: write(path) writes the file the user named path and returns
// whether it reported success. The walk installs the disk and answers the
// message boxes.
WalkResult WalkWriter(const WriterWalk& walk, const std::function<bool(const std::string& path)>& write);

// Renames from to `to` only while nothing is under `to`, as any program may put a
// file under an empty name without replacing one: where the file system has no
// such rename, by a second name and the first removed, else by a look and a
// rename. True where it did.
bool MoveIfFree(const std::string& from, const std::string& to);

// After a write that another program acted on by putting `put` things of its own
// (those theirs tells) under the writer's temporary names in folder: empty where
// each of them is still somewhere there, under no name in names (the file's own),
// and nothing of the writer's temporary names is left but a folder of the
// writer's own that holds such a thing; else what broke.
std::string ThingsPutThereStay(const std::string& folder, std::size_t put, const std::vector<std::string>& names,
                               const std::function<bool(const std::string& path)>& theirs);

// The message by which a writer that failed names the temporary name under which
// the file it found stays, for that name (an export's in its own words); and
// whether a text is such a message, a save's or an export's (or its like where
// the disk failed as the step was taken back).
inline constexpr int kKeptNote = 1438;
inline constexpr int kKeptByDiskFailureNote = 1441;
inline constexpr int kExportKeptNote = 1451;
inline constexpr int kExportKeptByDiskFailureNote = 1453;
std::string KeptNoteFor(const std::string& path, int note = kKeptNote);
bool IsKeptNote(const std::string& text);
// The message by which a writer that succeeded names the temporary name under
// which a file another program put there stays, for that name.
inline constexpr int kAnothersNote = 1440;
inline constexpr int kExportAnothersNote = 1452;
std::string AnothersNoteFor(const std::string& path, int note = kAnothersNote);

// The names under root of the file of status st (symbolic links not followed),
// found by its number: through FUSE a file's count of names may still include
// one just removed, or miss one just made.
std::set<std::string> NamesOf(const std::string& root, const struct stat& st);

// The bytes of a file named path or reached through it, or nothing.
std::optional<std::string> ContentOf(const std::string& path);

}  // namespace kvtest
