/*
 * Forks a child that takes on another account and runs a test's work there, and gives a data
 * directory and its three files the owner, group and modes that such accounts share.
 */
#include "support/run_as_member.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tb::test {

int RunAsMember(uid_t user, gid_t group, const std::function<int()>& what) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const gid_t groups[] = {group};
    // The groups are set while still root, since setuid gives up the right to change them.
    if (setgroups(1, groups) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(90);
    try {
      _exit(what());
    } catch (...) {
      _exit(91);
    }
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool ShareBoard(const std::string& path, uid_t owner, gid_t group, mode_t mode) {
  if (chown(path.c_str(), 0, group) != 0 || chmod(path.c_str(), 0770) != 0) return false;
  for (const char* name : {"TBUSERS.DAT", "TBUSERS.PTR", "TBUSERS.MSG"}) {
    const std::string file = path + "/" + name;
    if (chown(file.c_str(), owner, group) != 0 || chmod(file.c_str(), mode) != 0) return false;
  }
  return true;
}

}  // namespace tb::test
