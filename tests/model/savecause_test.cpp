// What another program does around the start of a save is told by its cause, and
// what a save's new version carries beyond its bytes comes from the graph it
// found, never from a file another program put under the name for a moment.
#include "model/graphfile.h"

#include "platform/cformat.h"
#include "platform/stringtable.h"
#include "support/helpers/child_report.h"
#include "support/helpers/faulty_disk.h"
#include "support/helpers/temp_folder.h"
#include "support/helpers/test_run.h"
#include "points_document.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kvtest::Fault;
using kvtest::FaultyDisk;

std::optional<std::string> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class SaveCauses : public ::testing::Test {
protected:
    static constexpr uid_t kSaver = 65534;

    // Where the saves go: for the superuser, whose permission bits bind nothing,
    // a folder that the ordinary user the saves run as reaches; else the test's
    // own. Empty, with why in *why, where there is none.
    std::string Folder(std::string* why) {
        if (::geteuid() != 0) return own_.str();
        const std::filesystem::path in = kvtest::TestRun::Reachable(why);
        if (in.empty()) return {};
        reachable_.emplace("kv-savecause", in);
        if (::chmod(reachable_->str().c_str(), 0777) == 0) return reachable_->str();
        *why = "a folder made in " + in.string() + " takes no mode 0777";
        return {};
    }

    // What body tells, run as an ordinary user in a process of its own, so that
    // what it does to its environment stays there.
    static std::string AsOrdinaryUser(const std::function<std::string()>& body) {
        if (::geteuid() != 0) return kvtest::InChild(body);
        const std::optional<std::string> told = kvtest::AsUser(kSaver, kSaver, {kSaver}, body);
        return told ? *told : "could not become the user";
    }

    kvtest::TempFolder own_{"kv-savecause"};
    std::optional<kvtest::TempFolder> reachable_;
};

// Another program acts right at a save's first step, by rename and written over
// in place (the graph's folder read-only from the start): the graph is removed,
// its folder moved, another user's file moved over it, the folder above it or
// its own closed (may no longer be entered), or its folder made read-only. A
// graph removed is saved under the empty name, where the folder takes a new
// file; every other act refuses the save, told by its cause: the graph gone
// where no new file can take its name (1432), the folder moved (1433), another
// file under the name (1422, that file kept), a folder closed (1434), made
// read-only (1435). The graph, where it went, and its backup are as they were,
// and nothing of the save's is left.
TEST_F(SaveCauses, EveryActAtTheFirstStepIsToldByItsCause) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    std::string why;
    const std::string folder = Folder(&why);
    if (folder.empty()) GTEST_SKIP() << why;
    const std::string report = AsOrdinaryUser([&folder]() -> std::string {
        const std::string above = folder + "/above", in = above + "/in", path = in + "/g.kv3",
                          moved = above + "/moved", theirs = above + "/theirs", aside = folder + "/tmp";
        const std::string old = Serialized(Points(300)), older = Serialized(Points(100)), other = "theirs";
        // The anonymous file of a save in place, in a folder no act touches.
        std::filesystem::create_directories(aside);
        ::setenv("TMPDIR", aside.c_str(), 1);
        // Acts on a folder read-only for the save in place, as its owner may.
        const auto writable = [&](const std::function<void()>& act) {
            (void)::chmod(in.c_str(), 0755);
            act();
            (void)::chmod(in.c_str(), 0555);
        };
        struct Act {
            const char* what;
            bool inPlace;
            std::function<void()> act;
            int told;  // 0: saved
        };
        const Act acts[] = {
            {"the graph removed", false, [&] { ::unlink(path.c_str()); }, 0},
            {"the graph removed", true, [&] { writable([&] { ::unlink(path.c_str()); }); }, 1432},
            {"the folder moved", false, [&] { ::rename(in.c_str(), moved.c_str()); }, 1433},
            {"the folder moved", true, [&] { ::rename(in.c_str(), moved.c_str()); }, 1433},
            {"another's file moved over the graph", false, [&] { ::rename(theirs.c_str(), path.c_str()); }, 1422},
            {"another's file moved over the graph", true,
             [&] { writable([&] { ::rename(theirs.c_str(), path.c_str()); }); }, 1422},
            {"the folder above closed", false, [&] { ::chmod(above.c_str(), 0); }, 1434},
            {"the folder above closed", true, [&] { ::chmod(above.c_str(), 0); }, 1434},
            {"the graph's folder closed", false, [&] { ::chmod(in.c_str(), 0); }, 1434},
            {"the graph's folder closed", true, [&] { ::chmod(in.c_str(), 0); }, 1434},
            {"the graph's folder made read-only", false, [&] { ::chmod(in.c_str(), 0555); }, 1435},
        };
        std::string report;
        const std::string wanted = Serialized(Points(20));
        for (const Act& a : acts) {
            (void)::chmod(above.c_str(), 0755);
            std::error_code ec;
            std::filesystem::remove_all(above, ec);
            std::filesystem::create_directories(in);
            Write(path, old);
            Write(path + "~", older);
            Write(theirs, other);
            if (a.inPlace) (void)::chmod(in.c_str(), 0555);
            SaveResult r;
            {
                FaultyDisk disk;
                disk.At(1, a.act);
                disk.Arm(0, Fault::None);
                GraphDocument doc = Points(20);
                r = SaveDocument(path, doc);
            }
            (void)::chmod(above.c_str(), 0755);
            (void)::chmod(in.c_str(), 0755);
            const std::string where = a.told == 1433 ? moved : in;
            std::string broke;
            if (a.told == 0) {
                if (r.result != 1 || !r.shown.empty() || Read(path) != wanted) broke = "not saved under the empty name";
            } else if (r.result != 0 || r.modified != 1 || r.shown != std::vector<std::string>{kv::LoadString(a.told)}) {
                broke = "not told as " + std::to_string(a.told) +
                        (r.shown.empty() ? std::string(": nothing") : ": \"" + r.shown.front() + "\"");
            } else if (a.told == 1422 ? Read(path) != other
                                      : a.told != 1432 && Read(where + "/g.kv3") != old) {
                broke = "the graph, or the file put there, not as it was";
            } else if (const std::optional<std::string> b = Read(where + "/g.kv3~"); b != older && b != old) {
                broke = "the backup holds neither what it held nor the graph";
            }
            for (const auto& [name, bytes] : kvtest::Snapshot(above))
                if (broke.empty() && kvtest::IsTemporaryName(name)) broke = "left " + name;
            if (!broke.empty()) report += std::string(a.what) + (a.inPlace ? " (in place): " : ": ") + broke + "\n";
        }
        (void)::chmod(above.c_str(), 0755);
        return report;
    });
    if (report == "could not become the user") GTEST_SKIP() << report;
    EXPECT_EQ(report, "");
}

