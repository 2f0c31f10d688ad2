// The ".nls" settings file under a failing disk: every step of a save from the
// non-linear fit dialog, in every layout of the file (faulty_disk.h), fails or ends
// the process in turn; the file keeps its old content or takes the new one whole,
// and a failed save says so.

#include "fitting/fitsettings.h"

#include "support/helpers/faulty_disk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

TEST(WriterWalk, NlsFileIsOldOrNewWhole) {
    NlsFileData d;
    d.Function = "A*exp(B*x)";
    d.Parameters[0] = d.Parameters[1] = 1;
    d.InitialValues[0] = "1";
    d.InitialValues[1] = "-0.5";
    kvtest::WriterWalk walk;
    walk.name = "fit.nls";
    walk.old = "[Function]\r\nFunction=x\r\n[Mine]\r\nkept=1\r\n";

    // The new content, with the old file and without one: as a save with nothing
    // failing writes it.
    const std::string scratch = std::string(::testing::TempDir()) + "/kv-nlswalk.nls";
    std::optional<std::string> fresh, over;
    std::filesystem::remove(scratch);
    ASSERT_EQ(WriteNls(scratch.c_str(), d), 1);
    fresh = kvtest::ContentOf(scratch);
    std::filesystem::remove(scratch);
    std::ofstream(scratch, std::ios::binary) << walk.old;
    ASSERT_EQ(WriteNls(scratch.c_str(), d), 1);
    over = kvtest::ContentOf(scratch);
    std::filesystem::remove(scratch);
    ASSERT_TRUE(fresh && over);
    ASSERT_NE(over->find("kept=1"), std::string::npos);

    walk.isNew = [&](const std::string& bytes, const std::optional<std::string>& old) {
        return bytes == (old ? *over : *fresh);
    };
    const kvtest::WalkResult r =
        kvtest::WalkWriter(walk, [&](const std::string& path) { return WriteNls(path.c_str(), d) == 1; });
    EXPECT_TRUE(r.broken.empty()) << r.brokenCount << " cases broke the promise:" << r.Text();
    std::printf("[ walk     ] .nls file: %s\n", r.Size().c_str());
}

}  // namespace
