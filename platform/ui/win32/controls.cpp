#include "platform/ui/win32/controls.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/application.h"
#include "platform/ui/win32/accessibility.h"
#include "platform/ui/win32/dpi.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows.h"

namespace platform {
namespace {

constexpr wchar_t kFormClass[] = L"TavrolinForm";
constexpr double kDesignDpi = 96.0;
// Ids of the form's controls; below them lie IDOK and IDCANCEL, which the dialog keys send and no
// control answers to.
constexpr int kFirstId = 100;

HWND Hwnd(void* window) { return static_cast<HWND>(window); }

int Scaled(int design, double scale) { return static_cast<int>(std::lround(design * scale)); }

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* form = reinterpret_cast<TForm*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  std::intptr_t result = 0;
  if (form != nullptr && form->Answer(message, wparam, lparam, result)) return result;
  return ::DefWindowProcW(window, message, wparam, lparam);
}

void RegisterFormClass() {
  WNDCLASSEXW form_class{};
  form_class.cbSize = sizeof form_class;
  form_class.lpfnWndProc = FormProc;
  form_class.hInstance = ::GetModuleHandleW(nullptr);
  form_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  form_class.hIcon = ::LoadIconW(form_class.hInstance, MAKEINTRESOURCEW(1));
  form_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form_class.lpszClassName = kFormClass;
  ::RegisterClassExW(&form_class);  // fails harmlessly for every form after the first
}

// The size that `text` takes in `font`, in pixels.
SIZE TextExtent(HWND window, HFONT font, const std::string& text) {
  SIZE size{};
  HDC dc = ::GetDC(window);
  const HGDIOBJ old = ::SelectObject(dc, font);
  const std::wstring wide = Wide(text);
  ::GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  ::SelectObject(dc, old);
  ::ReleaseDC(window, dc);
  return size;
}

}  // namespace

TControl::TControl(TForm* parent, const wchar_t* window_class, std::uint32_t style, std::uint32_t ex_style)
    : form_(parent) {
  id_ = parent->Adopt(*this);
  window_ = ::CreateWindowExW(ex_style, window_class, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                              Hwnd(parent->Handle()), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_)),
                              ::GetModuleHandleW(nullptr), nullptr);
}

TControl::TControl(TForm* parent) : form_(parent) {}

TControl::~TControl() {
  if (name_label_ != nullptr) ::DestroyWindow(Hwnd(name_label_));
  if (window_ != nullptr) ::DestroyWindow(Hwnd(window_));
  auto& controls = form_->controls_;
  controls.erase(std::remove(controls.begin(), controls.end(), this), controls.end());
  if (form_->first_focus_ == this) form_->first_focus_ = nullptr;
  if (form_->last_focus_ == window_) form_->last_focus_ = nullptr;
}

void TControl::SetEnabled(bool enabled) {
  const HWND control = Hwnd(window_);
  const bool had_focus = ::GetFocus() == control;
  ::EnableWindow(control, enabled);
  if (!enabled && had_focus) {
    const HWND next = ::GetNextDlgTabItem(Hwnd(form_->Handle()), control, FALSE);
    if (next != nullptr && next != control) ::SetFocus(next);
  }
}

bool TControl::Focused() const { return window_ != nullptr && ::GetFocus() == Hwnd(window_); }

void TControl::SetFocus() {
  if (window_ == nullptr) return;
  if (::GetActiveWindow() == Hwnd(form_->Handle())) {
    ::SetFocus(Hwnd(window_));
  } else {
    form_->last_focus_ = window_;
  }
}

void TControl::SetText(const std::string& text) { ::SetWindowTextW(Hwnd(window_), Wide(text).c_str()); }

Annotations& TControl::FormAnnotations() {
  if (!form_->annotations_) form_->annotations_ = std::make_unique<Annotations>();
  return *form_->annotations_;
}

void TControl::SetAccessibleName(const std::string& name) {
  if (window_ == nullptr) return;
  const std::wstring wide = Wide(name);
  FormAnnotations().SetName(Hwnd(window_), wide);
  // The system names an edit control after the label that comes before it in z-order, and so do
  // screen readers that read the window itself: a hidden one, right before it, which never takes
  // the focus or room.
  if (name_label_ == nullptr) {
    name_label_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0,
                                    Hwnd(form_->Handle()), nullptr, ::GetModuleHandleW(nullptr), nullptr);
  }
  ::SetWindowTextW(Hwnd(name_label_), wide.c_str());
  const HWND above = ::GetWindow(Hwnd(window_), GW_HWNDPREV);
  ::SetWindowPos(Hwnd(name_label_), above != nullptr ? above : HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

std::string TControl::WindowText() const {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(Hwnd(window_))) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(Hwnd(window_), text.data(), static_cast<int>(text.size()))));
  return Narrow(text);
}

