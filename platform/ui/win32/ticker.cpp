#include "platform/ui/win32/ticker.h"

#include "platform/win32/windows.h"

namespace platform {
namespace {

constexpr wchar_t kTickerClass[] = L"TavrolinTicker";
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kNudge = WM_APP + 1;

HWND Hwnd(void* window) { return static_cast<HWND>(window); }

LRESULT CALLBACK TickerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  if (message == WM_TIMER || message == kNudge) {
    if (auto* ticker = reinterpret_cast<Ticker*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) ticker->Answer();
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

Ticker::Ticker(std::chrono::milliseconds interval, std::function<void()> tick)
    : tick_(std::move(tick)), interval_ms_(static_cast<unsigned>(interval.count())) {
  WNDCLASSEXW ticker_class{};
  ticker_class.cbSize = sizeof ticker_class;
  ticker_class.lpfnWndProc = TickerProc;
  ticker_class.hInstance = ::GetModuleHandleW(nullptr);
  ticker_class.lpszClassName = kTickerClass;
  ::RegisterClassExW(&ticker_class);  // fails harmlessly for every ticker after the first
  window_ = ::CreateWindowExW(0, kTickerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr),
                              this);
  if (hand_ != nullptr) hand_->Add(this, interval, [this] { tick_(); });
}

Ticker::~Ticker() {
  if (hand_ != nullptr) hand_->Remove(this);
  ::DestroyWindow(Hwnd(window_));
}

void Ticker::Start() {
  if (hand_ != nullptr) return hand_->Start(this);
  ::SetTimer(Hwnd(window_), kTimerId, interval_ms_, nullptr);
}

void Ticker::Stop() {
  if (hand_ != nullptr) return hand_->Stop(this);
  ::KillTimer(Hwnd(window_), kTimerId);
}

void Ticker::Nudge() {
  if (hand_ != nullptr) return hand_->Nudge(this);
  ::PostMessageW(Hwnd(window_), kNudge, 0, 0);
}

void Ticker::Answer() { tick_(); }

}  // namespace platform
