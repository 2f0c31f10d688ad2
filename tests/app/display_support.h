#pragma once
// What the display tests (show_app_test.cpp, show_mainroad_test.cpp) share: tools
// on the PATH, windows found by their titles with xdotool, one client held on the
// display for a whole test, and the program started with a home of its own, what it
// prints kept to be shown when the test fails.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <string>

#include <sys/types.h>

namespace apptest {

// The tool's path on the PATH; empty when there is none.
QString FindTool(const char* name);

// A title as a whole-name pattern for `xdotool search --name` (POSIX extended).
QString TitlePattern(const QString& title);

// Output of a short command, trimmed; empty when it fails or outlasts timeoutMs
// (it is killed then).
QString RunTool(const QString& program, const QStringList& args, int timeoutMs = 10000);

// Visible windows titled title, waited for up to ms by one xdotool that searches
// again by itself (`search --sync`), not a new one a few times a second.
QStringList FindWindows(const QString& xdotool, const QString& title, int ms);

// One client kept connected to the display while this lives. An X server started
// without -noreset resets each time its last client leaves, and the reset drops
// every connection still being set up: a program starting just as an xdotool that
// was looking for windows ends dies with "could not connect to display". With a
// client always there the server never resets.
class DisplayHold {
public:
    DisplayHold() = default;
    ~DisplayHold();
    DisplayHold(const DisplayHold&) = delete;
    DisplayHold& operator=(const DisplayHold&) = delete;

    // Connects (an xdotool that reports the pointer, so once it is connected, and
    // then sleeps); empty when it is, else why not.
    std::string Start(const QString& xdotool);

private:
    QProcess holder_;
};

// The program under test, on the display (QT_QPA_PLATFORM=xcb), in a process group
// of its own, with HOME and the XDG folders inside home; everything it prints, on
// either channel and over all its starts, is kept in a file of its own.
class ShownProgram {
public:
    ShownProgram();
    ~ShownProgram();
    ShownProgram(const ShownProgram&) = delete;
    ShownProgram& operator=(const ShownProgram&) = delete;

    // Starts program with args in folder (the test program's working folder when
    // empty); false when it could not be started.
    bool Start(const QString& program, const QStringList& args, const QString& home, const QString& folder = {});
    bool Running();
    // Waits up to ms for the program to end by itself; false when it did not.
    bool WaitEnded(int ms);
    bool EndedNormally() const;
    // Ends the program and whatever it started; never waits long.
    void Stop();
    // Everything the program printed, each start's under a line naming it.
    std::string Output() const;
    // The last start ended by itself, saying that it could not connect to the display.
    bool CouldNotConnect();

private:
    QProcess process_;
    pid_t group_ = 0;  // the program's process group, while it may live
    QTemporaryFile output_;
    qint64 lastStart_ = 0;  // where the last start's output begins in output_
    int starts_ = 0;
};

// Starts the program (ShownProgram::Start) and waits up to waitMs for a visible
// window titled title other than `other`: its id, empty when none came. A start
// that could not connect to the display is made again, saying so, up to three in all.
QString StartShowing(ShownProgram& shown, const QString& xdotool, const QString& program, const QStringList& args,
                     const QString& home, const QString& folder, const QString& title, int waitMs);

// Waits up to waitMs for a visible window of the running program titled title
// other than `other`; empty when none came or the program ended first.
QString WaitWindow(ShownProgram& shown, const QString& xdotool, const QString& title, int waitMs,
                   const QString& other = {});

}  // namespace apptest
