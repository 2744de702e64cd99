// The main window's stored layout: its properties and each control's place, tab order and first text.
#pragma once

#include "platform/ui/design.h"

namespace shell {

struct MainWindowDesign {
  platform::FormDesign form;
  platform::ControlDesign Memo1, B_close, B_work, L_errorlog, E_fileend;
};

inline constexpr MainWindowDesign kMainWindowDesign{
    // Outer 254 x 110 at 192, 109; the client area is what the designer's frame left of it.
    .form = {.caption = "Tavrolin", .window = {192, 109, 254, 110}, .client_width = 246, .client_height = 83,
             .font_points = 8},
    // Below the visible client area and hidden: only the rewrite uses it, through its lines.
    .Memo1 = {.bounds = {8, 112, 185, 89}, .tab_order = 0, .text = "Memo1", .visible = false},
    .B_close = {.bounds = {128, 48, 107, 25}, .tab_order = 1, .text = "Close"},
    .B_work = {.bounds = {128, 16, 107, 25}, .tab_order = 2, .text = "Make files readable"},
    .L_errorlog = {.bounds = {8, 40, 113, 25}, .tab_order = platform::kNoTabStop, .text = "Nothing edited yet"},
    .E_fileend = {.bounds = {8, 16, 113, 21}, .tab_order = 3, .text = "php"},
};

}  // namespace shell
