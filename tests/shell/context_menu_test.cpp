/*
 * Checks that keep_editing_items strips a WebKit context menu down to its text-editing entries. A
 * helper builds a real menu from a list of stock actions, filters it in place and reads back what
 * remains, so each case compares lists of actions. GTK must be started on a display first.
 */
#include "shell/context_menu.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace korvanta::shell {
namespace {

using Action = WebKitContextMenuAction;
// NO_ACTION marks separators in both the offered and the kept lists, since separator items carry
// no stock action.
constexpr Action kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

std::vector<Action> kept_from(const std::vector<Action>& offered) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (const Action action : offered)
    webkit_context_menu_append(menu, action == kSeparator ? webkit_context_menu_item_new_separator()
                                                          : webkit_context_menu_item_new_from_stock_action(action));
  keep_editing_items(menu);
  std::vector<Action> kept;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    kept.push_back(webkit_context_menu_item_is_separator(item) ? kSeparator
                                                               : webkit_context_menu_item_get_stock_action(item));
  }
  // The menu is released once its items have been copied out as actions.
  g_object_unref(menu);
  return kept;
}

TEST(ContextMenu, OffersOnlyTheEditingOfText) {
  // The test fails rather than skips where no display is available, since the menu objects need
  // GTK initialized.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display";
  struct Case {
    const char* where;
    std::vector<Action> offered, kept;
  };
  // Besides removing entries, the filter drops separators that would end up trailing or doubled.
  // After copy, the trailing separator goes, and of the two separators around the removed image
  // item only one stays.
  const Case cases[] = {
      {"the page",
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
       {}},
      {"a link",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD},
       {}},
      {"selected text",
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY}},
      {"a text field",
       {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_CUT,
        WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
        kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, WEBKIT_CONTEXT_MENU_ACTION_UNICODE},
       {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_CUT,
        WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
        WEBKIT_CONTEXT_MENU_ACTION_UNICODE}},
  };
  for (const auto& c : cases) EXPECT_EQ(kept_from(c.offered), c.kept) << "a menu on " << c.where;
}

}  // namespace
}  // namespace korvanta::shell
