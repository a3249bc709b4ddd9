#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "common/own_environment.hpp"
#include "common/process.hpp"
#include "shell/opener.hpp"
#include "shell/shell.hpp"
#include "support/run_task.hpp"

namespace korvanta::shell {
namespace {

constexpr const char* kFramePath = "WEBKIT_DISABLE_DMABUF_RENDERER";

std::string child_sees(const std::string& name) {
  auto child = start_process({.program = "sh", .args = {"-c", "printf %s \"${" + name + "-unset}\""}});
  if (!child) return child.error();
  auto seen = testing::run_task((*child)->take_stdout()->read_to_end(4096));
  testing::run_task((*child)->wait());
  return seen.value_or("unreadable");
}

bool launch_context_sets(const std::string& name) {
  const auto context = launch_context_for_children();
  char** environment = g_app_launch_context_get_environment(context.get());
  const bool set = g_environ_getenv(environment, name.c_str()) != nullptr;
  g_strfreev(environment);
  return set;
}

// The window's frame path is its own choice: games, servers, installers and the browser the opener
// starts get the environment as the user had it, while a value the user set reaches them unchanged.
TEST(OwnEnvironment, ChildrenGetTheEnvironmentAsTheUserHadIt) {
  if (std::getenv(kFramePath)) GTEST_SKIP() << "the user set " << kFramePath << " themselves";
  ::setenv("KORVANTA_USERS_OWN_CHOICE", "theirs", 1);
  set_own_environment_variable("KORVANTA_USERS_OWN_CHOICE", "ours");

  prefer_shared_memory_frames();

  EXPECT_STREQ(std::getenv(kFramePath), "1");
  EXPECT_EQ(child_sees(kFramePath), "unset");
  EXPECT_FALSE(launch_context_sets(kFramePath));
  EXPECT_EQ(child_sees("KORVANTA_USERS_OWN_CHOICE"), "theirs");
  EXPECT_TRUE(launch_context_sets("KORVANTA_USERS_OWN_CHOICE"));
}

}  // namespace
}  // namespace korvanta::shell
