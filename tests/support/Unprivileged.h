#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

namespace vp::test {

// The user and group a test's unprivileged child runs as: "nobody" when the tests run as
// root, the current user otherwise.
uid_t unprivilegedUid();
gid_t unprivilegedGid();

// Runs `body` in a child process under the unprivileged user (no supplementary groups) and
// returns what it returned; a child that died says so instead. Files the child is to reach
// must be open to that user.
std::string runUnprivileged(const std::function<std::string()>& body);

} // namespace vp::test
