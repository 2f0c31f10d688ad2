// The export filter's folder under a failing disk, each step and each look in
// turn, the filter played in this process (it writes through the name it is
// told, as a filter program would).

#include "platform/filterfolder.h"

#include "platform/fileops.h"
#include "platform/safefile.h"
#include "support/helpers/faulty_disk.h"
#include "support/helpers/forced_owner.h"
#include "support/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

void WriteAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The names in a folder, hidden ones too.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// An export through a filter that writes its file through the name it is told,
// a second file and a log beside it, and a folder of its own with a file in it;
// whether the export succeeded.
bool ExportThroughFilter(const std::string& output, const std::string& content) {
    kv::FilterFolder folder(output);
    if (!folder.Made()) return false;
    const std::string told = folder.Path();
    const std::string in = told.substr(0, told.rfind('/'));
    WriteAll(told, content);
    WriteAll(told + ".aux", "aux");
    WriteAll(in + "/filter.log", "log");
    (void)::mkdir((in + "/sub").c_str(), 0700);
    WriteAll(in + "/sub/c", "c");
    return folder.Take() == kv::FilterTake::Done;
}

// Every step of the export, and every look it takes, fails in turn, in every
// layout of the output. The output is old or new whole, and nothing of the
// filter's is left beside it unless the process ended, a removal failed or the
// look before it got no answer. (Another program's files put under the names
// are the real filter's walk's, tests/render/writerwalk_test.cpp: all that is in
// the filter's folder here is the filter's, removed with it.)
TEST(WriterWalk, FilterFolderIsOldOrNewWhole) {
    kvtest::WriterWalk walk;
    for (kvtest::WriterLayout& layout : walk.layouts) layout.plants = false;
    walk.name = "page.eps";
    walk.old = "old picture";
    walk.isNew = [](const std::string& bytes, const auto&) { return bytes == "new picture"; };
    const kvtest::WalkResult r =
        kvtest::WalkWriter(walk, [](const std::string& path) { return ExportThroughFilter(path, "new picture"); });
    EXPECT_TRUE(r.broken.empty()) << r.brokenCount << " cases broke the promise:" << r.Text();
    std::printf("[ walk     ] filter folder: %s\n", r.Size().c_str());
}

// The looks the export takes from the one right after the step that puts the
// filter's file under the output's name on get no answer, the first one, two,
// three... of them and then every one to the export's end, and the disk answers
// again afterwards: the output found is never lost. It is under its name, or,
// where the export could not take its step back or tell where it is, in the
// filter's folder, which then stays, under the name KeptAs gives; on a file
// system without the exchange of names (bindfs, where this test may run), under
// the second name it kept beside the output through the plain rename, which
// KeptAs names then.
TEST(FilterFolder, LooksWithoutAnAnswerAfterTheStepLoseNotTheOutputFound) {
    kvtest::TempFolder dir("kv-filterfolder-looks");
    const std::string output = dir.str() + "/page.eps";
    const auto contentOf = [](const std::string& path) { return kvtest::ContentOf(path).value_or("(nothing)"); };
    // With the exchange of names, and as on a file system without it (played,
    // where the real one has it) but with hard links.
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "by a plain rename" : "by the exchange");
        bool exchanges = true, links = true;
        // Runs one export with looks from to to unanswered: whether it succeeded,
        // what KeptAs named; *lookAfter (where asked) the first look after the step.
        const auto run = [&](int from, int to, int* lookAfter, std::string* kept) {
            WriteAll(output, "old picture");
            kvtest::FaultyDisk disk;
            if (plain) disk.MakesNoExchange(dir.str());
            exchanges = disk.Exchanges(dir.str());
            links = disk.Links(dir.str());
            if (lookAfter)
                for (int n = 1; n < 400; ++n)
                    disk.AtLook(n, [&, n] {
                        if (!*lookAfter && contentOf(output) == "new picture") *lookAfter = n;
                    });
            disk.Arm(0, kvtest::Fault::None);
            disk.FailLooks(from, to);
            kv::FilterFolder folder(output);
            if (!folder.Made()) return false;
            WriteAll(folder.Path(), "new picture");
            const bool done = folder.Take() == kv::FilterTake::Done;
            *kept = folder.KeptAs();
            return done;
        };
        int first = 0;
        std::string kept;
        ASSERT_TRUE(run(0, 0, &first, &kept));
        ASSERT_GT(first, 0);
        int named = 0;
        for (int to = first; to <= first + 40; ++to) {
            SCOPED_TRACE("looks " + std::to_string(first) + " to " + std::to_string(to) + " unanswered");
            for (const auto& e : std::filesystem::directory_iterator(dir.str())) std::filesystem::remove_all(e.path());
            const bool done = run(first, to, nullptr, &kept);
            if (done) {
                EXPECT_EQ(contentOf(output), "new picture");
                continue;
            }
            named += !kept.empty();
            if (contentOf(output) != "old picture" && (exchanges || links)) {
                EXPECT_EQ(contentOf(kept), "old picture") << "the output found neither under its name nor where named";
            }
        }
        if (exchanges || links) {
            EXPECT_GT(named, 0);
        }
    }
}

