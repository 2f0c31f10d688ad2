#pragma once
// An environment variable named for as long as a test needs it, and given back
// as it was when the guard goes, however the test ends (a failed ASSERT returns
// early): a test program run whole runs every test in one process, and a
// TMPDIR left naming a folder a test removed fails every test after it.

#include <cstdlib>
#include <optional>
#include <string>

namespace kvtest {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* was = std::getenv(name)) was_ = was;
        ::setenv(name, value.c_str(), 1);
    }
    // Unset again where it was unset: an empty value is not the same (an empty
    // TMPDIR names no folder).
    ~ScopedEnv() {
        if (was_)
            ::setenv(name_.c_str(), was_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> was_;
};

}  // namespace kvtest
