// COM: per-thread apartments, the class registry, error information, task memory, BSTR, VARIANT,
// PROPVARIANT and SAFEARRAY.
#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "com_object.h"
#include "endpoint_notify.h"
#include "winsim/control.h"
#include "winsim/control_com.h"
#include "winsim/windows.h"

namespace {

using winsim::Apartment;
using winsim::ThreadApartment;

// Kinds under which allocations are tracked. live_com_resources picks out the same names, so a new
// kind has to be added there too.
constexpr const char* kTaskMem = "CoTaskMem";
constexpr const char* kBstr = "BSTR";
constexpr const char* kSafeArray = "SAFEARRAY";
constexpr const char* kPropVariant = "PROPVARIANT";

// An entry can exist with `inits` 0, because storing error information creates one. Whether a
// thread is initialised therefore depends on `inits`, not on the entry being there.
struct ThreadCom {
  ThreadApartment apartment;
  IErrorInfo* error = nullptr;  // owned: one reference
};

struct ClassEntry {
  CLSID clsid;
  winsim::ClassFactory create;
  winsim::ClassRegistration registration = winsim::ClassRegistration::Registered;
};

// Process-wide and never destroyed: module threads may still call in while the process exits.
struct ComState {
  std::mutex mutex;
  std::map<DWORD, ThreadCom> threads;
  std::map<std::string, ClassEntry> classes;
};

// Call this without the state's mutex: a Release can run code that comes back into this file and
// locks it again.
void release_all(std::vector<IErrorInfo*>& errors) {
  for (IErrorInfo* e : errors) e->Release();
  errors.clear();
}

ComState& com_state() {
  static ComState* s = [] {
    auto* fresh = new ComState();
    // The hook is registered together with the state. A reset forgets all apartments and error
    // objects but keeps the classes, whose registration merely returns to Registered.
    winsim::on_reset([fresh] {
      std::vector<IErrorInfo*> errors;
      {
        std::lock_guard lock(fresh->mutex);
        for (auto& [id, thread] : fresh->threads)
          if (thread.error) errors.push_back(thread.error);
        fresh->threads.clear();
        for (auto& [name, entry] : fresh->classes) entry.registration = winsim::ClassRegistration::Registered;
      }
      release_all(errors);
    });
    return fresh;
  }();
  return *s;
}

// Replaces the calling thread's error information (taking over one reference of `error`).
void replace_error_info(IErrorInfo* error) {
  IErrorInfo* old = nullptr;
  {
    auto& s = com_state();
    std::lock_guard lock(s.mutex);
    // Indexing creates the entry if needed, so error information can be set on a thread that never
    // initialised COM.
    ThreadCom& thread = s.threads[GetCurrentThreadId()];
    old = thread.error;
    thread.error = error;
  }
  // Released only after the lock is gone, since the object's destructor may run here.
  if (old) old->Release();
}

// Error object that carries nothing but a description; the other getters answer with empty or zero
// values. Each string getter allocates a new BSTR, which the caller must free.
class ErrorInfo final : public winsim::com::Object<IErrorInfo> {
 public:
  explicit ErrorInfo(std::u16string description) : Object("IErrorInfo"), description_(std::move(description)) {}
  HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override {
    if (!guid) return E_INVALIDARG;
    *guid = GUID_NULL;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) override { return text(source, u""); }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) override { return text(description, description_); }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* file) override { return text(file, u""); }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* context) override {
    if (!context) return E_INVALIDARG;
    *context = 0;
    return S_OK;
  }
  const std::u16string& description() const { return description_; }

 private:
  static HRESULT text(BSTR* out, const std::u16string& value) {
    if (!out) return E_INVALIDARG;
    *out = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(value.data()), static_cast<UINT>(value.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  std::u16string description_;
};

// ---- BSTR layout: a 32-bit byte length, the units, a NUL; the BSTR points at the units ------------

BSTR new_bstr(const OLECHAR* units, UINT length) {
  // Three units need 4 + (3 + 1) * 2 = 12 bytes, while the stored length is 6, without the NUL.
  // calloc supplies that NUL, and also a zeroed text when `units` is null.
  const size_t bytes = sizeof(uint32_t) + (static_cast<size_t>(length) + 1) * sizeof(OLECHAR);
  auto* block = static_cast<unsigned char*>(std::calloc(1, bytes));
  if (!block) return nullptr;
  const uint32_t byte_length = length * sizeof(OLECHAR);
  std::memcpy(block, &byte_length, sizeof byte_length);
  BSTR text = reinterpret_cast<BSTR>(block + sizeof(uint32_t));
  if (units) std::memcpy(text, units, length * sizeof(OLECHAR));
  // Tracked by the address the caller sees, not by the start of the block; SysFreeString relies on
  // the same address.
  winsim::detail::track(kBstr, text);
  return text;
}

size_t unit_length(const OLECHAR* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// ---- SAFEARRAY: the vartype lives in front of the descriptor, as FADF_HAVEVARTYPE arrays keep it --

// Up to kMaxSafeArrayDims bounds: the descriptor's own and those that follow it, as the system
// lays out the descriptor of an array of several dimensions.
constexpr USHORT kMaxSafeArrayDims = 4;
// The descriptor has room for one bound at its end, and `more_bounds` follows it directly, so
// `rgsabound[1]` to `rgsabound[3]` land there. Keep these two members adjacent and in this order.
struct SafeArrayBlock {
  VARTYPE vt;
  SAFEARRAY array;
  SAFEARRAYBOUND more_bounds[kMaxSafeArrayDims - 1];
};

// The bound of dimension `dim` (1 = leftmost): the descriptor keeps them rightmost first.
SAFEARRAYBOUND& dimension_bound(SAFEARRAY* psa, UINT dim) { return psa->rgsabound[psa->cDims - dim]; }

// Product over all dimensions: bounds of 3 and 4 give 12, and one empty dimension makes the total
// 0.
ULONG total_elements(SAFEARRAY* psa) {
  uint64_t total = 1;
  for (USHORT d = 0; d < psa->cDims; ++d) total *= psa->rgsabound[d].cElements;
  return static_cast<ULONG>(total);
}

// Steps back from the descriptor to the enclosing block. This holds only for arrays made by
// SafeArrayCreate, so callers check live_array first.
SafeArrayBlock* block_of(SAFEARRAY* psa) {
  return reinterpret_cast<SafeArrayBlock*>(reinterpret_cast<unsigned char*>(psa) - offsetof(SafeArrayBlock, array));
}

// Looks the address up among the tracked arrays instead of reading the descriptor, so it can be
// asked before any field is used.
bool live_array(SAFEARRAY* psa) { return psa && winsim::detail::tracked(kSafeArray, psa); }

// Bytes per element; 0 marks a type that SafeArrayCreate refuses.
ULONG element_size(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
      return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
      return sizeof(void*);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      return 0;
  }
}

// Turns one index per dimension, leftmost first, into the element's address. With bounds of 3 and
// 4 starting at 0, indices {2, 1} give 2 + 1 * 3 = 5, which is byte 20 for 4-byte elements.
HRESULT element_address(SAFEARRAY* psa, const LONG* indices, unsigned char** address) {
  if (!live_array(psa) || !indices) return E_INVALIDARG;
  // The leftmost index varies fastest.
  int64_t offset = 0;
  int64_t stride = 1;
  for (UINT dim = 1; dim <= psa->cDims; ++dim) {
    const SAFEARRAYBOUND& bound = dimension_bound(psa, dim);
    // Widened to 64 bits before subtracting, so a large index with a negative lower bound cannot
    // overflow.
    const int64_t index = static_cast<int64_t>(indices[dim - 1]) - bound.lLbound;
    if (index < 0 || index >= static_cast<int64_t>(bound.cElements)) return DISP_E_BADINDEX;
    offset += index * stride;
    stride *= bound.cElements;
  }
  *address = static_cast<unsigned char*>(psa->pvData) + offset * psa->cbElements;
  return S_OK;
}

// Copies the bits first, then gives `to` its own string or its own reference. What `to` held
// before is overwritten without being released, so the caller must have cleared it.
HRESULT copy_variant(VARIANT* to, const VARIANT* from) {
  *to = *from;
  if (from->vt == VT_BSTR && from->bstrVal) {
    to->bstrVal = SysAllocStringLen(from->bstrVal, SysStringLen(from->bstrVal));
    if (!to->bstrVal) return E_OUTOFMEMORY;
  } else if (from->vt == VT_UNKNOWN && from->punkVal) {
    from->punkVal->AddRef();
  }
  return S_OK;
}

}  // namespace

