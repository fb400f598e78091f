/*
 * Launches a program with pipes on its stdout and stderr, drains both until they close or a
 * deadline passes, and reports the exit status, whether it was killed, and the captured text.
 * runProgram builds argv and envp before fork so the child only redirects and execs, and
 * previewTool names the build's preview binary for the tests that run it.
 */
#include "ToolRun.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vp::test {

std::string previewTool() {
    return std::string(VP_BIN_DIR) + "/vellapane-quicklook";
}

ToolResult runProgram(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& env,
                      std::chrono::milliseconds deadline) {
    ToolResult result;
    int out[2];
    int err[2];
    // O_CLOEXEC closes the original pipe ends at exec, while dup2 makes copies without that flag,
    // so the child keeps only its stdout and stderr.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return result;
    // Everything the child needs is made before the fork: only exec follows it there.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        // An override replaces any inherited entry of the same name: with env {"LANG", ""} the
        // inherited LANG entry is skipped and "LANG=" is appended. An entry without '=' is
        // compared whole, since substr up to npos takes all of it.
        if (!env.contains(text.substr(0, text.find('='))))
            environment.push_back(std::move(text));
    }
    for (const auto& [name, value] : env)
        environment.push_back(name + "=" + value);
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    // envp points into environment's strings, which stay in place because that vector is not
    // changed after this.
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // With the parent's write ends closed, a read returns 0 once the child and anything it started
    // have closed theirs. The deadline is fixed once, and each poll waits only for the time that
    // is left.
    const auto end = std::chrono::steady_clock::now() + deadline;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR also lead to a read; its 0 or error result retires that pipe and
            // lowers open, so the loop ends when both are done.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // After a timeout or a poll error, one or both pipes are still open here.
    for (auto& fd : fds)
        if (fd.fd >= 0)
            ::close(fd.fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // waitpid also reaps a killed child. Only a normal exit sets status: exit(3) gives 3, while a
    // timeout or a signal leaves -1.
    if (!result.timedOut && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

} // namespace vp::test
