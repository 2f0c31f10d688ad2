/*
 * Runs a function in a forked child and returns the text the child writes back through a pipe;
 * AsUser does the same after the child becomes another user.
 */
#include "support/helpers/child_report.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>

namespace kvtest {

std::string InChild(const std::function<std::string()>& body) {
    int pipe[2];
    if (::pipe(pipe) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        std::string told;
        try {
            told = body();
        } catch (const std::exception& e) {
            told = e.what();
        }
        (void)!::write(pipe[1], told.data(), told.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string told;
    char buffer[512];
    // Reads until end of file, which comes once no write end is open; the parent closed its own
    // above. If fork failed, no writer exists, so this ends at once.
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) told.append(buffer, std::size_t(n));
    ::close(pipe[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return "the child did not end well";
    return told;
}

std::optional<std::string> AsUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups,
                                  const std::function<std::string()>& body) {
    if (::geteuid() != 0) return std::nullopt;
    return InChild([&]() -> std::string {
        // Groups and gid are set before uid, because once the uid is no longer the superuser's the
        // child can no longer change them.
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(gid, gid, gid) != 0 ||
            ::setresuid(uid, uid, uid) != 0)
            return "could not become the user";
        return body();
    });
}

}  // namespace kvtest