// ---- the object base --------------------------------------------------------------------------------

namespace winsim::com {

namespace {

// The failure injected for a call of an object of `scope`: the one named with the scope first, else
// the plain one. Both are taken, so each counts the call.
std::optional<detail::InjectedFailure> take_injected_for(const std::string& call, std::string_view scope) {
  std::optional<detail::InjectedFailure> failure;
  if (!scope.empty()) failure = detail::take_injected(scoped_call(call, scope));
  std::optional<detail::InjectedFailure> plain = detail::take_injected(call);
  if (!failure) failure = std::move(plain);
  return failure;
}

}  // namespace

ObjectBase::ObjectBase(std::string_view kind, std::string scope)
    : kind_("COM:" + std::string(kind)), scope_(std::move(scope)) {
  // Registered in the base constructor and removed in the base destructor, so both use the same
  // `this` whatever the derived class looks like.
  detail::track(kind_.c_str(), this);
}

ObjectBase::~ObjectBase() { detail::untrack(kind_.c_str(), this); }

ULONG ObjectBase::add_ref() {
  detail::note_call_inside_notification();
  // Relaxed order is enough because the caller already holds a reference that keeps the object
  // alive.
  return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG ObjectBase::release() {
  detail::note_call_inside_notification();
  // The acquire-release order lets the thread that deletes the object see what other threads wrote
  // before giving up their references.
  const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  // The count comes from the local variable, as the object may be gone by now.
  return left;
}

HRESULT ObjectBase::query(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // IUnknown's methods work on any thread: only an injected failure stops this one.
  const std::string call = kind_.substr(4) + "::QueryInterface";
  // For an object of kind IErrorInfo the call is named "IErrorInfo::QueryInterface", with "@" and
  // the scope added when there is one.
  const std::string named = scope_.empty() ? call : scoped_call(call, scope_);
  detail::note_com_call(named);
  if (std::optional<detail::InjectedFailure> failure = take_injected_for(call, scope_))
    return static_cast<HRESULT>(failure->code);
  return first_interface(iid, out);
}

// Plain lookup, without the call note and the injected failures that query handles first. A
// reference is added only on success, and `*out` is null when the interface is not supported.
HRESULT ObjectBase::first_interface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = interface_for(iid);
  if (!*out) return E_NOINTERFACE;
  add_ref();
  return S_OK;
}

bool thread_initialised() {
  auto& s = com_state();
  std::lock_guard lock(s.mutex);
  auto it = s.threads.find(GetCurrentThreadId());
  return it != s.threads.end() && it->second.apartment.inits > 0;
}

// Runs ahead of a method's own work: an empty result means carry on, while a value is the HRESULT
// to return at once.
std::optional<HRESULT> method_prologue(std::string_view call, std::string_view scope) {
  const std::string name(call);
  detail::note_com_call(scope.empty() ? name : scoped_call(call, scope));
  if (!thread_initialised()) {
    // No injected failure is taken on an uninitialised thread, but the call is still counted under
    // its scoped and its plain name.
    if (!scope.empty()) detail::count_call(scoped_call(call, scope));
    detail::count_call(name);
    return CO_E_NOTINITIALIZED;
  }
  std::optional<detail::InjectedFailure> failure = take_injected_for(name, scope);
  if (!failure) return std::nullopt;
  // The description becomes the thread's error information, where GetErrorInfo finds it after the
  // failed call. The new object's reference passes to the thread.
  if (failure->description) replace_error_info(new_error_info(*failure->description));
  return static_cast<HRESULT>(failure->code);
}

IErrorInfo* new_error_info(const std::u16string& description) { return new ErrorInfo(description); }

// The copy ends in a NUL and belongs to the caller, who frees it with CoTaskMemFree. A failure
// injected for CoTaskMemAlloc also shows up here, as null.
LPWSTR task_mem_string(std::u16string_view text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  if (!out) return nullptr;
  std::memcpy(out, text.data(), text.size() * sizeof(WCHAR));
  out[text.size()] = 0;
  return out;
}

void set_string_propvariant(PROPVARIANT* value, std::u16string_view text) {
  PropVariantInit(value);
  value->pwszVal = task_mem_string(text);
  // When the allocation fails the value stays as PropVariantInit left it, so clearing it is still
  // valid.
  if (!value->pwszVal) return;
  value->vt = VT_LPWSTR;
  // The string is now tracked twice, as task memory and as PROPVARIANT content. PropVariantClear
  // ends both; CoTaskMemFree alone would leave the second entry standing.
  detail::track(kPropVariant, value->pwszVal);
}

}  // namespace winsim::com

