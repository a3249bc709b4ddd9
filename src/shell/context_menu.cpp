/*
 * Trims a WebKit context menu to its text-editing entries. An item stays when its stock action is
 * one of the listed editing actions. A separator stays only right after a kept non-separator, so
 * none leads and no two touch; a trailing one is dropped at the end.
 */
#include "shell/context_menu.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

namespace korvanta::shell {

namespace {

constexpr WebKitContextMenuAction kEditingActions[] = {
    WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_CUT,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
    WEBKIT_CONTEXT_MENU_ACTION_DELETE,
    WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
    WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
    WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
    WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
    WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
    WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
};

bool edits_text(WebKitContextMenuItem* item) {
  return std::find(std::begin(kEditingActions), std::end(kEditingActions),
                   webkit_context_menu_item_get_stock_action(item)) != std::end(kEditingActions);
}

}  // namespace

void keep_editing_items(WebKitContextMenu* menu) {
  // Removal waits until the walk ends, so the GList being iterated is not changed under the loop.
  std::vector<WebKitContextMenuItem*> unwanted;
  WebKitContextMenuItem* last_kept = nullptr;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    const bool separator = webkit_context_menu_item_is_separator(item);
    // Example: [Separator, Copy, Separator, Separator, Back, Paste] keeps Copy, the separator
    // after it, and Paste; the leading and second separators go, and Back is not an editing
    // action.
    const bool keep = separator ? last_kept && !webkit_context_menu_item_is_separator(last_kept) : edits_text(item);
    if (keep) last_kept = item;
    else unwanted.push_back(item);
  }
  // Only the last kept item can leave a separator at the end, since a kept separator is never
  // followed by another kept one.
  if (last_kept && webkit_context_menu_item_is_separator(last_kept)) unwanted.push_back(last_kept);
  // Removing drops the menu's reference; the list above is not read again.
  for (auto* item : unwanted) webkit_context_menu_remove(menu, item);
}

}  // namespace korvanta::shell
