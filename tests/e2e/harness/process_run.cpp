/*
 * Runs a program as a child process without a terminal and returns its standard output, its error
 * output and one exit number. The parent drains both pipes together until each reaches its end or
 * the deadline passes, then reaps the child. The tbusers job helper builds on this by putting
 * faketime and a date before the command line.
 */
#include "e2e/harness/process_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace tb::e2e {

ProcessResult RunWithoutTerminal(const ProcessOptions& options) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  // Copies the child may hand to exec and putenv.
  std::vector<std::string> argv = options.argv;
  std::vector<std::string> environment = options.environment;

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Must come before exec, so that the program starts in its new session.
    setsid();  // no controlling terminal: /dev/tty cannot be opened
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    // 126 reports a failed chdir, 127 below a failed exec; _exit skips the exit handlers and stdio
    // buffers copied from the parent.
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (options.inheritEnvironment) {
      for (std::string& e : environment) putenv(e.data());
      execvp(args[0], args.data());
    } else {
      std::vector<char*> env;
      for (std::string& e : environment) env.push_back(e.data());
      env.push_back(nullptr);
      execve(args[0], args.data(), env.data());
    }
    _exit(127);
  }
  // While the parent held these write ends open, read would never report end of file and the loop
  // would run to its deadline.
  close(outPipe[1]);
  close(errPipe[1]);
  ProcessResult result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  int openPipes = 2;
  while (openPipes > 0 && std::chrono::steady_clock::now() < deadline) {
    // The 200 ms limit lets the deadline be checked even when the child is silent.
    if (poll(fds, 2, 200) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        // poll passes over a negative descriptor, so the finished pipe stays in the array
        // harmlessly.
        fds[i].fd = -1;
        --openPipes;
      }
    }
  }
  if (openPipes > 0) kill(pid, SIGKILL);
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed at the deadline by SIGKILL (9) gives 137, as a shell would report it.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string TbusersPath() {
  const char* dir = std::getenv("TB_BINARY_DIR");
  // Absolute, because the child changes directory before exec.
  return std::filesystem::absolute(std::string(dir ? dir : ".") + "/tbusers").string();
}

bool HaveFaketime() { return std::system("command -v faketime >/dev/null 2>&1") == 0; }

ProcessResult RunTbusersJob(const std::string& directory, const std::string& date,
                            const std::vector<std::string>& arguments) {
  ProcessOptions options;
  options.argv = {"faketime", date, TbusersPath()};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.workingDirectory = directory;
  std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";  // faketime preloads first
  if (const char* old = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + old;
  options.environment = {asan};
  return RunWithoutTerminal(options);
}

// Counts bytes without the newline: "ab\nabcd" gives 4, empty text 0. A last line without a
// newline counts too.
std::size_t LongestLine(const std::string& text) {
  std::size_t longest = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    longest = std::max(longest, end - start);
    start = end + 1;
  }
  return longest;
}

}  // namespace tb::e2e