// ---- control ----------------------------------------------------------------------------------------

namespace winsim {

ThreadApartment current_apartment() { return thread_apartment(GetCurrentThreadId()); }

ThreadApartment thread_apartment(DWORD thread_id) {
  auto& s = com_state();
  std::lock_guard lock(s.mutex);
  auto it = s.threads.find(thread_id);
  // A thread without an entry reads as a default apartment, and asking does not create one.
  return it == s.threads.end() ? ThreadApartment{} : it->second.apartment;
}

std::map<DWORD, ThreadApartment> apartments() {
  auto& s = com_state();
  std::lock_guard lock(s.mutex);
  std::map<DWORD, ThreadApartment> out;
  for (auto& [id, thread] : s.threads)
    if (thread.apartment.inits > 0) out[id] = thread.apartment;
  return out;
}

// STA and MTA go through CoInitializeEx, so its counting, injected failures and mode conflict
// apply. Any other model drops the thread's entry outright, however many initialisations were
// open.
HRESULT enter_apartment(Apartment model) {
  if (model == Apartment::STA) return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (model == Apartment::MTA) return CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IErrorInfo* error = nullptr;
  {
    auto& s = com_state();
    std::lock_guard lock(s.mutex);
    auto it = s.threads.find(GetCurrentThreadId());
    if (it == s.threads.end()) return S_OK;
    error = it->second.error;
    s.threads.erase(it);
  }
  if (error) error->Release();
  return S_OK;
}

void register_com_class(const CLSID& clsid, const std::string& name, ClassFactory create) {
  auto& s = com_state();
  std::lock_guard lock(s.mutex);
  // Registering a name again replaces its class id and factory and sets it back to Registered.
  s.classes[name] = ClassEntry{clsid, std::move(create), ClassRegistration::Registered};
}

void set_com_class(const std::string& name, ClassRegistration registration) {
  auto& s = com_state();
  std::lock_guard lock(s.mutex);
  auto it = s.classes.find(name);
  // An unknown name is ignored rather than added.
  if (it != s.classes.end()) it->second.registration = registration;
}

void inject_com_failure(const std::string& call, HRESULT hr, std::optional<std::u16string> description, int times,
                        int skip) {
  detail::inject_described(call, static_cast<uint32_t>(hr), std::move(description), times, skip);
}

std::string scoped_call(std::string_view call, std::string_view scope) {
  return std::string(call) + "@" + std::string(scope);
}

void set_thread_error_info(const std::u16string& description) {
  replace_error_info(com::new_error_info(description));
}

// Reads the description without taking it, unlike GetErrorInfo, which empties the slot. An error
// object of another class gives no result, because its text cannot be reached this way.
std::optional<std::u16string> thread_error_info() {
  auto& s = com_state();
  std::lock_guard lock(s.mutex);
  auto it = s.threads.find(GetCurrentThreadId());
  if (it == s.threads.end() || !it->second.error) return std::nullopt;
  auto* ours = dynamic_cast<ErrorInfo*>(it->second.error);
  if (!ours) return std::nullopt;
  return ours->description();
}

std::map<std::string, int64_t> live_com_resources() {
  std::map<std::string, int64_t> out;
  // The rfind call at position 0 is a prefix test, matching the "COM:" that ObjectBase puts in
  // front of its kinds.
  for (auto& [kind, count] : live_objects())
    if (kind.rfind("COM:", 0) == 0 || kind == kTaskMem || kind == kBstr || kind == kSafeArray || kind == kPropVariant)
      out[kind] = count;
  return out;
}

}  // namespace winsim

