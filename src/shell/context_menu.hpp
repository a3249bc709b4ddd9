#pragma once
// The web view's context menu: the page is the program's interface, not a document to browse, so
// the menu offers only the editing of text (cut, copy, paste, spelling, input methods), never Back,
// Reload or links to open elsewhere.

#include <webkit2/webkit2.h>

namespace korvanta::shell {

// Removes every item of `menu` that does not edit text, and the separators left at its ends or
// next to each other.
void keep_editing_items(WebKitContextMenu* menu);

}  // namespace korvanta::shell
