// The export filter's folder under a failing disk, each step and each look in
// turn, the filter played in this process (it writes through the name it is
// told, as a filter program would).

#include "platform/filterfolder.h"

#include "support/helpers/faulty_disk.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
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

}  // namespace