// ---- the API ----------------------------------------------------------------------------------------

extern "C" {

HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coinit) {
  winsim::detail::note_com_call("CoInitializeEx");
  // An injected failure comes before the argument check and leaves the thread's apartment
  // untouched.
  if (auto injected = winsim::detail::take_failure("CoInitializeEx")) return static_cast<HRESULT>(*injected);
  if (reserved) return E_INVALIDARG;
  // Without the apartment-threaded flag the request means MTA.
  const Apartment wanted = (coinit & COINIT_APARTMENTTHREADED) ? Apartment::STA : Apartment::MTA;
  auto& s = com_state();
  std::lock_guard lock(s.mutex);
  ThreadApartment& apartment = s.threads[GetCurrentThreadId()].apartment;
  if (apartment.inits == 0) {
    apartment = {wanted, 1};
    return S_OK;
  }
  // The count is not raised here, so a caller that gets this result owes no CoUninitialize.
  if (apartment.model != wanted) return RPC_E_CHANGED_MODE;
  ++apartment.inits;
  // S_FALSE is still a success and needs its own CoUninitialize: after S_OK and one S_FALSE,
  // `inits` is 2 and the second uninitialisation leaves the apartment.
  return S_FALSE;
}

HRESULT WINAPI CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void WINAPI CoUninitialize(void) {
  winsim::detail::count_call("CoUninitialize");
  IErrorInfo* error = nullptr;
  {
    auto& s = com_state();
    std::lock_guard lock(s.mutex);
    auto it = s.threads.find(GetCurrentThreadId());
    // A surplus call has nothing to undo and must not push the count below 0.
    if (it == s.threads.end() || it->second.apartment.inits == 0) return;
    // The last uninitialisation leaves the apartment and drops the thread's error information.
    if (--it->second.apartment.inits == 0) {
      error = it->second.error;
      s.threads.erase(it);
    }
  }
  if (error) error->Release();
}

HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  std::string name;
  winsim::ClassFactory create;
  winsim::ClassRegistration registration = winsim::ClassRegistration::NotRegistered;
  {
    auto& s = com_state();
    std::lock_guard lock(s.mutex);
    // The entry is copied out under the lock, since both the prologue and the factory run later
    // without it; the prologue takes this mutex itself. If two names share a class id, the last in
    // name order wins.
    for (auto& [class_name, entry] : s.classes)
      if (entry.clsid == clsid) {
        name = class_name;
        create = entry.create;
        registration = entry.registration;
      }
  }
  // Checked before the registration, so an uninitialised thread gets CO_E_NOTINITIALIZED even for
  // an unknown class. In that case `name` is empty and only the plain call name applies.
  if (auto answer = winsim::com::method_prologue("CoCreateInstance", name)) return *answer;
  if (outer) return CLASS_E_NOAGGREGATION;
  switch (registration) {
    case winsim::ClassRegistration::NotRegistered:
      return REGDB_E_CLASSNOTREG;
    case winsim::ClassRegistration::NullObject:
      // Reports success while `*ppv` stays null, which lets a test see how its caller copes with
      // that.
      return S_OK;
    case winsim::ClassRegistration::Registered:
      break;
  }
  return create(riid, ppv);
}

LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb) {
  if (winsim::detail::take_failure("CoTaskMemAlloc")) return nullptr;
  // A request for 0 bytes still gets a block, so null means failure only.
  void* block = std::malloc(cb ? cb : 1);
  if (block) winsim::detail::track(kTaskMem, block);
  return block;
}

// Always moves to a new block. If that allocation fails, the old block stays valid and still
// belongs to the caller.
LPVOID WINAPI CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
  if (!pv) return CoTaskMemAlloc(cb);
  void* block = std::malloc(cb ? cb : 1);
  if (!block) return nullptr;
  // The old block's size is not kept: copy what fits of it from the allocator's own size.
  std::memcpy(block, pv, std::min(cb, malloc_usable_size(pv)));
  CoTaskMemFree(pv);
  winsim::detail::track(kTaskMem, block);
  return block;
}

void WINAPI CoTaskMemFree(LPVOID pv) {
  if (!pv) return;
  winsim::detail::untrack(kTaskMem, pv);
  std::free(pv);
}

// Hands the thread's reference over to the caller, who must release it. The slot is emptied, so a
// second call returns S_FALSE.
HRESULT WINAPI GetErrorInfo(ULONG, IErrorInfo** pperrinfo) {
  if (!pperrinfo) return E_INVALIDARG;
  *pperrinfo = nullptr;
  auto& s = com_state();
  std::lock_guard lock(s.mutex);
  auto it = s.threads.find(GetCurrentThreadId());
  if (it == s.threads.end() || !it->second.error) return S_FALSE;
  *pperrinfo = it->second.error;
  it->second.error = nullptr;
  return S_OK;
}

