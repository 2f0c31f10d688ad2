#pragma once
// Where an export filter writes its file: a file of the name the user gave, not
// made yet, in a new folder beside the output. A filter that will not write over
// a file works as well as one that does; the name it may write into its output
// is the user's; and while it writes, nobody but the user can reach its file, so
// a private output's new content stays private. That file takes the output's
// name only once the filter has succeeded, through the writers' own step
// (FoundName::Put): it replaces only the output found when the export began, or
// takes the output's name only while it is empty. On every way out the folder is
// emptied of what the filter or the export made (on a share, in the folder of
// its own inside, below), so the output never holds a filter's broken or
// partial result, and removed once that leaves it empty. It
// stays, holding them, where it spares the output found (known by its device,
// number and kind: it goes only once the filter's file has taken its name), a
// file another program put under the export's names, or what a look got no
// answer about; KeptAs and AnothersKeptAs name where.
//
// Where others may rename what the output's folder holds (a group's shared
// folder without the sticky bit), the folder's name may come to lead anywhere:
// to a folder of the user's own through a link, or to another user's folder. So
// the folder is held from its making, and everything in it is done through what
// is held, never by a path: its file is taken from it, and what the filter left
// is removed from it. Whatever another user puts under its name is left as it
// is. A file system that finds every name by its path anew at each step (bindfs,
// sshfs, SMB) gives no such hold: what is held there leads wherever its name
// leads by then, through another user's link too. So there only the folder of
// this export's own inside is emptied and taken, whose random name no folder of
// the user's has, and the filter's writes through a name swapped so fail.
//
// The filter is told the folder's plain name (the output's folder's own name,
// without links, and the folder's) where no other user may rename or remove it
// nor any folder on the way to it: each of them is the user's or the
// superuser's and lets no one else write in it (its group may, where that group
// is the user's own: no other member, nobody else's primary group, and no
// access list widens its bits), or has the sticky bit; and each lies on a file
// system whose owners and bits bind everyone: a local one, or one in user space
// over a disk (exFAT, NTFS), never a network share nor one in user space over
// another folder or machine, which may show every folder as the user's alone
// while others rename there (one mounted for the user, an export that squashes
// every user into one). A filter in a sandbox with process numbers and a /proc
// of its own reaches that name wherever the sandbox shows the user's files.
// Elsewhere the name leads through a descriptor number of this process
// (/proc/<pid>/fd/<n>/...), which leads into the folder whatever its name holds
// by then, and which the filter and every program it starts reach for as long
// as the export waits for it (a sandboxed filter does not: the export is
// refused then, the output as it was). Once the wait is over the number holds a
// nameless file, no folder, for good: a program the filter started that writes
// that name later, after the export, fails, whatever folders the program holds
// by then. The plain name leads nowhere either once the folder is gone, unless
// such a program makes the folders again (mkdir -p), which then stay beside the
// output. Either name goes on through a folder of one export's own inside (a
// random name), which no later export's folder holds, so an earlier export's
// late writer meets nothing there (one that makes the folders on its way and
// meets a later export's folder writes into it, which is removed with all in it
// (on a share, or in user space over another folder, only that export's own
// inner folder is, and what the late writer made beside it stays), and never
// under its file's name).

#include "platform/safefile.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace kv {

// How the filter's file took the output's name.
enum class FilterTake {
    Done,
    NoFile,      // the filter made no file under its name
    NotAFile,    // it left something else there: a symbolic link, no regular file, or a second name of another file
    Unreadable,  // its file could not be opened
    NameTaken,   // another file took the output's name meanwhile (another export to it, say): that file stays
    Busy,        // another save is writing the output (its lock, or the one on its new file under the name)
    InUse,       // another program holds a lock on the output
    Failed,      // its file could not be given its bits or synced, or could not take the output's place (what
                 // another program put under the output's name meanwhile stays), or the folder could not be synced
};

class FilterFolder {
public:
    // output: the output's name (local). Made() is false when the output may not
    // be replaced (not a regular file, write-protected, a link that leads round
    // in a circle, another user's link: AnothersLink) or no folder can be made
    // beside it (for a new output: nor a file in that folder).
    explicit FilterFolder(const std::string& output);
    ~FilterFolder();
    FilterFolder(const FilterFolder&) = delete;
    FilterFolder& operator=(const FilterFolder&) = delete;

