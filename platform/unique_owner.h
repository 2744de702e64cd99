// Owns one handle of the system's, of whatever kind, and closes it when it goes out of scope. Each
// backend says, in a `Traits` of its own, what a handle of the kind is, which value stands for none,
// and how it is closed:
//
//   struct Traits {
//     using Handle = ...;
//     static Handle Invalid();
//     static bool Valid(Handle handle);
//     static void Close(Handle handle);           // its result, if any, is of no use here
//     static int CloseChecked(Handle handle);     // optional: a close whose result counts
//   };
#pragma once

#include <utility>

namespace platform {

template <class Traits>
class UniqueOwner {
 public:
  using Handle = typename Traits::Handle;

  UniqueOwner() = default;
  explicit UniqueOwner(Handle handle) : handle_(handle) {}
  UniqueOwner(UniqueOwner&& other) noexcept : handle_(other.Release()) {}
  UniqueOwner& operator=(UniqueOwner&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueOwner(const UniqueOwner&) = delete;
  UniqueOwner& operator=(const UniqueOwner&) = delete;
  ~UniqueOwner() { Reset(); }

  Handle Get() const { return handle_; }
  bool Valid() const { return Traits::Valid(handle_); }

  // Hands the handle over, owning none from then on.
  Handle Release() { return std::exchange(handle_, Traits::Invalid()); }

  void Reset(Handle handle = Traits::Invalid()) {
    if (Valid()) Traits::Close(handle_);
    handle_ = handle;
  }

  // Closes now and gives the close's result, for the callers that must know whether the data
  // reached the file system, where the system's close reports that.
  int Close()
    requires requires(Handle handle) { Traits::CloseChecked(handle); }
  {
    return Traits::CloseChecked(Release());
  }

 private:
  Handle handle_ = Traits::Invalid();
};

}  // namespace platform