HRESULT WINAPI SetErrorInfo(ULONG, IErrorInfo* perrinfo) {
  // The extra reference is the one replace_error_info takes over; the caller keeps its own. Taking
  // it first also keeps the object alive when it is already the current one. Null simply clears
  // the slot.
  if (perrinfo) perrinfo->AddRef();
  replace_error_info(perrinfo);
  return S_OK;
}

BSTR WINAPI SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  // Measured up to the first NUL; a text with NULs inside needs SysAllocStringLen.
  return new_bstr(psz, static_cast<UINT>(unit_length(psz)));
}

BSTR WINAPI SysAllocStringLen(const OLECHAR* units, UINT length) { return new_bstr(units, length); }

void WINAPI SysFreeString(BSTR text) {
  if (!text) return;
  winsim::detail::untrack(kBstr, text);
  // The allocation begins at the length prefix, 4 bytes before the pointer the caller holds.
  std::free(reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t));
}

UINT WINAPI SysStringByteLen(BSTR text) {
  if (!text) return 0;
  uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t), sizeof bytes);
  return bytes;
}

// The prefix counts bytes, so a stored 6 means 3 units. NULs inside the text are included.
UINT WINAPI SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

void WINAPI VariantInit(VARIANTARG* pvarg) { std::memset(pvarg, 0, sizeof(VARIANTARG)); }

HRESULT WINAPI VariantClear(VARIANTARG* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  switch (pvarg->vt) {
    case VT_BSTR:
      SysFreeString(pvarg->bstrVal);
      break;
    case VT_UNKNOWN:
      if (pvarg->punkVal) pvarg->punkVal->Release();
      break;
    default:
      // Array types combine VT_ARRAY with an element type, so they match none of the cases and are
      // recognised by the flag.
      if ((pvarg->vt & VT_ARRAY) && pvarg->parray) SafeArrayDestroy(pvarg->parray);
      break;
  }
  // Zeroing makes the type VT_EMPTY, so clearing the same variant again releases nothing.
  std::memset(pvarg, 0, sizeof(VARIANTARG));
  return S_OK;
}

HRESULT WINAPI PropVariantClear(PROPVARIANT* pvar) {
  if (!pvar) return S_OK;
  // Returns before anything is freed, so after an injected failure the value still owns its
  // content.
  if (auto injected = winsim::detail::take_failure("PropVariantClear")) return static_cast<HRESULT>(*injected);
  // Types that own something first drop their PROPVARIANT tracking and then go to the release call
  // that fits them. Plain numbers need neither.
  switch (pvar->vt) {
    case VT_LPWSTR:
    case VT_LPSTR:
    case VT_CLSID:
      winsim::detail::untrack(kPropVariant, pvar->pwszVal);
      CoTaskMemFree(pvar->pwszVal);
      break;
    case VT_BLOB:
      winsim::detail::untrack(kPropVariant, pvar->blob.pBlobData);
      CoTaskMemFree(pvar->blob.pBlobData);
      break;
    case VT_BSTR:
      winsim::detail::untrack(kPropVariant, pvar->bstrVal);
      SysFreeString(pvar->bstrVal);
      break;
    case VT_UNKNOWN:
      winsim::detail::untrack(kPropVariant, pvar->punkVal);
      if (pvar->punkVal) pvar->punkVal->Release();
      break;
    default:
      if ((pvar->vt & VT_ARRAY) && pvar->parray) {
        winsim::detail::untrack(kPropVariant, pvar->parray);
        SafeArrayDestroy(pvar->parray);
      }
      break;
  }
  PropVariantInit(pvar);
  return S_OK;
}

