// A dialog template as the window library keeps it in a module's resources: caption, font, size
// and the controls, every position and size in dialog units. Plain data, so a page can declare its
// template as a constexpr table; rendered_dialog.h turns one into widgets.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace orvik::ui {

enum class DialogItemKind { GroupBox, DropDownList, CheckBox, PushButton, StaticText };

// Control ID of the items nothing refers to (labels).
inline constexpr int kUnboundItemId = -1;
// Style bits the rendering honours.
inline constexpr std::uint32_t kStaticRightAligned = 0x2;  // a static text's right alignment
inline constexpr std::uint32_t kComboDropDownList = 0x3;   // a list that cannot be typed into

struct DialogItem {
  int id;
  DialogItemKind kind;
  std::string_view text;
  int x;
  int y;
  int cx;
  int cy;
  std::uint32_t style;
};

struct DialogTemplate {
  int id;
  std::string_view caption;
  std::string_view fontName;
  int pointSize;
  int cx;
  int cy;
  std::uint32_t style;
  std::span<const DialogItem> items;

  // The first item with control ID `itemId`; null when there is none (or for kUnboundItemId).
  constexpr const DialogItem* Find(int itemId) const {
    if (itemId == kUnboundItemId) return nullptr;
    for (const DialogItem& item : items) {
      if (item.id == itemId) return &item;
    }
    return nullptr;
  }
};

}  // namespace orvik::ui
