#pragma once
// The property that marks a widget handling the drops of local files itself (the Internet Files
// panel's file list); the main window's opening of dropped files leaves its drops alone.

namespace kv::ui {
inline constexpr const char *kOwnDropsProperty = "kvOwnDrops";
} // namespace kv::ui
