#include "platform/fileops.h"
#include "platform/safefile.h"
#include "platform/savesteps.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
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
constexpr std::uint16_t kGroupObj = 0x04, kOther = 0x20;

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

// The value of the extended attribute name of the file at path; false where it has
// none or it cannot be read.
bool AttributeOf(const std::string& path, const char* name, std::vector<char>& value) {
    for (;;) {
        const ssize_t size = ::getxattr(path.c_str(), name, nullptr, 0);
        if (size < 0) return false;
        value.resize(std::size_t(size));
        const ssize_t got = ::getxattr(path.c_str(), name, value.data(), value.size());
        if (got >= 0) {
            value.resize(std::size_t(got));
            return true;
        }
        if (errno != ERANGE) return false;
    }
}

}  // namespace

namespace savesteps {

int AccessListOf(int fd, std::vector<char>* list) {
    if (AttributeOf(ItselfPath(fd), kAccessList, *list)) return 1;
    list->clear();
    return errno == ENODATA || errno == ENOTSUP || errno == ENOSYS ? 0 : -1;
}

mode_t OwnGroupBits(const std::vector<char>& list, mode_t mode) {
    const std::optional<std::size_t> group = EntryOf(list, kGroupObj);
    if (!group) return mode & S_IRWXG;
    return mode & S_IRWXG & (mode_t(static_cast<unsigned char>(list[*group + 2]) & 07) << 3);
}

}  // namespace savesteps

bool CarryOverAttributes(int file, const struct stat& st, int to, bool* narrowed) {
    // Read through the file itself: a held file (O_PATH) has no attributes of
    // its own to read by descriptor.
    const std::string from = savesteps::ItselfPath(file);
    // A step that the file system refuses leaves the file narrower than the old
    // one (it was made the user's alone), and the rest goes on; one that the disk
    // fails fails the whole.
    bool refused = false;
    const auto given = [&refused](int result) {
        if (result == 0) return true;
        if (!RefusedByFileSystem(errno)) return false;
        refused = true;
        return true;
    };
    // The bits and the access list were given to the old file's owner and group:
    // where the new file has another, that one gets no more than the old file
    // gave everyone, and a set-user or set-group bit goes.
    struct stat now;
    if (::fstat(to, &now) != 0) return false;
    const bool sameGroup = now.st_gid == st.st_gid;
    mode_t mode = st.st_mode & 07777;
    if (now.st_uid != st.st_uid) mode &= ~mode_t(S_ISUID);
    if (!sameGroup) mode = GroupGetsOthers(mode);

    // The access list first: exactly the old file's, and none where it had none (a
    // folder's default list gives a new file entries of its own). The group bits
    // are its mask, which it keeps as the old file had it; where it could not be
    // given or taken away, they stay closed, so that the entries it names let no
    // one in.
    std::vector<char> value;
    if (AttributeOf(from, kAccessList, value)) {
        if (!sameGroup) GroupAsOthers(value);
        if (!given(fo::SetAttribute(to, kAccessList, value.data(), value.size()))) return false;
        mode = (mode & ~mode_t(S_IRWXG)) | (st.st_mode & S_IRWXG);
    } else if (::fgetxattr(to, kAccessList, nullptr, 0) >= 0) {
        if (!given(fo::RemoveAttribute(to, kAccessList))) return false;
    }
    if (refused) mode &= ~mode_t(S_IRWXG);
    if (::fstat(to, &now) != 0) return false;
    if (mode != (now.st_mode & 07777) && !given(fo::ChangeMode(to, mode))) return false;

    // What the user set; labels and capabilities are the system's to give.
    std::vector<char> names(1024);
    ssize_t listed;
    while ((listed = ::listxattr(from.c_str(), names.data(), names.size())) < 0 && errno == ERANGE) {
        const ssize_t needed = ::listxattr(from.c_str(), nullptr, 0);
        if (needed <= 0) break;
        names.resize(std::size_t(needed));
    }
    for (const char* name = names.data(); listed > 0 && name < names.data() + listed; name += std::strlen(name) + 1) {
        if (std::string_view(name).substr(0, 5) != "user." || !AttributeOf(from, name, value)) continue;
        if (!given(fo::SetAttribute(to, name, value.data(), value.size()))) return false;
    }
    if (narrowed) *narrowed = refused;
    return true;
}

}  // namespace kv
