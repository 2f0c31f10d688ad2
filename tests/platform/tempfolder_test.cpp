// A test's folder goes with everything in it, folders the test closed included,
// and its removal changes nothing a link in it leads to.

#include "support/helpers/child_report.h"
#include "support/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <exception>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs body where permission bits bind its user: directly for an ordinary user,
// and for the superuser in a child that gave up what lets it pass them (the
// capabilities to override permissions and act as any file's owner). The body
// tells what went wrong, empty where nothing.
std::string WherePermissionsBind(const std::function<std::string()>& body) {
    if (::geteuid() != 0) return body();
    return kvtest::InChild([&]() -> std::string {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct caps[2] = {};
        if (::syscall(SYS_capget, &header, caps) != 0) return body();
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            caps[cap / 32].effective &= ~(1u << (cap % 32));
        if (::syscall(SYS_capset, &header, caps) != 0) return "cannot give up the capabilities";
        return body();
    });
}

std::string Mode(const fs::path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    return mode;
}

TEST(TempFolder, RemovalTakesClosedFoldersAndNothingALinkLeadsTo) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    KVTEST_SKIP_UNLESS_FOLDER_CAN(SymbolicLinks);
    kvtest::TempFolder folder("kv-removal");
    const std::string told = WherePermissionsBind([&]() -> std::string {
        // Outside the tree: a folder and a file closed to writing, each of which a
        // link in the tree leads to.
        const fs::path outside = folder.path() / "outside", tree = folder.path() / "tree";
        fs::create_directories(outside / "kept");
        std::ofstream(outside / "kept" / "f") << "kept";
        std::ofstream(outside / "file") << "kept";
        for (const fs::path& p : {tree / "closed" / "inner", tree / "readonly", tree / "open"}) fs::create_directories(p);
        std::ofstream(tree / "closed" / "inner" / "f") << "x";
        std::ofstream(tree / "readonly" / "f") << "x";
        fs::create_symlink(outside / "kept", tree / "open" / "to-folder");
        fs::create_symlink(outside / "file", tree / "open" / "to-file");
        fs::create_symlink(outside, tree / "to-outside");
        const std::pair<fs::path, mode_t> modes[] = {{outside / "kept", 0555}, {outside / "file", 0444},
                                                     {tree / "closed" / "inner", 0},
                                                     {tree / "closed", 0},
                                                     {tree / "readonly", 0500},
                                                     {tree / "open", 0777}};
        for (const auto& [p, mode] : modes)
            if (::chmod(p.c_str(), mode) != 0) return "cannot chmod " + p.string();
        if (const int fd = ::open((tree / "closed").c_str(), O_RDONLY | O_DIRECTORY); fd >= 0) {
            ::close(fd);
            return "a closed folder opens: permissions do not bind";
        }
        std::error_code ec;
        kvtest::RemoveAll(tree, ec);
        std::string wrong;
        if (ec) wrong += "removal failed: " + ec.message() + "\n";
        if (fs::symlink_status(tree, ec).type() != fs::file_type::not_found) wrong += "the tree is still there\n";
        if (Mode(outside / "kept") != "0555" || Mode(outside / "file") != "0444")
            wrong += "the modes outside became " + Mode(outside / "kept") + " and " + Mode(outside / "file") + "\n";
        for (const fs::path& p : {outside / "kept" / "f", outside / "file"})
            if (std::string content; !(std::ifstream(p) >> content) || content != "kept") wrong += p.string() + " changed\n";
        return wrong;
    });
    EXPECT_EQ(told, "");
}

// A folder swapped for a link after the removal saw it was a folder and before
// it opened it (another user's doing, where the folder lies in one of theirs):
// the removal stops at the link, and what it leads to stays as it was.
TEST(TempFolder, RemovalFollowsNoLinkSwappedInForAFolderBeforeItOpens) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(SymbolicLinks);
    kvtest::TempFolder folder("kv-swap");
    const fs::path outside = folder.path() / "outside", tree = folder.path() / "tree";
    fs::create_directories(outside);
    std::ofstream(outside / "f") << "kept";
    fs::create_directories(tree / "sub");
    std::ofstream(tree / "sub" / "f") << "x";
    const std::string modeOutside = Mode(outside);
    bool swapped = false;
    kvtest::SetBeforeFolderOpens([&](int parent, const char* name) {
        if (swapped || std::string(name) != "sub") return;
        swapped = ::renameat(parent, "sub", parent, "was-sub") == 0 && ::symlinkat(outside.c_str(), parent, "sub") == 0;
    });
    std::error_code ec;
    kvtest::RemoveAll(tree, ec);
    kvtest::SetBeforeFolderOpens({});
    ASSERT_TRUE(swapped) << "the folder could not be swapped for a link";
    std::string content;
    EXPECT_TRUE(std::ifstream(outside / "f") >> content && content == "kept")
        << "the removal emptied the folder the link leads to";
    EXPECT_EQ(Mode(outside), modeOutside);
    EXPECT_TRUE(ec) << "the removal told no failure, though the folder swapped away is still there";
}

}  // namespace
