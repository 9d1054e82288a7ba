/*
 * Runs a function in a forked child that has dropped to user and group 65534 and passes its exit
 * code back to the parent.
 */
#include "other_user.h"

#include <errno.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace suite {

namespace {

constexpr unsigned kNobody = 65534;

}  // namespace

unsigned OtherUserId() { return kNobody; }

int AsOtherUser(const std::function<int()>& fn)
{
    // Only root can change its user ids, so any other user gets -1 without a fork.
    if (geteuid() != 0)
        return -1;
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // 255 tells the parent that the change of user was refused.
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0 || geteuid() != kNobody)
            _exit(255);
        // Masked to a byte, so a result of 255 reads as refusal.
        _exit(fn() & 0xFF);
    }
    int status = 0;
    pid_t reaped;
    do
        reaped = waitpid(child, &status, 0);
    while (reaped < 0 && errno == EINTR);
    if (reaped != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace suite