    bool Made() const { return own_ >= 0 && (plain_ || told_ >= 0); }
    // The name the filter is told (local): a file of the output's own name (the
    // last part of the name given, from whose extension a filter may choose its
    // format, also where that is a link to a file named otherwise).
    std::string Path() const;
    // Whether that name is the folder's plain name, not one through /proc.
    bool Plain() const { return plain_; }
    // Whether the output's name leads through another user's link that the
    // system would not follow (RealPath): nothing is made then.
    bool AnothersLink() const { return anothersLink_; }


    // Once the filter ended with success: its file, synced (a filter need not
    // sync), takes the output's name with what the old output had beyond its
    // bytes (its owner and group where they can be given, its extended
    // attributes) and the bits the filter gave it where they let in no one whom
    // the old output's bits, or for a new output a new file's bits there, keep
    // out; otherwise the two's common part, the narrower. Only a regular file of
    // one name is taken: a symbolic link, or a second name of another file, would
    // hand that file the output's name and bits. The folder is removed then. On
    // any other answer than Done the output (or what another program put under
    // its name) stays as it was, unless only the sync of its folder failed.
    FilterTake Take();
    // After a Take that failed: where the output found stays, or may, the disk
    // having failed (KeptByDiskFailure), where it is not back under its name, as
    // the put told it (FoundName::KeptAs): in the filter's folder, which stays
    // then, or under a second name beside the output.
    const std::string& KeptAs() const { return kept_; }
    bool KeptByDiskFailure() const { return keptByDiskFailure_; }
    // After a Take that succeeded: where a file of another program's stays that
    // came into the filter's folder by the put (one put under the output's name
    // right as the two names were exchanged); empty where none did.
    const std::string& AnothersKeptAs() const { return anothers_; }
    // The folder emptied of what the export made and removed, where its name
    // still names it and it spares nothing; the output as it was. The name the
    // filter was told leads nowhere from the first of Take and Drop on.
    void Drop();

private:
    enum class Whose { Ours, Anothers, Failed };

    bool MakeFolder();
    Whose Judge();
    bool MakeOwnFolder();
    bool NewFileIn(int fd, mode_t mode, bool nameless, struct stat* st) const;
    void Untell();
    FilterTake GiveBits(int fd, const struct stat& st);
    std::string Told() const;
    FilterTake Ready(int* fd, struct stat* st);
    FilterTake PutInPlace(Descriptor fd, const struct stat& st);
    void Empty(const struct stat& st);
    std::string FiltersName() const;

    std::string name_;        // the output's own file name, and the filter's file's
    std::string folderName_;  // the folder's name in the output's folder
    std::string ownName_;     // the folder of this export's own in it, through which the filter's name leads
    std::string kept_;        // where the output found stays, where it could not go back
    std::string anothers_;    // where another program's file that the put brought aside stays
    std::string plainName_;   // the output's folder's plain name, where the filter is told it
    std::vector<struct stat> theirs_;  // what another program put under the export's names: it stays
    int held_ = -1;           // the folder, held (O_PATH)
    int own_ = -1;            // the folder of this export's own, held
    int told_ = -1;           // the number the filter's name leads through
    uid_t owner_ = 0;         // whose the file system shows the user's folders there to be
    bool keep_ = false;       // what is in the folder stays
    bool keptByDiskFailure_ = false;  // kept_ is where the output found may be, the disk having failed
    bool plain_ = false;      // the filter is told plainName_
    bool anothersLink_ = false;  // the output's name leads through another user's link
    bool onShare_ = false;       // the folder lies on a share, or a file system in user space over a folder
    bool replaced_ = false;   // the filter's file took the output's name: the output found may go
    struct stat made_ {};     // the folder, as it was made
    struct stat filters_ {};  // the filter's file, as Take found it
    bool filtersKnown_ = false;
    std::unique_ptr<FoundName> found_;  // the output's name and the file found there
    mode_t newMode_ = 0;                // a new file's bits there, where there was no output
};

}  // namespace kv
