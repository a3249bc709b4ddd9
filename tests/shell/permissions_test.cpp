/*
 * Checks the fixed list of page operations and who may call them. Each operation is a
 * "group:action" string granted only to the window labelled "main". Matching is exact, and a
 * refusal yields a sentence naming both the window and the operation.
 */
#include "shell/permissions.hpp"

#include <gtest/gtest.h>

#include <set>

namespace korvanta::shell {
namespace {

TEST(Permissions, ListsNinetyTwoDistinctOperationsInNineGroups) {
  const auto operations = permitted_operations();
  std::set<std::string_view> distinct(operations.begin(), operations.end());
  std::set<std::string_view> groups;
  // A name without ':' counts as a group of its own, because find returns npos and substr keeps
  // the whole name.
  for (const auto name : operations) groups.insert(name.substr(0, name.find(':')));
  EXPECT_EQ(operations.size(), 92u);
  EXPECT_EQ(distinct.size(), 92u);
  EXPECT_EQ(groups.size(), 9u);
}

TEST(Permissions, GrantsThePagesOperationsToTheMainWindowOnly) {
  for (const auto operation : {"event:listen", "event:unlisten", "window:is_maximized", "window:minimize",
                               "window:toggle_maximize", "window:close", "window:start_dragging",
                               "window:internal_toggle_maximize"}) {
    EXPECT_TRUE(is_permitted("main", operation)) << operation;
    EXPECT_FALSE(is_permitted("other", operation)) << operation;
    EXPECT_FALSE(is_permitted("", operation)) << operation;
  }
}

TEST(Permissions, RefusesOperationsOutsideTheList) {
  // Matching is exact and case-sensitive: a bare group, an empty name, upper case or a trailing
  // space are all refused.
  for (const auto operation : {"window:set_title", "opener:open_url", "window", "", "WINDOW:CLOSE", "window:close "})
    EXPECT_FALSE(is_permitted("main", operation)) << operation;
  EXPECT_EQ(refusal_text("main", "window:set_title"), "The window \"main\" may not call window:set_title.");
}

}  // namespace
}  // namespace korvanta::shell
