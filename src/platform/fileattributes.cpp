#include "platform/fileops.h"
#include "platform/safefile.h"
#include "platform/savesteps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace kv {

namespace fo = fileops;

namespace savesteps {

mode_t GroupGetsOthers(mode_t mode) {
    return (mode & ~mode_t(S_ISGID | S_IRWXG)) | ((mode & S_IRWXO) << 3);
}

}  // namespace savesteps

using savesteps::GroupGetsOthers;
using savesteps::kAccessList;

bool KeepOwnerAndGroup(int to, const struct stat& st) {
    struct stat now;
    if (::fstat(to, &now) != 0) return false;
    const bool owner = now.st_uid == st.st_uid, group = now.st_gid == st.st_gid;
    if (owner && group) return true;
    // The superuser may give both; anyone else at most a group they belong to.
    if (fo::ChangeOwner(to, owner ? uid_t(-1) : st.st_uid, group ? gid_t(-1) : st.st_gid) == 0) return true;
    if (!owner && !group) (void)fo::ChangeOwner(to, uid_t(-1), st.st_gid);
    return false;
}

namespace {

// An access list as the system stores it: a 4-byte header, then entries of a
// 2-byte tag, 2-byte permissions and a 4-byte id, little-endian.
constexpr std::uint16_t kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;

// Where the list's entry of tag starts.
std::optional<std::size_t> EntryOf(const std::vector<char>& acl, std::uint16_t tag) {
    for (std::size_t at = 4; at + 8 <= acl.size(); at += 8)
        if ((static_cast<unsigned char>(acl[at]) | static_cast<unsigned char>(acl[at + 1]) << 8) == tag) return at;
    return std::nullopt;
}

// The list with its owning group's entry given the permissions it gives others.
void GroupAsOthers(std::vector<char>& acl) {
    const std::optional<std::size_t> group = EntryOf(acl, kGroupObj), other = EntryOf(acl, kOther);
    if (group && other) {
        acl[*group + 2] = acl[*other + 2];
        acl[*group + 3] = acl[*other + 3];
    }
}

}  // namespace

bool RefusedByFileSystem(int error) {
    return error == EPERM || error == EACCES || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS ||
           error == EINVAL;
}

namespace {

// The value of the extended attribute name of the file open or held as fd: 1
// with it in value, 0 where it has none (or its file system keeps none), -1
// where it could not be read (no answer).
int AttributeOf(int fd, const char* name, std::vector<char>& value) {
    if (fo::ReadAttribute(fd, name, &value) == 0) return 1;
    value.clear();
    return errno == ENODATA || errno == ENOTSUP || errno == ENOSYS ? 0 : -1;
}

}  // namespace

namespace savesteps {

int AccessListOf(int fd, std::vector<char>* list) { return AttributeOf(fd, kAccessList, *list); }

mode_t OwnGroupBits(const std::vector<char>& list, mode_t mode) {
    const std::optional<std::size_t> group = EntryOf(list, kGroupObj);
    if (!group) return mode & S_IRWXG;
    return mode & S_IRWXG & (mode_t(static_cast<unsigned char>(list[*group + 2]) & 07) << 3);
}

}  // namespace savesteps

namespace {

// Whether two access lists name the same entries with the same permissions, the
// mask's aside (a file's group bits, which a change of its bits sets).
bool SameEntries(const std::vector<char>& a, const std::vector<char>& b) {
    if (a.size() != b.size() || a.size() < 4 || std::memcmp(a.data(), b.data(), 4) != 0) return false;
    for (std::size_t at = 4; at + 8 <= a.size(); at += 8) {
        const bool mask = (static_cast<unsigned char>(a[at]) | static_cast<unsigned char>(a[at + 1]) << 8) == kMask;
        if (std::memcmp(a.data() + at, b.data() + at, 2) != 0 ||
            std::memcmp(a.data() + at + 4, b.data() + at + 4, 4) != 0 ||
            (!mask && std::memcmp(a.data() + at + 2, b.data() + at + 2, 2) != 0))
            return false;
    }
    return true;
}

// Whether a file of bits `mode` and access list `list` (null: none) lets in no
// one whom bits `meant` and the list `meantList` (null: none) keep out. With a
// list, its group bits are the list's mask, which holds the entry of its own
// group and every entry naming a user or group: closed, they let in no one but
// its owner and others.
bool LetsInNoMore(mode_t mode, const std::vector<char>* list, mode_t meant, const std::vector<char>* meantList) {
    if ((mode & 0707 & ~meant) != 0) return false;
    const mode_t group = mode & S_IRWXG;
    if (group == 0) return true;
    if (!list) return (group & ~(meantList ? savesteps::OwnGroupBits(*meantList, meant) : meant & S_IRWXG)) == 0;
    return meantList && SameEntries(*list, *meantList) && (group & ~meant) == 0;
}

// What the new file was given of the old one's, for the look at it afterwards.
struct Given {
    mode_t mode = 0;          // the bits it was to have
    std::vector<char> list;   // the old file's access list, as it was given
    bool listGiven = false;   // the list was given, and the file system took it
    bool refused = false;     // the file system refused a step: the file is narrower

