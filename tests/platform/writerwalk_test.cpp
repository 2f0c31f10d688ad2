// The profile writer under a failing disk: every step of one change of a profile
// file, in every layout of the file (faulty_disk.h), fails or ends the process in
// turn; the file keeps its old content or takes the changed one whole, and a
// failed change says so.

#include "platform/profile.h"

#include "support/helpers/faulty_disk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

TEST(WriterWalk, ProfileIsOldOrNewWhole) {
    kvtest::WriterWalk walk;
    walk.name = "user.korvida";
    walk.old = "; kept\r\n[Other]\r\neditor=vi\r\n";
    // Lines the writer does not touch stay as they are; a new line ends as the
    // file's lines do.
    walk.isNew = [](const std::string& bytes, const std::optional<std::string>& old) {
        return bytes == (old ? "; kept\r\n[Other]\r\neditor=vi\r\nWMFMargin=90\r\n" : "[Other]\nWMFMargin=90\n");
    };
    const kvtest::WalkResult r = kvtest::WalkWriter(walk, [](const std::string& path) {
        return WritePrivateProfileStringA("Other", "WMFMargin", "90", path.c_str()) != 0;
    });
    EXPECT_TRUE(r.broken.empty()) << r.brokenCount << " cases broke the promise:" << r.Text();
    std::printf("[ walk     ] profile: %s\n", r.Size().c_str());
}

}  // namespace