HRESULT WINAPI PropVariantToStringAlloc(REFPROPVARIANT propvar, PWSTR* ppszOut) {
  if (!ppszOut) return E_INVALIDARG;
  *ppszOut = nullptr;
  winsim::detail::note_com_call("PropVariantToStringAlloc");
  if (auto injected = winsim::detail::take_failure("PropVariantToStringAlloc")) return static_cast<HRESULT>(*injected);
  std::u16string text;
  const auto number = [&](long long value) {
    for (char c : std::to_string(value)) text.push_back(static_cast<char16_t>(c));
  };
  switch (propvar.vt) {
    // An empty value converts to an empty string, not to an error.
    case VT_EMPTY:
      break;
    case VT_LPWSTR:
    case VT_BSTR:
      // Both types are read through the same pointer up to the first NUL, so a BSTR's length
      // prefix is not consulted here.
      if (propvar.pwszVal) text.assign(reinterpret_cast<const char16_t*>(propvar.pwszVal));
      break;
    case VT_LPSTR:
      // Each byte becomes one unit with the same value, through unsigned char so that bytes above
      // 127 are not sign-extended.
      if (propvar.pszVal)
        for (const char* p = propvar.pszVal; *p; ++p) text.push_back(static_cast<unsigned char>(*p));
      break;
    case VT_I2:
      number(propvar.iVal);
      break;
    case VT_UI2:
      number(propvar.uiVal);
      break;
    case VT_I4:
    case VT_INT:
      number(propvar.lVal);
      break;
    case VT_UI4:
    case VT_UINT:
      number(propvar.ulVal);
      break;
    case VT_I8:
      number(propvar.hVal.QuadPart);
      break;
    default:
      return TYPE_E_TYPEMISMATCH;
  }
  *ppszOut = winsim::com::task_mem_string(text);
  return *ppszOut ? S_OK : E_OUTOFMEMORY;
}

// Creates a zeroed, tracked array of 1 to 4 dimensions; an unsupported type, a bad dimension count
// or missing bounds give null.
SAFEARRAY* WINAPI SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  const ULONG size = element_size(vt);
  if (size == 0 || cDims < 1 || cDims > kMaxSafeArrayDims || !rgsabound) return nullptr;
  auto* block = new SafeArrayBlock{};
  block->vt = vt;
  SAFEARRAY* psa = &block->array;
  psa->cDims = static_cast<USHORT>(cDims);
  psa->fFeatures = FADF_HAVEVARTYPE | (vt == VT_BSTR ? FADF_BSTR : 0) | (vt == VT_UNKNOWN ? FADF_UNKNOWN : 0) |
                   (vt == VT_VARIANT ? FADF_VARIANT : 0);
  psa->cbElements = size;
  // The caller's bounds come leftmost first and are stored in reverse: 3 and 4 put the 4 into
  // `rgsabound[0]`. `cDims` must be set before this, as dimension_bound reads it.
  for (UINT dim = 1; dim <= cDims; ++dim) dimension_bound(psa, dim) = rgsabound[dim - 1];
  const ULONG count = total_elements(psa);
  // Zeroed elements are null strings, null objects or empty VARIANTs, so an array that was never
  // filled can be destroyed like any other. An empty array still gets a block of one element.
  psa->pvData = std::calloc(count ? count : 1, size);
  winsim::detail::track(kSafeArray, psa);
  return psa;
}

SAFEARRAY* WINAPI SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND bound = {cElements, lLbound};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT WINAPI SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  if (!live_array(psa)) return E_INVALIDARG;
  // Someone may still hold the data pointer from SafeArrayAccessData, so nothing is released while
  // a lock is open.
  if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  const VARTYPE vt = block_of(psa)->vt;
  const ULONG count = total_elements(psa);
  // The order of elements does not matter for releasing, so one flat loop covers all dimensions.
  for (ULONG i = 0; i < count; ++i) {
    void* element = static_cast<unsigned char*>(psa->pvData) + static_cast<size_t>(i) * psa->cbElements;
    if (vt == VT_BSTR) SysFreeString(*static_cast<BSTR*>(element));
    if (vt == VT_UNKNOWN && *static_cast<IUnknown**>(element)) (*static_cast<IUnknown**>(element))->Release();
    if (vt == VT_VARIANT) VariantClear(static_cast<VARIANT*>(element));
  }
  std::free(psa->pvData);
  winsim::detail::untrack(kSafeArray, psa);
  // Deletes the whole block, since `psa` points inside it and not at its start.
  delete block_of(psa);
  return S_OK;
}

UINT WINAPI SafeArrayGetDim(SAFEARRAY* psa) { return live_array(psa) ? psa->cDims : 0; }