// The filter is told the folder's plain name where no other user may rename or
// remove it, nor any folder on the way to it: the output's folder is the
// user's (or the superuser's) and lets no one else write in it, or has the
// sticky bit. Elsewhere, the name leads through the program's own hold on the
// folder. Folders of another user's are played where the tests run as the
// superuser.
TEST(FilterFolder, TheNameToldIsPlainWhereNoOtherUserMayRenameOnTheWay) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(PermissionBits);
    kvtest::TempFolder root("kv-filtername");
    const std::string real = std::filesystem::canonical(root.path()).string();
    const bool superuser = ::geteuid() == 0;
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, mode_t>> way;  // folders made from root down, the last the output's
        bool plain;
        uid_t owner = 0;  // of the output's folder, where the superuser may give it (0: the user's)
    };
    const std::vector<Case> cases = {
        {"a private folder", {{"a", 0700}}, true},
        {"a folder others may read", {{"a", 0755}}, true},
        {"a folder all may write, with the sticky bit", {{"a", 01777}}, true},
        {"a folder all may write", {{"a", 0777}}, false},
        {"a folder its group may write", {{"a", 0775}}, false},
        {"a private folder in a folder all may write", {{"a", 0777}, {"b", 0700}}, false},
        {"a private folder in a folder with the sticky bit", {{"a", 01777}, {"b", 0700}}, true},
        {"another user's folder", {{"a", 0755}}, false, 65534},
        {"another user's folder with the sticky bit", {{"a", 01777}}, false, 65534},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.owner != 0 && !superuser) {
            std::printf("[ skipped  ] %s: the tests do not run as the superuser\n", c.what);
            continue;
        }
        std::string folder = root.str(), realFolder = real;
        for (const auto& [name, mode] : c.way) {
            folder += std::string("/") + name;
            realFolder += std::string("/") + name;
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
        }
        if (c.owner != 0) {
            ASSERT_EQ(::chown(folder.c_str(), c.owner, c.owner), 0);
        }
        WriteAll(folder + "/page.eps", "old");
        {
            kv::FilterFolder made(folder + "/page.eps");
            ASSERT_TRUE(made.Made());
            EXPECT_EQ(made.Plain(), c.plain);
            const std::string told = made.Path();
            const std::string proc = "/proc/" + std::to_string(::getpid()) + "/fd/";
            if (c.plain) {
                EXPECT_EQ(told.rfind(realFolder + "/.page.eps.", 0), 0u) << told;
            } else {
                EXPECT_EQ(told.rfind(proc, 0), 0u) << told;
            }
            // Either leads into the folder made.
            WriteAll(told, "new");
            EXPECT_EQ(made.Take(), kv::FilterTake::Done);
        }
        EXPECT_EQ(ReadAll(folder + "/page.eps"), "new");
        EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"page.eps"});
        std::error_code ec;
        std::filesystem::remove_all(root.path() / c.way.front().first, ec);
    }
    // A mount that shows every folder as another user's (the superuser's where
    // the tests do not run as the superuser, whose folder that is not theirs
    // to write lets nobody else rename in it either).
    const kvtest::ForcedOwnerFolder shown(real);
    if (shown.str().empty()) {
        std::printf("[ skipped  ] a mount showing another owner: %s\n", shown.Why().c_str());
        return;
    }
    WriteAll(shown.str() + "/page.eps", "old");
    {
        kv::FilterFolder made(shown.str() + "/page.eps");
        ASSERT_TRUE(made.Made());
        EXPECT_EQ(made.Plain(), !superuser) << made.Path();
        WriteAll(made.Path(), "new");
        EXPECT_EQ(made.Take(), kv::FilterTake::Done);
    }
    EXPECT_EQ(ReadAll(shown.str() + "/page.eps"), "new");
}

