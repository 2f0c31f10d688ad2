// Printing to a PDF file under a failing disk: every step of a job, in every
// layout of the file the user named (faulty_disk.h), fails or ends the process in
// turn; the file keeps its old content or takes a whole new PDF file, and a failed
// job says so (another program's file put under the name meanwhile in its own
// words). (A PDF file carries the time it was made, so the new content is
// any complete PDF file that is not the old one.)

#include "app/printing.h"

#include "platform/printing.h"
#include "platform/stringtable.h"
#include "support/helpers/faulty_disk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

constexpr int kPrintFailed = 1411;
constexpr int kNameTaken = 1448;

// One page with a frame on it.
class FramePrintout : public kv::app::TPrintout {
public:
    FramePrintout() : TPrintout("walk") {}
    void PrintPage(int, TRect&, unsigned) override { DC->Rectangle(100, 100, 2000, 1500); }
};

bool WholePdf(const std::string& bytes) {
    const std::size_t end = bytes.rfind("%%EOF");
    return bytes.rfind("%PDF-", 0) == 0 && end != std::string::npos &&
           bytes.find_first_not_of("\r\n", end + 5) == std::string::npos;
}

TEST(WriterWalk, PdfFileIsOldOrNewWhole) {
    kvtest::WriterWalk walk;
    walk.name = "page.pdf";
    walk.old = "%PDF-1.4\n% the old job\n%%EOF\n";
    walk.isNew = [](const std::string& bytes, const std::optional<std::string>& old) {
        return bytes != old && WholePdf(bytes);
    };
    walk.failureTexts = {kv::LoadString(kPrintFailed), kv::LoadString(kNameTaken)};
    const kvtest::WalkResult r = kvtest::WalkWriter(walk, [](const std::string& path) {
        kv::PrinterSettings settings = kv::PdfFilePrinter();
        settings.outputFile = path;
        kv::app::TPrinter printer(settings);
        FramePrintout printout;
        return printer.Print(nullptr, printout, false);
    });
    EXPECT_TRUE(r.broken.empty()) << r.brokenCount << " cases broke the promise:" << r.Text();
    std::printf("[ walk     ] PDF file: %s\n", r.Size().c_str());
}

}  // namespace
