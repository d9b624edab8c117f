#ifndef VELM_TESTS_SUPPORT_UNPRIVILEGED_RUN_POSIX_H
#define VELM_TESTS_SUPPORT_UNPRIVILEGED_RUN_POSIX_H

// Runs of velm for the tests of permissions. Permissions do not bind root,
// so where the tests run as root such a run becomes the unprivileged user
// nobody (user and group 65534) before velm starts. That user may not reach
// the build tree (a checkout in a private directory, /root say), so the velm
// it starts is a copy in a directory of its own that every user can reach.
// As any other user the runs stay that user's, with the built velm.

#include <memory>
#include <string>

#include "support/test_support.h"

namespace velm {
namespace test {

class UnprivilegedRuns {
public:
    UnprivilegedRuns();
    ~UnprivilegedRuns();
    UnprivilegedRuns(const UnprivilegedRuns&) = delete;
    UnprivilegedRuns& operator=(const UnprivilegedRuns&) = delete;

    /// Why the runs cannot be made here (the user cannot start the copy),
    /// for a test to skip with; empty when they can.
    const std::string& cannot_run() const { return cannot_run_; }
    /// Makes how such a run: the copy as its binary, and the change of user
    /// before it starts, after what how already does in the child.
    void prepare(Invocation& how) const;

private:
    std::unique_ptr<TempDir> bin_;  // the copy's directory, as root only
    std::string binary_;
    std::string cannot_run_;
};

}  // namespace test
}  // namespace velm

#endif
