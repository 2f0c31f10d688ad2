/*
 * Runs outside tools and the program under test as child processes for the display tests. RunTool
 * runs a command to its end and returns its trimmed output, and FindWindows passes it an anchored,
 * escaped title pattern for xdotool. DisplayHold keeps one xdotool connected to the display.
 * ShownProgram starts the program in its own process group and appends its output to one temporary
 * file, noting where each start begins. WaitWindow polls ShownProgram and FindWindows in short
 * slices, and StartShowing starts the program again, up to three starts in all, when that start's
 * output says it could not connect.
 */
#include "display_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cstdio>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

namespace apptest {

QString FindTool(const char* name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

// Each regex metacharacter gets a backslash and the whole is anchored, so the title "Plot (1)"
// becomes ^Plot \(1\)$ and matches only that exact name, not a longer one containing it.
QString TitlePattern(const QString& title) {
    QString p = QStringLiteral("^");
    for (QChar c : title) {
        if (QStringLiteral(".[]{}()\\*+?^$|").contains(c)) p += u'\\';
        p += c;
    }
    return p + u'$';
}

QString RunTool(const QString& program, const QStringList& args, int timeoutMs) {
    QProcess p;
    p.start(program, args);
    // A zero or negative timeout is raised to 1 ms, because QProcess treats -1 as waiting forever.
    if (!p.waitForFinished(std::max(timeoutMs, 1))) {
        p.kill();
        p.waitForFinished(2000);
        return {};
    }
    // A crash or nonzero exit yields an empty string, just as a timeout does, so callers cannot
    // tell these apart.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The ms budget becomes RunTool's timeout, so the wait of --sync is cut off by killing xdotool,
// and SkipEmptyParts turns that empty output into an empty list.
QStringList FindWindows(const QString& xdotool, const QString& title, int ms) {
    return RunTool(xdotool,
                   {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--name"), TitlePattern(title)},
                   ms)
        .split(u'\n', Qt::SkipEmptyParts);
}

// ---- DisplayHold

DisplayHold::~DisplayHold() {
    // Nothing to end when Start was never called or the holder has already exited.
    if (holder_.state() == QProcess::NotRunning) return;
    holder_.kill();
    holder_.waitForFinished(2000);
}

std::string DisplayHold::Start(const QString& xdotool) {
    // The hold may itself start just as the last client leaves and be dropped by
    // that reset: it is then made again.
    QByteArray said;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        holder_.setProcessChannelMode(QProcess::MergedChannels);
        // Ten minutes is far beyond any one test; the hold is ended with its test.
        holder_.start(xdotool, {QStringLiteral("getmouselocation"), QStringLiteral("sleep"), QStringLiteral("600")});
        if (!holder_.waitForStarted(10000)) return "xdotool did not start: " + holder_.errorString().toStdString();
        said.clear();
        QElapsedTimer timer;
        timer.start();
        // Reading stops at the first "x:" of the pointer report, after 10 s, or when xdotool
        // exits; the 200 ms waits let an early exit be seen promptly.
        while (!said.contains("x:") && timer.elapsed() < 10000 && holder_.state() == QProcess::Running) {
            holder_.waitForReadyRead(200);
            said += holder_.readAll();
        }
        // One last read collects what arrived along with the exit, so the failure message below
        // holds everything printed.
        said += holder_.readAll();
        if (said.contains("x:")) return {};
        // A failed attempt is ended before holder_ is started again.
        holder_.kill();
        holder_.waitForFinished(2000);
    }
    return "no client stays connected to the display; xdotool printed: " + said.toStdString();
}

// ---- ShownProgram

ShownProgram::ShownProgram() { output_.open(); }

ShownProgram::~ShownProgram() { Stop(); }

bool ShownProgram::Start(const QString& program, const QStringList& args, const QString& home, const QString& folder) {
    // Any earlier run is ended first, so one ShownProgram never has two programs alive.
    Stop();
    // Output goes after all earlier starts; lastStart_ marks this start's header, so
    // CouldNotConnect reads only this run.
    output_.seek(output_.size());
    lastStart_ = output_.size();
    output_.write(QStringLiteral("== start %1: %2 %3\n").arg(++starts_).arg(program, args.join(u' ')).toUtf8());
    output_.flush();

    // HOME and each XDG folder point inside home, so whatever the program writes there stays out
    // of the real user's folders.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(folder);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(output_.fileName(), QIODevice::Append);
    // A group of its own, ended whole: a script's build steps would otherwise run
    // on after it and write into the home folder the test removes.
    process_.setChildProcessModifier([] { ::setpgid(0, 0); });
    process_.start(program, args);
    if (!process_.waitForStarted(10000)) return false;
    // setpgid(0, 0) in the child makes its pid the group id, which is why Stop can signal -group_.
    group_ = pid_t(process_.processId());
    return true;
}

bool ShownProgram::Running() {
    if (process_.state() == QProcess::NotRunning) return false;
    // waitForFinished(0) lets QProcess take note of an exit that state() alone may not show yet.
    return !process_.waitForFinished(0);
}

bool ShownProgram::WaitEnded(int ms) {
    return process_.state() == QProcess::NotRunning || process_.waitForFinished(std::max(ms, 1));
}

bool ShownProgram::EndedNormally() const {
    return process_.state() == QProcess::NotRunning && process_.exitStatus() == QProcess::NormalExit;
}

void ShownProgram::Stop() {
    // The group, also when the program itself has ended and something it started
    // has not.
    if (group_ > 0) ::kill(-group_, SIGTERM);
    if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(5000)) {
        if (group_ > 0) ::kill(-group_, SIGKILL);
        process_.waitForFinished(5000);
    }
    // Cleared so that a later Stop, such as the destructor's, sends no signal to a group id the
    // system may have given out again.
    group_ = 0;
}

std::string ShownProgram::Output() const {
    QFile f(output_.fileName());
    if (!f.open(QIODevice::ReadOnly)) return "(its output cannot be read: " + f.errorString().toStdString() + ")";
    return f.readAll().toStdString();
}

bool ShownProgram::CouldNotConnect() {
    if (Running()) return false;
    QFile f(output_.fileName());
    // Output before lastStart_ belongs to earlier starts, so their connect failures are not
    // counted again.
    if (!f.open(QIODevice::ReadOnly) || !f.seek(lastStart_)) return false;
    return f.readAll().contains("could not connect to display");
}

// ---- waiting for windows

QString WaitWindow(ShownProgram& shown, const QString& xdotool, const QString& title, int waitMs,
                   const QString& other) {
    QElapsedTimer timer;
    timer.start();
    // left is worked out again from the elapsed time on each pass; once it reaches zero the loop
    // ends with no window.
    for (qint64 left = waitMs; left > 0; left = waitMs - timer.elapsed()) {
        if (!shown.Running()) return {};
        // Short slices, so that a program that ended is seen soon.
        const QStringList ids = FindWindows(xdotool, title, int(std::min<qint64>(left, 2000)));
        for (const QString& id : ids)
            if (id != other) return id;
        if (!ids.isEmpty()) QThread::msleep(100);  // only the one before: it is closing
    }
    return {};
}

QString StartShowing(ShownProgram& shown, const QString& xdotool, const QString& program, const QStringList& args,
                     const QString& home, const QString& folder, const QString& title, int waitMs) {
    constexpr int kStarts = 3;
    // Leaves only by return: after a failed Start, a found window, the third start, or an empty
    // result that was not a connect failure.
    for (int start = 1;; ++start) {
        if (!shown.Start(program, args, home, folder)) return {};
        const QString window = WaitWindow(shown, xdotool, title, waitMs);
        if (!window.isEmpty() || start == kStarts || !shown.CouldNotConnect()) return window;
        std::printf("start %d of %s could not connect to the display; starting it again\n", start,
                    program.toLocal8Bit().constData());
    }
}

}  // namespace apptest