// An access list as the system stores it (little-endian: a 4-byte version, then
// entries of a 2-byte tag, 2-byte permissions and a 4-byte id) that lets the user
// uid read and write besides the owner.
std::string AccessListNaming(std::uint32_t uid) {
    std::string acl;
    const auto put = [&acl](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) acl += char((v >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    const struct {
        std::uint16_t tag, perm;
        std::uint32_t id;
    } entries[] = {{0x01, 6, 0xFFFFFFFF}, {0x02, 6, uid}, {0x04, 4, 0xFFFFFFFF}, {0x10, 6, 0xFFFFFFFF},
                   {0x20, 0, 0xFFFFFFFF}};
    for (const auto& e : entries) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    return acl;
}

// The access look on the graph held gets no answer as the save begins: a failing
// device (EIO), or a user-space file system that forgets a file once another
// takes its name (ENOENT). That is never taken for a write-protected graph: with
// the graph still under the name the save fails as the disk's (24 and 25, as a
// save that could not begin); with another file renamed over it there, it is
// refused as the name taken (1422), that file kept; with the name emptied, the
// new version takes it.
TEST_F(SaveCauses, AnAccessLookWithoutAnAnswerIsNoWriteProtection) {
    const std::string dir = own_.str(), path = dir + "/g.kv3", theirs = dir + "/theirs";
    const std::string wanted = Serialized(Points(20));
    struct Case {
        const char* what;
        int error;
        std::function<void()> act;
        std::vector<std::string> told;
        std::optional<std::string> under;  // what the name holds afterwards
    };
    const std::vector<std::string> cannotCreate = {kv::LoadString(24), kv::LoadString(25)};
    const Case cases[] = {
        {"no answer, the graph there", EIO, [] {}, cannotCreate, Serialized(Points(300))},
        {"the file forgotten, another's file renamed over it", ENOENT,
         [&] { ASSERT_EQ(::rename(theirs.c_str(), path.c_str()), 0); }, {kv::LoadString(1422)}, "theirs"},
        {"the file forgotten, the name emptied", ENOENT, [&] { ASSERT_EQ(::unlink(path.c_str()), 0); }, {}, wanted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(e.path());
        Write(path, Serialized(Points(300)));
        Write(theirs, "theirs");
        // The access look: the first look at the graph's name after the folder's.
        int access = 0;
        {
            FaultyDisk disk;
            disk.Arm(0, Fault::None);
            GraphDocument doc = Points(20);
            ASSERT_EQ(SaveDocument(path, doc).result, 1);
            const std::vector<std::string>& looks = disk.LookLog();
            const auto folder = std::find(looks.begin(), looks.end(), "Look " + dir);
            ASSERT_NE(folder, looks.end()) << ::testing::PrintToString(looks);
            access = int(std::find(folder, looks.end(), "Look " + path) - looks.begin()) + 1;
            ASSERT_LE(access, int(looks.size())) << ::testing::PrintToString(looks);
        }
        Write(path, Serialized(Points(300)));
        std::filesystem::remove(path + "~");
        SaveResult r;
        {
            FaultyDisk disk;
            disk.AtLook(access, c.act);
            disk.Arm(0, Fault::None);
            disk.FailLook(access, c.error);
            GraphDocument doc = Points(20);
            r = SaveDocument(path, doc);
        }
        EXPECT_EQ(r.shown, c.told);
        EXPECT_EQ(r.result, c.told.empty() ? 1 : 0);
        EXPECT_EQ(Read(path), c.under);
        for (const auto& e : std::filesystem::directory_iterator(dir))
            EXPECT_FALSE(kvtest::IsTemporaryName(e.path().string())) << e.path();
    }
}

// A private graph (0640, no access list). At one step of a save, then at each
// step in turn, another program takes it from its name and puts there a file of
// its own whose access list lets another user in, and an attribute of the
// user's kind, then puts the graph back at the next step. The saved graph
// carries only what the graph found had: its bits, and neither that list nor
// that attribute.
TEST_F(SaveCauses, ANewVersionCarriesOnlyWhatTheGraphFoundHad) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    const std::string dir = own_.str(), path = dir + "/g.kv3", theirs = dir + "/theirs", away = dir + "/away";
    const std::string acl = AccessListNaming(65533);
    Write(theirs, "theirs");
    if (::setxattr(theirs.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "the file system here keeps no access lists";
    const bool userAttributes = ::setxattr(theirs.c_str(), "user.theirs", "1", 1, 0) == 0;
    if (!userAttributes) std::printf("[ note     ] the file system here keeps no user attributes: lists alone\n");
    const auto fresh = [&] {
        for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(e.path());
        Write(theirs, "theirs");
        ASSERT_EQ(::setxattr(theirs.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
        if (userAttributes) {
            ASSERT_EQ(::setxattr(theirs.c_str(), "user.theirs", "1", 1, 0), 0);
        }
        Write(path, Serialized(Points(300)));
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    };
    const auto save = [&](int at) {
        FaultyDisk disk;
        if (at > 0) {
            disk.At(at, [&] {
                ASSERT_EQ(::rename(path.c_str(), away.c_str()), 0);
                ASSERT_EQ(::rename(theirs.c_str(), path.c_str()), 0);
            });
            // Back only where the name still holds the file it put there (the
            // save may have put that aside meanwhile).
            disk.At(at + 1, [&] {
                if (Read(path) == std::optional<std::string>("theirs") && !std::filesystem::exists(theirs)) {
                    ASSERT_EQ(::rename(path.c_str(), theirs.c_str()), 0);
                    (void)kvtest::MoveIfFree(away, path);
                }
            });
        }
        disk.Arm(0, Fault::None);
        GraphDocument doc = Points(20);
        const SaveResult r = SaveDocument(path, doc);
        return std::pair(r, int(disk.Log().size()));
    };
    const std::string wanted = Serialized(Points(20));
    fresh();
    const int steps = save(0).second;
    std::vector<std::string> broken;
    int saves = 0;
    for (int at = 1; at <= steps; ++at) {
        fresh();
        const SaveResult r = save(at).first;
        // The file put there stays where the save's step took it: under the
        // save's temporary name, where it came right as the exchange was made.
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (kvtest::IsTemporaryName(e.path().string()) && Read(e.path().string()) != std::optional<std::string>("theirs"))
                broken.push_back("swapped at step " + std::to_string(at) + ": left " + e.path().string());
        if (r.result != 1) continue;  // the swap seen: refused, nothing carried
        ++saves;
        // Swapped after the save put it in place, the new version is where the
        // other program took it.
        const std::string saved = Read(path) == wanted ? path : away;
        struct stat st {};
        std::string why;
        if (Read(saved) != wanted) why = "the new version is nowhere";
        else if (::stat(saved.c_str(), &st) != 0 || (st.st_mode & 07777) != 0640) why = "its bits are not the graph's";
        else if (::getxattr(saved.c_str(), "system.posix_acl_access", nullptr, 0) >= 0)
            why = "it carries the access list of the file put there";
        else if (userAttributes && ::getxattr(saved.c_str(), "user.theirs", nullptr, 0) >= 0)
            why = "it carries the attribute of the file put there";
        if (!why.empty()) broken.push_back("swapped at step " + std::to_string(at) + ": " + why);
    }
    EXPECT_TRUE(broken.empty()) << ::testing::PrintToString(broken);
    EXPECT_GT(saves, 0);
}

}  // namespace
