#pragma once
// Which of the shell's own operations the page may call. Every entry is granted to the window
// "main" only; the launcher's commands are not subject to this list.

#include <span>
#include <string>
#include <string_view>

namespace korvanta::shell {

inline constexpr std::string_view kMainWindowLabel = "main";

// Operation names as "<group>:<operation>".
std::span<const std::string_view> permitted_operations();

bool is_permitted(std::string_view window_label, std::string_view operation);

std::string refusal_text(std::string_view window_label, std::string_view operation);

}  // namespace korvanta::shell
