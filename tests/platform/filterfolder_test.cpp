// The export filter's folder under a failing disk, each step and each look in
// turn, the filter played in this process (it writes through the name it is
// told, as a filter program would).

#include "platform/filterfolder.h"

#include "support/helpers/faulty_disk.h"
#include "support/helpers/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

void WriteAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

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
// the second name it kept beside the output through the plain rename, which the
// export does not name.
TEST(FilterFolder, LooksWithoutAnAnswerAfterTheStepLoseNotTheOutputFound) {
    kvtest::TempFolder dir("kv-filterfolder-looks");
    const std::string output = dir.str() + "/page.eps";
    const auto contentOf = [](const std::string& path) { return kvtest::ContentOf(path).value_or("(nothing)"); };
    bool exchanges = true;
    // Runs one export with looks from to to unanswered: whether it succeeded,
    // what KeptAs named; *lookAfter (where asked) the first look after the step.
    const auto run = [&](int from, int to, int* lookAfter, std::string* kept) {
        WriteAll(output, "old picture");
        kvtest::FaultyDisk disk;
        exchanges = disk.Exchanges(dir.str());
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
        std::string beside;
        for (const auto& e : std::filesystem::directory_iterator(dir.str()))
            if (kvtest::IsTemporaryName(e.path().string()) && contentOf(e.path().string()) == "old picture")
                beside = e.path().string();
        if (contentOf(output) != "old picture" && beside.empty()) {
            EXPECT_EQ(contentOf(kept), "old picture") << "the output found neither under its name nor where named";
        }
    }
    if (exchanges) {
        EXPECT_GT(named, 0);
    }
}

}  // namespace