// A save of the output that begins right after the filter's file took its name,
// or while the export holds the output found, meets the export's lock and is
// refused as busy: it neither takes the filter's file for the one it found nor
// writes over the output the export is replacing.
TEST(FilterFolder, ASaveOfTheOutputMeetsTheExportsLock) {
    kvtest::TempFolder folder("kv-filterlock");
    const std::string output = folder / "page.eps";
    // One export, a save of the output made at look `at` (0: none): whether the
    // export took the name, and the last look before the step that puts the
    // filter's file under the output's name and the first after it.
    struct Run {
        bool taken = false, acted = false, secondSaved = false;
        kv::Refusal second = kv::Refusal::None;
        int before = 0, after = 0;
    };
    const auto run = [&](int at) {
        Run r;
        WriteAll(output, "old");
        kvtest::FaultyDisk disk;
        for (int n = 1; n < 200; ++n)
            disk.AtLook(n, [&, n] {
                if (ReadAll(output) == "old") r.before = n;
                else if (!r.after) r.after = n;
                if (n != at) return;
                r.acted = true;
                kv::ReplacingFileWriter w(output);
                r.secondSaved = w.File() && std::fputs("second", w.File()) >= 0 && w.Commit();
                r.second = w.Refused();
            });
        disk.Arm(0, kvtest::Fault::None);
        kv::FilterFolder made(output);
        if (!made.Made()) return r;
        WriteAll(made.Path(), "new");
        r.taken = made.Take() == kv::FilterTake::Done;
        return r;
    };
    const Run plain = run(0);
    ASSERT_TRUE(plain.taken);
    ASSERT_GT(plain.after, 0);
    for (const int at : {plain.before, plain.after}) {
        SCOPED_TRACE(at == plain.after ? "right after the step" : "right before it");
        const Run r = run(at);
        ASSERT_TRUE(r.acted);
        EXPECT_FALSE(r.secondSaved);
        EXPECT_EQ(int(r.second), int(kv::Refusal::Busy));
        EXPECT_TRUE(r.taken);
        EXPECT_EQ(ReadAll(output), "new");
    }
    EXPECT_EQ(NamesIn(folder.str()), std::vector<std::string>{"page.eps"});
}

// Two exports to one output at once: the second's file does not take the name
// the first's took, and it says why; the first's output stays.
TEST(FilterFolder, TheSecondOfTwoExportsAtOnceFindsTheNameTaken) {
    kvtest::TempFolder folder("kv-filtertwo");
    for (const bool old : {true, false}) {
        SCOPED_TRACE(old ? "over an old output" : "a new output");
        const std::string output = folder / "page.eps";
        std::remove(output.c_str());
        if (old) WriteAll(output, "old");
        kv::FilterFolder first(output), second(output);
        ASSERT_TRUE(first.Made() && second.Made());
        WriteAll(first.Path(), "first");
        WriteAll(second.Path(), "second");
        EXPECT_EQ(first.Take(), kv::FilterTake::Done);
        EXPECT_EQ(second.Take(), kv::FilterTake::NameTaken);
        EXPECT_EQ(second.KeptAs(), "");
        second.Drop();
        EXPECT_EQ(ReadAll(output), "first");
        EXPECT_EQ(NamesIn(folder.str()), std::vector<std::string>{"page.eps"});
    }
}

// The export removes only what the filter or the export made: a filter that
// moves the output found into its folder and fails leaves it there, whole.
TEST(FilterFolder, TheOutputFoundIsNeverRemovedWithTheFolder) {
    kvtest::TempFolder folder("kv-filterspare");
    const std::string output = folder / "page.eps";
    WriteAll(output, "old picture");
    {
        kv::FilterFolder made(output);
        ASSERT_TRUE(made.Made());
        const std::string told = made.Path();
        ASSERT_EQ(::rename(output.c_str(), (told.substr(0, told.rfind('/')) + "/moved").c_str()), 0);
        WriteAll(told, "partial");
    }
    std::vector<std::string> kept;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder.path()))
        if (!e.is_directory()) kept.push_back(ReadAll(e.path().string()));
    EXPECT_EQ(kept, std::vector<std::string>{"old picture"});
}

