#pragma once
// Runs some of this test binary's own tests in a child process with an environment of their own
// (for libraries that keep their first connection for the life of the process), and waits,
// bounded, for its exit status.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace korvanta::testing {

struct SelfRun {
  std::string filter;                        // which tests; disabled ones included
  std::vector<std::string> set_env;          // "NAME=value" lines put first
  std::vector<std::string> drop_env;         // names left out of the child's environment
  std::vector<std::string> through;          // a command the child runs under, e.g. dbus-run-session --
  std::chrono::seconds limit{60};
};

// The child's exit status; -1 when it could not start, was killed, or overran its limit.
inline int run_self(const SelfRun& run) {
  std::vector<std::string> env_text = run.set_env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view line(*entry);
    bool dropped = false;
    for (const auto& name : run.drop_env) dropped = dropped || line.starts_with(name + "=");
    if (!dropped) env_text.emplace_back(line);
  }
  std::vector<char*> env;
  for (auto& line : env_text) env.push_back(line.data());
  env.push_back(nullptr);
  std::vector<std::string> args = run.through;
  args.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
  args.push_back("--gtest_filter=" + run.filter);
  args.push_back("--gtest_also_run_disabled_tests");
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), env.data()) != 0) return -1;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + run.limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return -1;
}

}  // namespace korvanta::testing
