// The control side of winsim's COM: apartments of the process's threads, the class registry behind
// CoCreateInstance, failures of COM methods with their error information, and what is alive.
//
// Failures of simulated COM methods are injected with `inject_com_failure` under the method's name,
// "<Interface>::<Method>" (e.g. "IMMDevice::Activate"), which fails the method on every object, or
// under the name scoped to one object, "<Interface>::<Method>@<scope>", which fails it only on the
// objects of that scope (an audio endpoint's objects carry the endpoint's id as their scope, so one
// stream's calls can fail while another's go on). Both names are counted by `call_count`.
// CoCreateInstance is named "CoCreateInstance", scoped by the class's registered name.
//
// A simulated method called on a thread that has not initialised COM answers CO_E_NOTINITIALIZED
// (IUnknown's methods excepted); live simulated objects are counted by `live_objects` under the
// kind "COM:<Interface>". QueryInterface is named "<Interface>::QueryInterface" after the object's
// kind (its first interface) and can be failed like any method.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsim/com.h"

namespace winsim {

enum class Apartment { None, STA, MTA };
struct ThreadApartment {
  Apartment model = Apartment::None;
  uint32_t inits = 0;  // successful CoInitializeEx calls not yet balanced by CoUninitialize
  bool operator==(const ThreadApartment&) const = default;
};

// The apartment of the calling thread, or of the thread with this id.
ThreadApartment current_apartment();
ThreadApartment thread_apartment(DWORD thread_id);
// Every thread whose init count is above 0, by thread id.
std::map<DWORD, ThreadApartment> apartments();
// Puts the calling thread into the apartment as CoInitializeEx does (its HRESULT is returned), or
// with Apartment::None takes it out whatever its count was.
HRESULT enter_apartment(Apartment model);

// The class registry. Each area of winsim registers its classes once, under a name; every reset
// makes them registered again.
using ClassFactory = std::function<HRESULT(REFIID riid, void** out)>;
void register_com_class(const CLSID& clsid, const std::string& name, ClassFactory create);
enum class ClassRegistration {
  Registered,     // CoCreateInstance creates the object
  NotRegistered,  // REGDB_E_CLASSNOTREG
  NullObject,     // S_OK with no object
};
void set_com_class(const std::string& name, ClassRegistration registration);

// The next `times` calls of `call` (after `skip` that succeed) answer `hr`; a description leaves an
// IErrorInfo with it as the calling thread's error information. A success code (S_OK, S_FALSE) makes
// the method succeed without handing back anything. times < 0 fails every call from then on.
void inject_com_failure(const std::string& call, HRESULT hr, std::optional<std::u16string> description = {},
                        int times = 1, int skip = 0);
// "<call>@<scope>"
std::string scoped_call(std::string_view call, std::string_view scope);

// The record of COM calls: while recording, each call that can fail by injection is appended under
// the name that fails it alone: a simulated method (QueryInterface included) under its scoped name
// when its object has a scope, else its plain name; CoCreateInstance scoped by the class's name;
// CoInitializeEx and PropVariantToStringAlloc. Calls on any thread, in the order they were made.
// Starting a recording clears the record.
void record_com_calls(bool on);
std::vector<std::string> recorded_com_calls();
// Whether a failure injected for `call` has not been taken yet.
bool injected_failure_pending(const std::string& call);

// Error information of the calling thread: leaves a new IErrorInfo with this description, and reads
// the description of the one present without taking it.
void set_thread_error_info(const std::u16string& description);
std::optional<std::u16string> thread_error_info();

// Live simulated COM objects, BSTRs, SAFEARRAYs, filled PROPVARIANTs and task-memory blocks, by kind
// (a subset of live_objects()).
std::map<std::string, int64_t> live_com_resources();

}  // namespace winsim
