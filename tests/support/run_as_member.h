#pragma once
// Work done by another account in a child process, as two members of the group that shares a
// board run tbusers each. Needs root.
#include <functional>
#include <string>

#include <sys/types.h>

namespace tb::test {

// Runs what in a child as account user, whose own group has the same number, and a member of
// group besides; the child's exit code (what's return value; 90 when the child could not
// become that account, 91 when what threw, as a job ends on a fatal file error), or -1.
int RunAsMember(uid_t user, gid_t group, const std::function<int()>& what);

// Makes the data directory at path a board group shares: the directory root's, group's and
// 0770 (no set-group-id, so a new file takes its maker's own group), TBUSERS.DAT, .PTR and
// .MSG owner's and group's with mode. False when a step failed.
bool ShareBoard(const std::string& path, uid_t owner, gid_t group, mode_t mode);

}  // namespace tb::test