TButton::TButton(TForm* parent) : TControl(parent, L"BUTTON", BS_PUSHBUTTON) {}

void TButton::Click() {
  if (!on_click_) return;
  try {
    on_click_(this);
  } catch (const std::exception& failure) {
    Application().HandleException(failure);
  }
}

TLabel::TLabel(TForm* parent) : TControl(parent, L"STATIC", SS_LEFT | SS_NOPREFIX) {}

void TLabel::Announce() {
  if (!live_) {
    FormAnnotations().SetLive(Hwnd(Handle()));
    live_ = true;
  }
  ::NotifyWinEvent(EVENT_OBJECT_LIVEREGIONCHANGED, Hwnd(Handle()), OBJID_CLIENT, CHILDID_SELF);
}

TEdit::TEdit(TForm* parent) : TControl(parent, L"EDIT", ES_AUTOHSCROLL, WS_EX_CLIENTEDGE) {}

TMemo::TMemo(TForm* parent) : TControl(parent) {}

void TMemo::SetText(const std::string& text) { Lines.SetText(text); }

TForm::TForm() {
  RegisterFormClass();
  // WS_EX_CONTROLPARENT: Tab and Shift+Tab move through the controls, as in a dialog.
  window_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, kFormClass, L"", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                              ::GetModuleHandleW(nullptr), this);
}

TForm::~TForm() {
  // The controls, members of the form that derives from this, are gone already.
  ::DestroyWindow(Hwnd(window_));
  if (font_ != nullptr) ::DeleteObject(static_cast<HFONT>(font_));
}

int TForm::Adopt(TControl& control) {
  controls_.push_back(&control);
  return kFirstId + static_cast<int>(controls_.size()) - 1;
}

TButton* TForm::ButtonWithId(int id) const {
  for (TControl* control : controls_) {
    if (control->id_ == id) return dynamic_cast<TButton*>(control);
  }
  return nullptr;
}

void TForm::SetCaption(const std::string& caption) { ::SetWindowTextW(Hwnd(window_), Wide(caption).c_str()); }

