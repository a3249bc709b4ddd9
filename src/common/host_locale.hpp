#pragma once

namespace korvanta {

// The host's texts are English, with numbers as the page, the peers and the files expect them.
// The window's toolkit takes the whole locale from the user's environment at start; this keeps the
// user's character handling (file names, input methods) and gives system messages ("Permission
// denied") and number forms back to the C locale. Call it right after the toolkit's start, before
// any other thread runs.
void keep_host_texts_in_c_locale();

}  // namespace korvanta