    // A step that the file system refuses leaves the file narrower than the old
    // one (it was made the user's alone), and the rest goes on; one that the disk
    // fails fails the whole.
    bool Took(int result) {
        if (result == 0) return true;
        if (!RefusedByFileSystem(errno)) return false;
        refused = true;
        return true;
    }
};

// A look that gets no answer fails the whole as well, told as such.
bool NoAnswer(Refusal& failed) {
    failed = Refusal::LookFailed;
    return false;
}

// Gives the new file `to` the access list, the bits and the attributes of the
// user that the old file (open or held as file, status st) has, as far as its
// file system takes them, noting in given what was meant and what was refused.
// False where the disk failed a step, or a look got no answer (failed).
bool GiveAttributes(int file, const struct stat& st, int to, Given& given, Refusal& failed) {
    // The bits and the access list were given to the old file's owner and group:
    // where the new file has another, that one gets no more than the old file
    // gave everyone, and a set-user or set-group bit goes.
    struct stat now;
    if (fo::LookHeld(to, &now) != 0) return NoAnswer(failed);
    const bool sameGroup = now.st_gid == st.st_gid;
    mode_t mode = st.st_mode & 07777;
    if (now.st_uid != st.st_uid) mode &= ~mode_t(S_ISUID);
    if (!sameGroup) mode = GroupGetsOthers(mode);

    // The access list first: exactly the old file's, and none where it had none (a
    // folder's default list gives a new file entries of its own). The group bits
    // are its mask, which it keeps as the old file had it; where it could not be
    // given or taken away, they stay closed, so that the entries it names let no
    // one in. Read through the file itself (held: its name may be another's
    // now); a list that gets no answer is never taken for none, which would let
    // in whom it keeps out.
    std::vector<char>& list = given.list;
    std::vector<char> value;
    const int had = AttributeOf(file, kAccessList, list);
    if (had < 0) return NoAnswer(failed);
    if (had > 0) {
        if (!sameGroup) GroupAsOthers(list);
        if (!given.Took(fo::SetAttribute(to, kAccessList, list.data(), list.size()))) return false;
        mode = (mode & ~mode_t(S_IRWXG)) | (st.st_mode & S_IRWXG);
    } else {
        const int inherited = AttributeOf(to, kAccessList, value);
        if (inherited < 0) return NoAnswer(failed);
        if (inherited > 0 && !given.Took(fo::RemoveAttribute(to, kAccessList))) return false;
    }
    given.listGiven = had > 0 && !given.refused;
    if (given.refused) mode &= ~mode_t(S_IRWXG);
    given.mode = mode;
    if (fo::LookHeld(to, &now) != 0) return NoAnswer(failed);
    if (mode != (now.st_mode & 07777) && !given.Took(fo::ChangeMode(to, mode))) return false;

    // What the user set; labels and capabilities are the system's to give. One
    // we may not read (a file we may write but not read) is left out.
    std::vector<std::string> names;
    if (fo::AttributeNames(file, &names) != 0 && errno != ENOTSUP && errno != ENOSYS) return NoAnswer(failed);
    for (const std::string& name : names) {
        if (name.compare(0, 5, "user.") != 0) continue;
        if (fo::ReadAttribute(file, name.c_str(), &value) != 0) {
            if (errno == ENODATA || errno == EACCES || errno == EPERM) continue;
            return NoAnswer(failed);
        }
        if (!given.Took(fo::SetAttribute(to, name.c_str(), value.data(), value.size()))) return false;
    }
    return true;
}

// A file system may take a change of bits or of the list without making it
// (bindfs's chmod-ignore, some network ones): what the file `to` lets in once
// given is looked at. Where it is less than meant, the file is narrower
// (*narrowed, where given); where more, a change that was to keep someone out
// was not made, and the file may not stand (false, failed NotNarrowed; or
// LookFailed where the look got no answer).
bool StandsAsGiven(int to, const Given& given, bool* narrowed, Refusal& failed) {
    struct stat after;
    if (fo::LookHeld(to, &after) != 0) return NoAnswer(failed);
    std::vector<char> value;
    const int has = AttributeOf(to, kAccessList, value);
    if (has < 0) return NoAnswer(failed);
    const std::vector<char>* kept = has > 0 ? &value : nullptr;
    const std::vector<char>* meant = given.listGiven ? &given.list : nullptr;
    if (!LetsInNoMore(after.st_mode, kept, given.mode, meant)) {
        failed = Refusal::NotNarrowed;
        return false;
    }
    const bool exactly = (after.st_mode & 0777) == (given.mode & 0777) && (kept != nullptr) == (meant != nullptr) &&
                         (!kept || SameEntries(*kept, *meant));
    if (narrowed) *narrowed = given.refused || !exactly;
    return true;
}

}  // namespace

bool CarryOverAttributes(int file, const struct stat& st, int to, bool* narrowed, Refusal* why) {
    if (narrowed) *narrowed = false;
    Refusal unused;
    Refusal& failed = why ? *why : unused;
    failed = Refusal::None;
    Given given;
    return GiveAttributes(file, st, to, given, failed) && StandsAsGiven(to, given, narrowed, failed);
}

}  // namespace kv
