// COM pieces shared by every part of the module that calls COM (the audio endpoint tools, the audio
// streams, UI Automation): an apartment guard, an owning interface pointer, the Windows error text of
// a failed call, and the strict conversion of the wide texts COM hands out.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "module/binding.h"
#include "platform/win32.h"

namespace platform {

// Owns one reference to a COM interface and releases it when it goes.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  // Takes over a reference the caller owns.
  explicit ComRef(T* owned) : ptr_(owned) {}
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      reset();
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }
  ~ComRef() { reset(); }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // For out-parameters: releases what is held and hands out the slot.
  T** put() {
    reset();
    return &ptr_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  void reset() {
    if (T* held = std::exchange(ptr_, nullptr)) held->Release();
  }

 private:
  T* ptr_ = nullptr;
};

// Frees a block the callee allocated with CoTaskMemAlloc.
struct CoTaskMemDeleter {
  void operator()(void* block) const { CoTaskMemFree(block); }
};
template <class T>
using CoTaskMemPtr = std::unique_ptr<T, CoTaskMemDeleter>;

// Puts the calling thread into a COM apartment for one piece of work. CoInitializeEx succeeding
// (S_OK, or S_FALSE when the thread already was in that apartment) is balanced by one CoUninitialize
// when the guard goes; RPC_E_CHANGED_MODE (the thread is in the other apartment) lets the work run
// in that apartment and uninitialises nothing; any other failure is the error
// "CoInitializeEx failed: HRESULT(0x........)".
class ComApartmentGuard {
 public:
  static binding::Result<ComApartmentGuard> enter(DWORD coinit = COINIT_MULTITHREADED);
  ComApartmentGuard(const ComApartmentGuard&) = delete;
  ComApartmentGuard& operator=(const ComApartmentGuard&) = delete;
  ComApartmentGuard(ComApartmentGuard&& other) noexcept : uninitialize_(std::exchange(other.uninitialize_, false)) {}
  ComApartmentGuard& operator=(ComApartmentGuard&&) = delete;
  ~ComApartmentGuard();
  // Whether this guard's CoInitializeEx succeeded, so that it uninitialises at the end.
  bool uninitializes() const { return uninitialize_; }

 private:
  explicit ComApartmentGuard(bool uninitialize) : uninitialize_(uninitialize) {}
  bool uninitialize_ = false;
};

// "0x" and eight upper-case hexadecimal digits.
std::string hresult_hex(HRESULT hr);

// The text that ends a message about a failed COM or Win32 call: the failure's description, a blank
// and the code in parentheses ("Element not found. (0x80070490)"), or the code alone when there is no
// description. The description is the error information the failed call left on the thread (taken
// with GetErrorInfo, so call this right after the failure), else the system's message for the code,
// without trailing white space. A call that succeeded without handing back its interface is written
// as code 0 alone: pass S_OK.
std::string windows_error_text(HRESULT hr);
// The code to report for a call that returned `hr` but handed back nothing: hr itself when it is a
// failure, else S_OK.
inline HRESULT failure_code(HRESULT hr) { return FAILED(hr) ? hr : S_OK; }
// Drops the error information a failed call left on the thread when that failure is not reported,
// so that it cannot be taken for the description of a later failure.
void discard_error_info();

// A wide text handed out by a COM call as UTF-8: the empty text for NULL, the error
// "PWSTR to_string failed: invalid utf-16: lone surrogate found" for ill-formed UTF-16.
binding::Result<std::string> pwstr_to_string(const WCHAR* text);

}  // namespace platform
