// The file a paste replaces, kept beside its name until the paste is read
// (KeptBeside).
#include "platform/fileops.h"
#include "platform/safefile.h"
#include "platform/savesteps.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace kv {

namespace fo = fileops;
using namespace savesteps;

KeptBeside::KeptBeside(const std::string& path) : path_(path), name_(LastPart(path)) {
    folder_ = fo::OpenFolder(FolderOf(path_).c_str());
    if (folder_ < 0) {
        failed_ = true;
        return;
    }
    // The file found is the one kept, whatever takes its name meanwhile.
    const Descriptor found(fo::HoldAt(folder_, name_.c_str()));
    struct stat st;
    if (found.get() < 0 || fo::LookHeld(found.get(), &st) != 0) {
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
        keptFile_ = fo::HoldAt(folder_, aside_.Name().c_str());
        kept_ = keptFile_ >= 0 && fo::LookHeld(keptFile_, &keptSt_) == 0 && SameFile(keptSt_, aside_.File()) &&
                SyncHeldFolder(folder_);
    }
    if (!kept_) {
        failed_ = true;
        aside_.Drop();
        if (keptFile_ >= 0) fo::Close(keptFile_);
        keptFile_ = -1;
    }
}

KeptBeside::~KeptBeside() {
    // What is kept stays where neither Drop nor PutBack took it.
    if (kept_) aside_.Release();
    for (const int fd : {keptFile_, folder_})
        if (fd >= 0) fo::Close(fd);
}

std::string KeptBeside::Name() const { return kept_ ? aside_.Path() : std::string(); }

bool KeptBeside::PutBack(const struct stat* over) {
    anothers_.clear();
    if (folder_ < 0) return false;
    if (!kept_ && !over) return true;  // no file then, none now
    if (!(kept_ ? Back(over) : RemoveOwn(folder_, name_, {over}))) {
        // A step taken back that failed may have left another file under the
        // kept name: it is told only while it leads to the kept file.
        if (kept_ && Sees(folder_, aside_.Name(), {&keptSt_}) == Seen::No) {
            kept_ = false;
            aside_.Release();
        }
        return false;
    }
    kept_ = false;
    aside_.Release();
    (void)SyncHeldFolder(folder_);
    return true;
}

// The kept file takes the name as every writer's file takes its name, in the
// folder held wherever it is now: in place of the file *over, or only while the
// name stays empty.
bool KeptBeside::Back(const struct stat* over) {
    FoundName at(folder_, path_);
    const bool asLeft = over ? at.Existed() && SameFile(at.Found(), *over) : at.Folder() >= 0 && !at.Existed();
    Refusal why = Refusal::None;
    if (!asLeft || !at.Put({folder_, aside_.Name(), aside_.Path(), keptSt_, -1}, &why, !over)) return false;
    anothers_ = at.AnothersAside();
    return true;
}

void KeptBeside::Drop() {
    // Only the kept file goes: another program may have put another in its
    // place.
    aside_.Drop();
    kept_ = false;
}

}  // namespace kv