// From the exchange of names that puts the filter's file in the output's place
// on, the first n looks get no answer (a network file system's passing
// failure), and later ones answer again.
class LooksFailAfterTheExchange : public kv::fileops::Interceptor {
public:
    // skip: the looks after the exchange that still answer, before the n that
    // do not.
    LooksFailAfterTheExchange(std::string output, int n, int skip = 0)
        : output_(std::move(output)), n_(n), skip_(skip), previous_(kv::fileops::Intercept(this)) {}
    ~LooksFailAfterTheExchange() override { kv::fileops::Intercept(previous_); }
    LooksFailAfterTheExchange(const LooksFailAfterTheExchange&) = delete;
    LooksFailAfterTheExchange& operator=(const LooksFailAfterTheExchange&) = delete;
    kv::fileops::Verdict Before(kv::fileops::Op op, const char* path, const char*) override {
        if (op == kv::fileops::Op::Exchange && path == output_) exchanged_ = true;
        if (op != kv::fileops::Op::Look || !exchanged_ || failed_ >= n_) return {};
        if (skip_ > 0) {
            --skip_;
            return {};
        }
        ++failed_;
        return {kv::fileops::Verdict::Fail, EIO};
    }
    bool Exchanged() const { return exchanged_; }
    int Failed() const { return failed_; }

private:
    std::string output_;
    int n_, skip_, failed_ = 0;
    bool exchanged_ = false;
    kv::fileops::Interceptor* previous_;
};

// However many of the looks after that exchange get no answer, the export
// never removes the output it found with its folder once the disk answers
// again: the output holds it, or it stays under the name KeptAs gives, in the
// filter's folder; and nothing else of the export's is left.
TEST(FilterFolder, AFailedExportKeepsTheOutputItFoundAndNamesIt) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(ExchangingNames);
    kvtest::TempFolder folder("kv-filterlooks");
    const std::string output = std::filesystem::canonical(folder.path()).string() + "/page.eps";
    // How many looks the export takes from the exchange on while none answers.
    int looks = 0;
    {
        WriteAll(output, "old picture");
        LooksFailAfterTheExchange disk(output, 1000);
        kv::FilterFolder made(output);
        WriteAll(made.Path(), "new picture");
        (void)made.Take();
        ASSERT_TRUE(disk.Exchanged());
        looks = disk.Failed();
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder.path())) std::filesystem::remove_all(e, ec);
    }
    std::vector<std::string> broken;
    for (int n = 1; n <= looks; ++n) {
        WriteAll(output, "old picture");
        kv::FilterTake took;
        std::string kept;
        {
            LooksFailAfterTheExchange disk(output, n);
            kv::FilterFolder made(output);
            WriteAll(made.Path(), "new picture");
            WriteAll(made.Path() + ".aux", "aux");
            took = made.Take();
            kept = made.KeptAs();
        }
        const std::string now = ReadAll(output);
        std::string why;
        if (took == kv::FilterTake::Done && now != "new picture") why = "done, the output not the filter's";
        else if (took != kv::FilterTake::Done && now == "old picture" && !kept.empty()) why = "named, yet back";
        else if (took != kv::FilterTake::Done && now != "old picture" && kept.empty()) why = "the output found lost";
        else if (!kept.empty() && ReadAll(kept) != "old picture") why = "the name given holds no output found";
        else {
            // Beside the output, only the filter's folder that holds the output found.
            std::vector<std::string> left;
            for (const auto& e : std::filesystem::recursive_directory_iterator(folder.path()))
                if (!e.is_directory() && e.path() != output) left.push_back(e.path().string());
            if (left != (kept.empty() ? std::vector<std::string>{} : std::vector<std::string>{kept}))
                why = "left beside the output: " + ::testing::PrintToString(left);
        }
        if (!why.empty()) broken.push_back(std::to_string(n) + " looks without an answer: " + why);
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder.path())) std::filesystem::remove_all(e, ec);
    }
    EXPECT_GT(looks, 1);
    EXPECT_TRUE(broken.empty()) << ::testing::PrintToString(broken);
}