void TForm::Arrange(const FormDesign& design, std::initializer_list<Placement> controls) {
  SetCaption(design.caption);
  design_ = &design;
  placements_.clear();
  std::vector<const Placement*> tab_stops;
  for (const Placement& placement : controls) {
    placements_.push_back({&placement.control, &placement.design});
    placement.control.SetText(placement.design.text);
    HWND control = Hwnd(placement.control.Handle());
    if (control == nullptr) continue;
    ::ShowWindow(control, placement.design.visible ? SW_SHOWNA : SW_HIDE);
    LONG_PTR style = ::GetWindowLongPtrW(control, GWL_STYLE) & ~LONG_PTR{WS_TABSTOP};
    if (placement.design.tab_order != kNoTabStop) {
      style |= WS_TABSTOP;
      tab_stops.push_back(&placement);
    }
    ::SetWindowLongPtrW(control, GWL_STYLE, style);
  }
  // Tab moves through the controls in the order of their windows: put them in the design's.
  std::sort(tab_stops.begin(), tab_stops.end(),
            [](const Placement* a, const Placement* b) { return a->design.tab_order < b->design.tab_order; });
  for (const Placement* placement : tab_stops) {
    ::SetWindowPos(Hwnd(placement->control.Handle()), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  first_focus_ = tab_stops.empty() ? nullptr : &tab_stops.front()->control;

  const UINT dpi = DpiOfWindow(Hwnd(window_));
  const Size outer = LayOut(dpi);
  ::SetWindowPos(Hwnd(window_), nullptr, Scaled(design.window.left, dpi / kDesignDpi),
                 Scaled(design.window.top, dpi / kDesignDpi), outer.width, outer.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

TForm::Size TForm::LayOut(unsigned dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  NonClientMetricsAt(metrics, dpi);
  const auto font = ::CreateFontIndirectW(&metrics.lfMessageFont);
  for (const auto& [control, design] : placements_) {
    if (control->Handle() != nullptr) ::SendMessageW(Hwnd(control->Handle()), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  // The controls no longer draw in the old font, so it can go.
  if (font_ != nullptr) ::DeleteObject(static_cast<HFONT>(font_));
  font_ = font;

  // Room for every caption: a button's text with the margins a push button draws around it, a
  // label's as it stands.
  const double per_inch = dpi / kDesignDpi;
  double scale = per_inch;
  for (const auto& [control, design] : placements_) {
    const bool button = dynamic_cast<TButton*>(control) != nullptr;
    if (!button && dynamic_cast<TLabel*>(control) == nullptr) continue;
    const SIZE text = TextExtent(Hwnd(window_), font, design->text);
    const double margin_x = button ? 12 * per_inch : 0, margin_y = button ? 8 * per_inch : 0;
    scale = std::max({scale, (text.cx + margin_x) / design->bounds.width, (text.cy + margin_y) / design->bounds.height});
  }
  for (const auto& [control, design] : placements_) {
    if (control->Handle() == nullptr) continue;
    const Bounds& b = design->bounds;
    ::MoveWindow(Hwnd(control->Handle()), Scaled(b.left, scale), Scaled(b.top, scale), Scaled(b.width, scale),
                 Scaled(b.height, scale), TRUE);
  }
  RECT frame{0, 0, Scaled(design_->client_width, scale), Scaled(design_->client_height, scale)};
  const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(Hwnd(window_), GWL_STYLE));
  const DWORD ex_style = static_cast<DWORD>(::GetWindowLongPtrW(Hwnd(window_), GWL_EXSTYLE));
  AdjustWindowRectAt(frame, style, ex_style, dpi);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

void TForm::Show() {
  ::ShowWindow(Hwnd(window_), SW_SHOW);
  ::SetForegroundWindow(Hwnd(window_));
  if (first_focus_ != nullptr) ::SetFocus(Hwnd(first_focus_->Handle()));
}

void TForm::Close() { ::SendMessageW(Hwnd(window_), WM_CLOSE, 0, 0); }

bool TForm::Answer(unsigned message, std::uintptr_t wparam, std::intptr_t lparam, std::intptr_t& result) {
  switch (message) {
    case WM_COMMAND:
      // A click, or Enter or Space on a focused button. The dialog keys' IDOK and IDCANCEL, sent for
      // Enter elsewhere and for Escape, belong to no control and do nothing.
      if (HIWORD(wparam) == BN_CLICKED) {
        if (TButton* button = ButtonWithId(LOWORD(wparam))) button->Click();
      }
      result = 0;
      return true;
    case DM_GETDEFID: {
      // Enter presses the focused push button, and no other: the form has no default button.
      const HWND focus = ::GetFocus();
      const int id = focus != nullptr ? ::GetDlgCtrlID(focus) : 0;
      result = ButtonWithId(id) != nullptr ? MAKELRESULT(id, DC_HASDEFID) : 0;
      return true;
    }
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale, or the scale changed: lay out anew at the new pixels per
      // inch, where the system suggests, in the size the new font needs.
      if (design_ == nullptr) return false;
      const Size outer = LayOut(LOWORD(wparam));
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(Hwnd(window_), nullptr, suggested->left, suggested->top, outer.width, outer.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      result = 0;
      return true;
    }
    case WM_ACTIVATE:
      // As a dialog does: the focus leaves with the window and comes back to the same control, not
      // to the form, where no key would reach a control.
      if (LOWORD(wparam) == WA_INACTIVE) {
        const HWND focus = ::GetFocus();
        if (focus != nullptr && ::IsChild(Hwnd(window_), focus)) last_focus_ = focus;
      } else {
        HWND focus = Hwnd(last_focus_);
        if (focus == nullptr || !::IsWindowEnabled(focus)) {
          focus = first_focus_ != nullptr ? Hwnd(first_focus_->Handle()) : nullptr;
        }
        if (focus != nullptr) ::SetFocus(focus);
      }
      result = 0;
      return true;
    case WM_QUERYENDSESSION:
      // Log-off or shutdown: the program ends as by Close, and agrees once the walk has finished
      // the file it is at, answering meanwhile, so that the system neither finds it hung nor ends
      // it with a file half put in place. A log-off that another program then cancels leaves it
      // ended, as Close would.
      if (Application().MainForm() == this) Application().EndSession();
      result = TRUE;
      return true;
    case WM_ENDSESSION:
      // The same where no query came first; the process may be ended at any moment after this.
      if (wparam != 0 && Application().MainForm() == this) Application().EndSession();
      result = 0;
      return true;
    case WM_CLOSE:
      // The window stays until the form goes; the main form's closing ends the program.
      ::ShowWindow(Hwnd(window_), SW_HIDE);
      if (Application().MainForm() == this) Application().Terminate();
      result = 0;
      return true;
    default:
      return false;
  }
}

}  // namespace platform
