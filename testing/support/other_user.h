#pragma once
// Another user of the machine, for tests of what one user can do to another's files: a child process
// that has dropped to the unprivileged user "nobody". Only a test running as root can become it.
#include <functional>

namespace suite {

// Runs fn in a child process as the other user and gives its result (0 to 254), or -1 when this
// machine does not let the test become another user. fn runs in a forked copy of a process that may
// have other threads: plain system calls only, no allocation.
int AsOtherUser(const std::function<int()>& fn);
// The other user's user id (the user that AsOtherUser runs as).
unsigned OtherUserId();

}  // namespace suite