UINT WINAPI SafeArrayGetElemsize(SAFEARRAY* psa) { return live_array(psa) ? psa->cbElements : 0; }

HRESULT WINAPI SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (!live_array(psa) || !plLbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = dimension_bound(psa, nDim).lLbound;
  return S_OK;
}

HRESULT WINAPI SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (!live_array(psa) || !plUbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  // The last valid index is lower bound + count - 1: 5 elements from 1 end at 5, and an empty
  // dimension from 0 reports -1.
  const SAFEARRAYBOUND& bound = dimension_bound(psa, nDim);
  *plUbound = static_cast<LONG>(static_cast<int64_t>(bound.lLbound) + bound.cElements - 1);
  return S_OK;
}

HRESULT WINAPI SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (!live_array(psa) || !pvt) return E_INVALIDARG;
  *pvt = block_of(psa)->vt;
  return S_OK;
}

HRESULT WINAPI SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  unsigned char* address = nullptr;
  if (HRESULT hr = element_address(psa, rgIndices, &address); FAILED(hr)) return hr;
  if (!pv) return E_INVALIDARG;
  // Strings and objects are handed out as a new copy or an added reference, so the caller must
  // free or release what it gets and the array keeps its own.
  switch (block_of(psa)->vt) {
    case VT_BSTR: {
      BSTR text = *reinterpret_cast<BSTR*>(address);
      *static_cast<BSTR*>(pv) = text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
      return S_OK;
    }
    case VT_UNKNOWN: {
      IUnknown* object = *reinterpret_cast<IUnknown**>(address);
      if (object) object->AddRef();
      *static_cast<IUnknown**>(pv) = object;
      return S_OK;
    }
    case VT_VARIANT:
      return copy_variant(static_cast<VARIANT*>(pv), reinterpret_cast<VARIANT*>(address));
    default:
      std::memcpy(pv, address, psa->cbElements);
      return S_OK;
  }
}

HRESULT WINAPI SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  unsigned char* address = nullptr;
  if (HRESULT hr = element_address(psa, rgIndices, &address); FAILED(hr)) return hr;
  if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  switch (block_of(psa)->vt) {
    case VT_BSTR: {
      // The BSTR itself is passed, not its address.
      auto* text = static_cast<BSTR>(pv);
      // Copied before the old string is freed, so storing an element's own string back into it
      // works.
      BSTR copy = text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
      SysFreeString(*reinterpret_cast<BSTR*>(address));
      *reinterpret_cast<BSTR*>(address) = copy;
      return S_OK;
    }
    case VT_UNKNOWN: {
      auto* object = static_cast<IUnknown*>(pv);
      // The new reference is taken before the old one is dropped; otherwise putting the same
      // object back could destroy it in between.
      if (object) object->AddRef();
      if (IUnknown* old = *reinterpret_cast<IUnknown**>(address)) old->Release();
      *reinterpret_cast<IUnknown**>(address) = object;
      return S_OK;
    }
    case VT_VARIANT:
      // Releases the old content, because copy_variant overwrites its target without looking.
      VariantClear(reinterpret_cast<VARIANT*>(address));
      return copy_variant(reinterpret_cast<VARIANT*>(address), static_cast<VARIANT*>(pv));
    default:
      if (!pv) return E_INVALIDARG;
      std::memcpy(address, pv, psa->cbElements);
      return S_OK;
  }
}

HRESULT WINAPI SafeArrayLock(SAFEARRAY* psa) {
  if (!live_array(psa)) return E_INVALIDARG;
  // Locks nest, and each needs its own unlock before the array can be changed through
  // SafeArrayPutElement or destroyed.
  ++psa->cLocks;
  return S_OK;
}

HRESULT WINAPI SafeArrayUnlock(SAFEARRAY* psa) {
  if (!live_array(psa)) return E_INVALIDARG;
  // An unlock without a lock is refused, as the unsigned count would otherwise wrap round and
  // leave the array locked.
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

HRESULT WINAPI SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (!ppvData) return E_INVALIDARG;
  // The lock also validates `psa`. It stays open on success, so the caller must end the access
  // with SafeArrayUnaccessData.
  if (HRESULT hr = SafeArrayLock(psa); FAILED(hr)) return hr;
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT WINAPI SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

}  // extern "C"
