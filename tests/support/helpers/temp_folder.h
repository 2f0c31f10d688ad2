#pragma once
// A test's own folder under the temporary folder the environment names (TMPDIR,
// else /tmp), removed with everything in it when it goes: folders a test closed
// (no read or search permission) are opened again first, so their files go too.
//
// A process started while a folder lives (a death test's child, which never
// reaches its own destructors, or a test program run again as a child) makes its
// folders inside that one, so the parent's removal also takes whatever the child
// left. The folder is named to children in the environment (KVTEST_TEMP_FOLDER,
// with the process that made it).

#include "support/helpers/scoped_env.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace kvtest {

class TempFolder {
public:
    // A new folder named stem-XXXXXX; throws (std::system_error, which fails the
    // test) when none can be made.
    explicit TempFolder(const std::string& stem = "kvtest");
    // The same, made in the folder in (which must be there) instead: for a test
    // that needs a place the temporary folder is not (one other users can reach).
    TempFolder(const std::string& stem, const std::filesystem::path& in);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // The path of name inside the folder.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
    std::optional<ScopedEnv> named_;  // the folder named to children while it lives
};

// A file of no name in the temporary folder, gone when closed or when the process
// ends; null when none can be made. (std::tmpfile makes its files in /tmp
// whatever TMPDIR says.)
std::FILE* TempFile();

// The bytes that files of an ordinary user may still take on the file system of
// path (a folder there), for a test that writes large files to skip where they
// do not fit; the largest value where the system does not tell.
std::uint64_t FreeBytes(const std::filesystem::path& path);

// Removes path and everything in it, giving this user's folders back the
// permissions that removing their entries needs; symbolic links are removed,
// never followed. Each folder is opened (never through a link) and emptied
// relative to what is open, after it is closed to other users, so that nobody
// else can turn a name it holds into a link meanwhile; nothing another user owns
// has its mode changed. A failure fails the test, or, given ec, is told there.
void RemoveAll(const std::filesystem::path& path);
void RemoveAll(const std::filesystem::path& path, std::error_code& ec);
// For a test of the removal's guard against a folder swapped for something else
// (a link) once it was seen to be a folder: called with the open folder and the
// name, after that look and before the folder is opened; none where empty.
void SetBeforeFolderOpens(std::function<void(int parent, const char* name)> hook);
// The same for everything in the open folder fd, which stays.
void RemoveInside(int fd, std::error_code& ec);
// The names in the open folder fd, but "." and "..".
std::vector<std::string> EntryNames(int fd, std::error_code& ec);
// Removes the empty folder name in the open folder parent only while that name
// still names the folder held open as folder: where other users may rename in
// place, it may have been given to another meanwhile. True where it was
// removed; ec tells why the removal failed where the name still named it.
bool RemoveFolderStillNamed(int parent, const std::string& name, int folder, std::error_code& ec);

// What a test may need of the file system its folders are made on, where some
// (exFAT, FAT, a share) lack it.
enum class Need {
    HardLinks,           // a file takes a second name (link)
    SymbolicLinks,       // symlink
    PermissionBits,      // chmod changes what stat shows
    StickyFolders,       // a folder keeps the sticky bit
    NamedPipes,          // mkfifo
    Ownership,           // a file can be given to another user (chown, as the superuser)
    AnyNameCharacter,    // names with \ * ? " < > | : and control characters
    CaseSensitiveNames,  // "a" and "A" are two names
    NamesOf255Bytes,     // a name's limit is 255 bytes, whatever its characters
    SettingTimes,        // a file's times can be set to given ones (futimens), as only its owner may
    ExchangingNames,     // two names trade their files in one step (renameat2 with RENAME_EXCHANGE)
    DeepFolders,         // folders nest, each made in the one above held open, past the longest full name
                         // the system takes (PATH_MAX)
};

// Whether the file system of the folder new test folders go in (the one
// TempFolder uses) has what need names: tried once per process in a scratch
// folder there, then remembered.
bool FolderCan(Need need);

// Why a test that needs it is skipped here, for its message.
std::string WhyNot(Need need);

// For a part of a test that needs it, where the rest is worth running anyway:
// FolderCan, and where the folder lacks need, a line in the test's output that
// tells the part is left out and why.
bool PartCan(Need need);

}  // namespace kvtest

// Skips the test (from its body) where the temporary folder lacks need, saying
// why.
#define KVTEST_SKIP_UNLESS_FOLDER_CAN(need)       \
    if (::kvtest::FolderCan(::kvtest::Need::need)) { \
    } else                                           \
        GTEST_SKIP() << ::kvtest::WhyNot(::kvtest::Need::need)
