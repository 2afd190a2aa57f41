// The base of every simulated COM object: IUnknown with a thread-safe reference count, live-object
// accounting under "COM:<kind>", and the prologue of the object's HRESULT methods.
//
//   class Device final : public winsim::com::Object<IMMDevice, IMMEndpoint> {
//     HRESULT STDMETHODCALLTYPE GetState(DWORD* state) override {
//       WINSIM_COM_PROLOGUE("IMMDevice::GetState");
//       ...
//
// Objects are made with `new` (count 1) and delete themselves when the count reaches 0.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "winsim/com.h"

namespace winsim::com {

// The identifier of an interface, for QueryInterface: specialised once per interface, at global
// scope, with WINSIM_INTERFACE_ID(IMMDevice, IID_IMMDevice);
template <class I>
struct InterfaceId;
template <>
struct InterfaceId<IErrorInfo> {
  static constexpr const IID& value = IID_IErrorInfo;
};
#define WINSIM_INTERFACE_ID(Interface, iid)         \
  template <>                                       \
  struct winsim::com::InterfaceId<Interface> {      \
    static constexpr const IID& value = iid;        \
  }

// Whether the calling thread has initialised COM.
bool thread_initialised();
// What a simulated method answers before doing its work: CO_E_NOTINITIALIZED on a thread without
// COM, else an injected failure of `call` scoped to `scope` or of `call` itself (leaving its
// description as the thread's error information); nullopt when the method is to do its work.
std::optional<HRESULT> method_prologue(std::string_view call, std::string_view scope);

// A new error object with this description (count 1).
IErrorInfo* new_error_info(const std::u16string& description);
// Copies of texts as the callee hands them out: a CoTaskMem string, a BSTR.
LPWSTR task_mem_string(std::u16string_view text);
// Fills a PROPVARIANT with a VT_LPWSTR copy of the text, counted as a live PROPVARIANT until
// PropVariantClear (VT_EMPTY when the copy cannot be made).
void set_string_propvariant(PROPVARIANT* value, std::u16string_view text);

class ObjectBase {
 public:
  ObjectBase(const ObjectBase&) = delete;
  ObjectBase& operator=(const ObjectBase&) = delete;
  const std::string& scope() const { return scope_; }
  // QueryInterface without its failure injection or record: for class factories, whose caller's
  // call (CoCreateInstance) is the one that fails.
  HRESULT first_interface(REFIID iid, void** out);

 protected:
  // `kind` names the object in the leak accounting; `scope` is the object's failure scope.
  ObjectBase(std::string_view kind, std::string scope);
  virtual ~ObjectBase();
  ULONG add_ref();
  ULONG release();
  HRESULT query(REFIID iid, void** out);
  // The interface pointer for `iid` without a new reference, or nullptr.
  virtual void* interface_for(REFIID iid) = 0;

 private:
  std::string kind_;
  std::string scope_;
  std::atomic<ULONG> refs_{1};
};

template <class Primary, class... Others>
class Object : public ObjectBase, public Primary, public Others... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return query(iid, out); }
  ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

 protected:
  Object(std::string_view kind, std::string scope = {}) : ObjectBase(kind, std::move(scope)) {}
  void* interface_for(REFIID iid) override {
    if (iid == IID_IUnknown || iid == InterfaceId<Primary>::value)
      return static_cast<IUnknown*>(static_cast<Primary*>(this));
    void* found = nullptr;
    (void)((iid == InterfaceId<Others>::value && (found = static_cast<Others*>(this), true)) || ...);
    return found;
  }
};

}  // namespace winsim::com

// The first line of a simulated HRESULT method (not of IUnknown's): counts the call and answers
// CO_E_NOTINITIALIZED or an injected failure of `call` (scoped to the object's scope) instead of
// running the method. Out-parameters are cleared before it, as the system clears them.
#define WINSIM_COM_PROLOGUE(call)                                                   \
  if (auto winsim_answer = winsim::com::method_prologue(call, this->scope())) \
  return *winsim_answer
