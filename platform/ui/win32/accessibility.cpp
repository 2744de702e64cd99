#include "platform/ui/win32/accessibility.h"

#include <oleacc.h>

namespace platform {
namespace {

// Spelled here: the import libraries that define them would bring in the DLLs that are loaded here
// only when needed.
constexpr GUID kCAccPropServices = {0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
constexpr GUID kIAccPropServices = {0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
constexpr GUID kNameProperty = {0x608d3df8, 0x8128, 0x4aa7, {0xa4, 0x28, 0xf5, 0x5e, 0x49, 0x26, 0x72, 0x91}};
// UI Automation's LiveSetting, which the system's proxy for a window reads from its annotations.
constexpr GUID kLiveSettingProperty = {0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
constexpr LONG kPolite = 1;

template <class Function>
Function Entry(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace

Annotations::~Annotations() {
  if (services_ != nullptr) {
    for (HWND control : annotated_) {
      const MSAAPROPID properties[] = {kNameProperty, kLiveSettingProperty};
      services_->ClearHwndProps(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, properties, 2);
    }
    services_->Release();
  }
  if (uninitialize_ != nullptr) uninitialize_();
  if (ole32_ != nullptr) ::FreeLibrary(ole32_);
}

IAccPropServices* Annotations::Services() {
  if (tried_) return services_;
  tried_ = true;
  // From the system's folder alone: the program's own folder is the tree it walks, where anyone may
  // have put a DLL of that name.
  ole32_ = ::LoadLibraryExW(L"ole32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (ole32_ == nullptr) return nullptr;
  const auto initialize = Entry<HRESULT(WINAPI*)(void*, DWORD)>(ole32_, "CoInitializeEx");
  const auto create = Entry<HRESULT(WINAPI*)(REFCLSID, IUnknown*, DWORD, REFIID, void**)>(ole32_, "CoCreateInstance");
  const auto uninitialize = Entry<void(WINAPI*)()>(ole32_, "CoUninitialize");
  if (initialize == nullptr || create == nullptr || uninitialize == nullptr) return nullptr;
  // Where the thread runs COM in another mode already, the services, which live in the process, work
  // as well; only a start of this one's is to be ended.
  if (SUCCEEDED(initialize(nullptr, COINIT_APARTMENTTHREADED))) uninitialize_ = uninitialize;
  void* services = nullptr;
  if (FAILED(create(kCAccPropServices, nullptr, CLSCTX_INPROC_SERVER, kIAccPropServices, &services))) return nullptr;
  services_ = static_cast<IAccPropServices*>(services);
  return services_;
}

void Annotations::SetName(HWND control, const std::wstring& name) {
  IAccPropServices* services = Services();
  if (services == nullptr) return;
  if (SUCCEEDED(services->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, kNameProperty,
                                         name.c_str()))) {
    annotated_.push_back(control);
  }
}

void Annotations::SetLive(HWND control) {
  IAccPropServices* services = Services();
  if (services == nullptr) return;
  VARIANT polite;
  polite.vt = VT_I4;
  polite.lVal = kPolite;
  if (SUCCEEDED(services->SetHwndProp(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, kLiveSettingProperty,
                                      polite))) {
    annotated_.push_back(control);
  }
}

}  // namespace platform
