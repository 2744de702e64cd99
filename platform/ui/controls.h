// The form and the controls a form is made of, each only as thick as it must be to behave as a user
// of this kind of window expects. Their texts are UTF-8 byte strings. Each toolkit's backend declares
// them with the same members, for shell/ to use alike:
//   TObject, the sender of an event;
//   TButton(TForm*): SetText, SetOnClick(void(TObject* sender)), run on a click, or on Space or
//     Enter while the button has the focus;
//   TLabel(TForm*): SetText, Caption; TEdit(TForm*): SetText, Text;
//   TMemo(TForm*): SetText, Lines, a text field that is never shown and whose lines are bytes;
//   TForm: SetCaption, Arrange(design, {{control, design}, ...}), which lays the form out from its
//     design at the screen's pixels per inch, grown where the system's font needs more room, and
//     gives the first tab stop the focus.
#pragma once

#if defined(_WIN32)
#include "platform/ui/win32/controls.h"
#else
#include "platform/ui/qt/controls.h"
#endif
