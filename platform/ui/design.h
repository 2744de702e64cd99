// A form's stored layout: where each control stands, in pixels at 96 pixels per inch, with its first
// text. Plain data, so a form's design reads as a table and not as a string of calls.
#pragma once

namespace platform {

struct Bounds {
  int left, top, width, height;
};

struct FormDesign {
  const char* caption;
  Bounds window;  // outer bounds, frame included
  int client_width, client_height;
  double font_points;
};

inline constexpr int kNoTabStop = -1;

struct ControlDesign {
  Bounds bounds;  // within the form's client area
  int tab_order;  // kNoTabStop for a control that never takes the focus
  const char* text;
  bool visible = true;
};

}  // namespace platform