// The looks answer up to some point after the exchange and none does from there
// to the export's end, on an export that succeeds or fails: wherever the
// output found is left beside the output, KeptAs names it (by the disk's
// failure, where the looks that would have told got no answer).
TEST(FilterFolder, AnOutputFoundLeftAsideAfterASuccessIsNamed) {
    KVTEST_SKIP_UNLESS_FOLDER_CAN(ExchangingNames);
    kvtest::TempFolder folder("kv-filterlate");
    const std::string output = std::filesystem::canonical(folder.path()).string() + "/page.eps";
    std::vector<std::string> broken;
    int doneAndNamed = 0;
    for (int skip = 0; skip < 12; ++skip) {
        WriteAll(output, "old picture");
        kv::FilterTake took;
        std::string kept;
        bool byDisk = false;
        {
            LooksFailAfterTheExchange disk(output, 1000, skip);
            kv::FilterFolder made(output);
            WriteAll(made.Path(), "new picture");
            took = made.Take();
            made.Drop();
            kept = made.KeptAs();
            byDisk = made.KeptByDiskFailure();
        }
        std::vector<std::string> old;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder.path()))
            if (!e.is_directory() && e.path() != output && ReadAll(e.path().string()) == "old picture")
                old.push_back(e.path().string());
        std::string why;
        if (old.size() > 1) why = "the output found in more than one place";
        else if (old.size() == 1 && kept != old[0]) why = "left at " + old[0] + ", named \"" + kept + "\"";
        if (!why.empty()) broken.push_back(std::to_string(skip) + " looks answered: " + why);
        doneAndNamed += took == kv::FilterTake::Done && !kept.empty() && byDisk;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder.path())) std::filesystem::remove_all(e, ec);
    }
    EXPECT_TRUE(broken.empty()) << ::testing::PrintToString(broken);
    EXPECT_GT(doneAndNamed, 0) << "no export succeeded with the output found left aside";
}

// A file system in user space that knows its files by their names (NTFS through
// ntfs-3g, bindfs) forgets the output found once another program takes it from
// its name while the filter runs: its bits and attributes, read through the
// export's hold on it, answer ENOENT. The name tells what happened, as on the
// disk under it: emptied, it takes the filter's file; holding another
// program's file, the export is refused as the name taken and that file stays.
// Nothing of the export's is left beside the output either way.
TEST(FilterFolder, AnOutputFoundThatAFileSystemInUserSpaceForgetsIsJudgedByItsName) {
    kvtest::TempFolder root("kv-filterforgets");
    const kvtest::ForcedOwnerFolder fuse(std::filesystem::canonical(root.path()).string());
    if (fuse.str().empty()) GTEST_SKIP() << "no file system in user space can be mounted here: " << fuse.Why();
    const std::string plain = root.str() + "/plain";
    ASSERT_EQ(::mkdir(plain.c_str(), 0700), 0);
    for (const std::string& folder : {plain, fuse.str()})
        for (const bool renamedOver : {false, true}) {
            SCOPED_TRACE(std::string(renamedOver ? "another file renamed over it" : "the name emptied") +
                         (folder == plain ? ", on the disk" : ", through the file system in user space"));
            const std::string output = folder + "/page.eps", theirs = folder + "/theirs";
            WriteAll(output, "old");
            if (renamedOver) WriteAll(theirs, "theirs");
            kv::FilterTake took = kv::FilterTake::Failed;
            {
                kv::FilterFolder made(output);
                ASSERT_TRUE(made.Made());
                WriteAll(made.Path(), "new");
                if (renamedOver) {
                    ASSERT_EQ(::rename(theirs.c_str(), output.c_str()), 0);
                } else {
                    ASSERT_EQ(::unlink(output.c_str()), 0);
                }
                took = made.Take();
            }
            EXPECT_EQ(int(took), int(renamedOver ? kv::FilterTake::NameTaken : kv::FilterTake::Done));
            EXPECT_EQ(ReadAll(output), renamedOver ? "theirs" : "new");
            EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"page.eps"});
            std::filesystem::remove(output);
        }
}

}  // namespace
