#pragma once
// A part of a test run in a child process of its own, for what the test's own
// process may not do (become another user, give up a capability): the child's
// report comes back through a pipe, empty where nothing went wrong.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kvtest {

// What body, run in a forked child, tells (the text of an exception it throws
// too); "the child did not end well" where it did not return, "no pipe" where
// no child could be told to report.
std::string InChild(const std::function<std::string()>& body);

// What body tells, run in a child as the user uid with the group gid and the
// further groups (none: of no group but gid); "could not become the user" where
// the child could not. None where this process is not the superuser.
std::optional<std::string> AsUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups,
                                  const std::function<std::string()>& body);

}  // namespace kvtest
