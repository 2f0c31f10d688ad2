// The programs the program starts, an export filter and the editor of a data file,
// begin with SIGPIPE and SIGXFSZ at their defaults, although the program itself is
// set up (as at start-up) to keep running when a write raises either: a filter
// that writes past a file-size limit without checking must end as it would
// anywhere else, not finish with a cut file that passes for a success.

#include "dialogs/datamanager.h"
#include "model/graphfile.h"
#include "model/plot.h"
#include "platform/fileops.h"
#include "platform/messagebox.h"
#include "render/pageexport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

// The process's own dispositions of the two signals, as start-up sets them, and
// put back afterwards.
class StartUpSignals {
public:
    StartUpSignals() {
        ::sigaction(SIGPIPE, nullptr, &pipe_);
        ::sigaction(SIGXFSZ, nullptr, &size_);
        kv::fileops::KeepRunningWhenWritesFail();
    }
    ~StartUpSignals() {
        ::sigaction(SIGPIPE, &pipe_, nullptr);
        ::sigaction(SIGXFSZ, &size_, nullptr);
    }

private:
    struct sigaction pipe_ {}, size_ {};
};

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A script that writes the SigIgn line of a program it runs (grep) into report,
// whole or not at all; the program started without waiting is waited for here.
class Reporter {
public:
    Reporter(const std::string& dir, const std::string& name)
        : script_(dir + "/" + name + ".sh"), report_(dir + "/" + name + ".sig") {
        std::ofstream(script_) << "#!/bin/sh\ngrep SigIgn /proc/self/status > '" << report_ << ".part' && mv '"
                               << report_ << ".part' '" << report_ << "'\n";
    }
    const std::string& Script() const { return script_; }
    // How it is started: through the shell, so that it runs also where no file
    // can be made runnable (a folder that shows another owner's bits).
    std::string Command() const { return "/bin/sh \"" + script_ + "\""; }
    // The ignored-signal mask the reporting program saw, within 10 s.
    std::optional<unsigned long long> Ignored() const {
        for (int i = 0; i < 1000; ++i) {
            if (const auto text = ReadFile(report_)) {
                const std::size_t tab = text->find_first_of(" \t");
                if (text->rfind("SigIgn:", 0) != 0 || tab == std::string::npos) return std::nullopt;
                return std::strtoull(text->c_str() + tab, nullptr, 16);
            }
            QThread::msleep(10);
        }
        return std::nullopt;
    }

private:
    std::string script_, report_;
};

constexpr unsigned long long Bit(int signal) { return 1ULL << (signal - 1); }

TEST(ProgramsStarted, BeginWithTheWriteSignalsAtTheirDefaults) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string d = dir.path().toStdString();
    const StartUpSignals startUp;
    kv::ScriptedMessageBoxes boxes;

    const Reporter filter(d, "filter");
    std::ofstream(filter.Script(), std::ios::app) << ": > \"${2#-o}\"\n";  // a filter that makes no file fails
    GraphDocument doc;
    EXPECT_EQ(RunExportFilter(MakeExportPage(doc, 60, nullptr), filter.Command(), d + "/out.eps", ""), 1);
    const auto filterIgnored = filter.Ignored();
    ASSERT_TRUE(filterIgnored) << "the filter did not report";
    EXPECT_EQ(*filterIgnored & Bit(SIGPIPE), 0u) << "the filter started with SIGPIPE ignored";
    EXPECT_EQ(*filterIgnored & Bit(SIGXFSZ), 0u) << "the filter started with SIGXFSZ ignored";

    const Reporter editor(d, "editor");
    TPlot plot;
    plot.IsFileData = 1;
    const std::string data = d + "/data.dat";
    std::ofstream(data) << "1 2\n";
    std::snprintf(plot.DataFileName, sizeof plot.DataFileName, "%s", data.c_str());
    EditDataFile(nullptr, editor.Command().c_str(), &plot);
    const auto editorIgnored = editor.Ignored();
    ASSERT_TRUE(editorIgnored) << "the editor did not report";
    EXPECT_EQ(*editorIgnored & Bit(SIGPIPE), 0u) << "the editor started with SIGPIPE ignored";
    EXPECT_EQ(*editorIgnored & Bit(SIGXFSZ), 0u) << "the editor started with SIGXFSZ ignored";

    EXPECT_TRUE(boxes.Shown().empty());
}

}  // namespace
