// The ticker's timer over a message-only window of its own: a system timer for the interval, and a
// posted message for a nudge, which the system drops once the window is gone.
#include "platform/ui/ticker.h"

#include "platform/win32/windows.h"

namespace platform {
namespace {

constexpr wchar_t kTickerClass[] = L"TavrolinTicker";
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kNudge = WM_APP + 1;

class WindowTimer final : public Ticker::Timer {
 public:
  WindowTimer(std::chrono::milliseconds interval, std::function<void()> tick)
      : tick_(std::move(tick)), interval_ms_(static_cast<UINT>(interval.count())) {
    WNDCLASSEXW ticker_class{};
    ticker_class.cbSize = sizeof ticker_class;
    ticker_class.lpfnWndProc = Proc;
    ticker_class.hInstance = ::GetModuleHandleW(nullptr);
    ticker_class.lpszClassName = kTickerClass;
    ::RegisterClassExW(&ticker_class);  // fails harmlessly for every ticker after the first
    window_ = ::CreateWindowExW(0, kTickerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                ::GetModuleHandleW(nullptr), this);
  }
  ~WindowTimer() override { ::DestroyWindow(window_); }
  WindowTimer(const WindowTimer&) = delete;
  WindowTimer& operator=(const WindowTimer&) = delete;

  void Start() override { ::SetTimer(window_, kTimerId, interval_ms_, nullptr); }
  void Stop() override { ::KillTimer(window_, kTimerId); }
  void Nudge() override { ::PostMessageW(window_, kNudge, 0, 0); }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    if (message == WM_TIMER || message == kNudge) {
      if (auto* timer = reinterpret_cast<WindowTimer*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) timer->tick_();
      return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  std::function<void()> tick_;
  UINT interval_ms_;
  HWND window_ = nullptr;
};

}  // namespace

std::unique_ptr<Ticker::Timer> MakeToolkitTimer(std::chrono::milliseconds interval, std::function<void()> tick) {
  return std::make_unique<WindowTimer>(interval, std::move(tick));
}

}  // namespace platform
