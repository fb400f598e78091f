/*
 * Runs a test body in a forked child, which first drops to nobody with no supplementary groups
 * when running as root. The child passes the body's string back over a pipe and leaves with _exit,
 * so static destructors do not run in it. The parent reads to end of file, then reaps the child.
 */
#include "support/Unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vp::test {

uid_t unprivilegedUid() {
    if (::geteuid() != 0)
        return ::geteuid();
    const passwd* nobody = ::getpwnam("nobody");
    return nobody ? nobody->pw_uid : 65534;
}

gid_t unprivilegedGid() {
    if (::geteuid() != 0)
        return ::getegid();
    const passwd* nobody = ::getpwnam("nobody");
    return nobody ? nobody->pw_gid : 65534;
}

std::string runUnprivileged(const std::function<std::string()>& body) {
    const uid_t uid = unprivilegedUid();
    const gid_t gid = unprivilegedGid();
    int fds[2];
    if (::pipe(fds) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child < 0)
        return "no fork";
    if (child == 0) {
        ::close(fds[0]);
        std::string answer;
        // Groups and gid are changed before setuid, because afterwards the process no longer has
        // the right to change them.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            answer = "could not become the unprivileged user";
        else
            answer = body();
        size_t done = 0;
        while (done < answer.size()) {
            ssize_t n = ::write(fds[1], answer.data() + done, answer.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string answer;
    char buffer[4096];
    ssize_t n;
    // Reading reaches end of file only because both processes have closed their copy of the write
    // end.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child died";
    return answer;
}

} // namespace vp::test
