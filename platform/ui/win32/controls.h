// The form and its controls over the system's own windows: a top-level window of its own class and
// the system's BUTTON, STATIC and EDIT controls, so that they look, behave and are read out by
// screen readers as in every other small Windows tool. Their texts are UTF-8 byte strings, UTF-16 at
// the system.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/text_lines.h"
#include "platform/ui/design.h"

namespace platform {

class Annotations;
class TForm;

// The sender of an event.
class TObject {
 public:
  virtual ~TObject() = default;
};

// A control: a child window of its form, made when the control is and destroyed with it.
class TControl : public TObject {
 public:
  ~TControl() override;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  virtual void SetText(const std::string& text);
  // A control disabled while it has the focus hands it to the next one in tab order, as in a
  // dialog; else the keyboard would reach no control.
  void SetEnabled(bool enabled);
  bool Focused() const;
  // Gives the control the focus now, or, while its form is not the active window, once it is.
  void SetFocus();
  void* Handle() const { return window_; }  // the HWND
  // What a screen reader calls a control that shows no caption of its own, such as a text field.
  void SetAccessibleName(const std::string& name);

 protected:
  // A child window of `parent` of the system's class `window_class`.
  TControl(TForm* parent, const wchar_t* window_class, std::uint32_t style, std::uint32_t ex_style = 0);
  // A control without a window of its own.
  explicit TControl(TForm* parent);
  std::string WindowText() const;
  // Its form's annotations for screen readers.
  Annotations& FormAnnotations();

 private:
  friend class TForm;
  TForm* form_;
  void* window_ = nullptr;
  void* name_label_ = nullptr;  // the HWND of the hidden label that names it, or null
  int id_ = 0;
};

class TButton : public TControl {
 public:
  using Handler = std::function<void(TObject* sender)>;

  explicit TButton(TForm* parent);
  // Runs on a click, a Space or an Enter while the button has the focus. A failure that the handler
  // lets go is shown by the application, and the program goes on.
  void SetOnClick(Handler handler) { on_click_ = std::move(handler); }
  void Click();

 private:
  Handler on_click_;
};

class TLabel : public TControl {
 public:
  explicit TLabel(TForm* parent);
  std::string Caption() const { return WindowText(); }
  // Has screen readers speak the label's text now, though the user is elsewhere: a status that the
  // user awaits. The label is a live region.
  void Announce();

 private:
  bool live_ = false;
};

class TEdit : public TControl {
 public:
  explicit TEdit(TForm* parent);
  std::string Text() const { return WindowText(); }
};

// A multi-line text field whose lines are bytes. It is never shown in this program, so it has no
// window and holds only its lines.
class TMemo : public TControl {
 public:
  explicit TMemo(TForm* parent);
  void SetText(const std::string& text) override;

  TStrings Lines;
};

class TForm : public TObject {
 public:
  TForm();
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  void SetCaption(const std::string& caption);

  struct Placement {
    TControl& control;
    const ControlDesign& design;
  };
  // Lays the form and its controls out from their design, in the system's message font at the
  // window's pixels per inch. Sizes follow the pixels per inch, and grow further, all together,
  // where the font needs more room than the design's did, so that no caption is cut off. The tab
  // order is the design's, and the focus goes to its first control once the form is shown. The
  // form lays itself out anew when its pixels per inch change, so `design` and the controls' designs
  // must outlive it.
  void Arrange(const FormDesign& design, std::initializer_list<Placement> controls);

  void Show();
  // Closes the form as its close box does.
  void Close();
  void* Handle() const { return window_; }  // the HWND

  // The form's answer to a message sent to its window; false for those it leaves to the system.
  bool Answer(unsigned message, std::uintptr_t wparam, std::intptr_t lparam, std::intptr_t& result);

 private:
  friend class TControl;
  int Adopt(TControl& control);
  TButton* ButtonWithId(int id) const;
  struct Size {
    int width, height;
  };
  // Sizes the controls and gives them their font for `dpi`; returns the outer size the form needs.
  Size LayOut(unsigned dpi);

  void* window_ = nullptr;
  std::unique_ptr<Annotations> annotations_;  // what screen readers read of the controls besides
  void* font_ = nullptr;  // the HFONT that the form and its controls are drawn in
  std::vector<TControl*> controls_;
  const FormDesign* design_ = nullptr;
  std::vector<std::pair<TControl*, const ControlDesign*>> placements_;
  TControl* first_focus_ = nullptr;
  void* last_focus_ = nullptr;  // the HWND that had the focus when the form was last active
};

}  // namespace platform
