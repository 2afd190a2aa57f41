// winsim's COM base: apartments, the class registry, failures with error information, and the
// memory COM hands out (task memory, BSTR, PROPVARIANT, SAFEARRAY), all in the leak accounting.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/win32.h"
#include "winsim/control.h"
#include "winsim/control_com.h"

namespace {

using winsim::Apartment;
using winsim::ThreadApartment;

class WinsimCom : public ::testing::Test {
 protected:
  void SetUp() override { winsim::reset(); }
  void TearDown() override {
    EXPECT_TRUE(winsim::live_com_resources().empty());
    winsim::reset();
  }
};

// A class of the test's own: an object that counts its references.
constexpr CLSID kTestClass = {0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr IID kIidOther = {0x87654321, 0x1111, 0x2222, {8, 7, 6, 5, 4, 3, 2, 1}};

struct TestObject final : IUnknown {
  std::atomic<ULONG> refs{1};
  static inline std::atomic<int> live{0};
  TestObject() { ++live; }
  ~TestObject() { --live; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs;
    if (left == 0) delete this;
    return left;
  }
};

void register_test_class() {
  winsim::register_com_class(kTestClass, "TestClass", [](REFIID iid, void** out) {
    auto* object = new TestObject();
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  });
}

}  // namespace

TEST_F(WinsimCom, ApartmentsCountInitialisationsPerThreadAndRefuseTheOtherModel) {
  struct Step {
    const char* what;
    DWORD coinit;  // or ~0u for CoUninitialize
    HRESULT hr;
    ThreadApartment after;
  };
  constexpr DWORD kUninit = ~0u;
  const Step steps[] = {
      {"first MTA", COINIT_MULTITHREADED, S_OK, {Apartment::MTA, 1}},
      {"second MTA", COINIT_MULTITHREADED, S_FALSE, {Apartment::MTA, 2}},
      {"STA on an MTA thread", COINIT_APARTMENTTHREADED, RPC_E_CHANGED_MODE, {Apartment::MTA, 2}},
      {"uninit", kUninit, S_OK, {Apartment::MTA, 1}},
      {"uninit last", kUninit, S_OK, {Apartment::None, 0}},
      {"uninit unbalanced", kUninit, S_OK, {Apartment::None, 0}},
      {"first STA", COINIT_APARTMENTTHREADED, S_OK, {Apartment::STA, 1}},
      {"MTA on an STA thread", COINIT_MULTITHREADED, RPC_E_CHANGED_MODE, {Apartment::STA, 1}},
      {"STA again", COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE, S_FALSE, {Apartment::STA, 2}},
  };
  for (const Step& step : steps) {
    if (step.coinit == kUninit)
      CoUninitialize();
    else
      EXPECT_EQ(CoInitializeEx(nullptr, step.coinit), step.hr) << step.what;
    EXPECT_EQ(winsim::current_apartment(), step.after) << step.what;
  }
  // Another thread starts without COM and has its own apartment.
  std::thread([] {
    EXPECT_EQ(winsim::current_apartment(), ThreadApartment{});
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
  }).join();
  EXPECT_EQ(winsim::apartments().size(), 1u);
  EXPECT_EQ(winsim::enter_apartment(Apartment::None), S_OK);
  EXPECT_TRUE(winsim::apartments().empty());
  winsim::inject_failure("CoInitializeEx", static_cast<uint32_t>(E_OUTOFMEMORY));
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), E_OUTOFMEMORY);
  EXPECT_EQ(winsim::current_apartment(), ThreadApartment{});
}

TEST_F(WinsimCom, CoCreateInstanceFollowsTheClassRegistry) {
  register_test_class();
  struct Case {
    const char* what;
    bool init;
    winsim::ClassRegistration registration;
    const CLSID* clsid;
    const IID* iid;
    HRESULT hr;
    bool object;
  };
  const Case cases[] = {
      {"registered", true, winsim::ClassRegistration::Registered, &kTestClass, &IID_IUnknown, S_OK, true},
      {"unknown interface", true, winsim::ClassRegistration::Registered, &kTestClass, &kIidOther, E_NOINTERFACE,
       false},
      {"unknown class", true, winsim::ClassRegistration::Registered, &kIidOther, &IID_IUnknown, REGDB_E_CLASSNOTREG,
       false},
      {"not registered", true, winsim::ClassRegistration::NotRegistered, &kTestClass, &IID_IUnknown,
       REGDB_E_CLASSNOTREG, false},
      {"null object", true, winsim::ClassRegistration::NullObject, &kTestClass, &IID_IUnknown, S_OK, false},
      {"no COM", false, winsim::ClassRegistration::Registered, &kTestClass, &IID_IUnknown, CO_E_NOTINITIALIZED,
       false},
  };
  for (const Case& c : cases) {
    winsim::set_com_class("TestClass", c.registration);
    if (c.init) {
      ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    }
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(*c.clsid, nullptr, CLSCTX_ALL, *c.iid, &out), c.hr) << c.what;
    EXPECT_EQ(out != nullptr, c.object) << c.what;
    if (out) static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(TestObject::live.load(), 0) << c.what;
    if (c.init) CoUninitialize();
  }
  EXPECT_EQ(winsim::call_count("CoCreateInstance"), 6u);
  EXPECT_EQ(winsim::call_count("CoCreateInstance@TestClass"), 5u);
}

TEST_F(WinsimCom, InjectedFailuresLeaveTheirDescriptionAsErrorInformation) {
  register_test_class();
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  winsim::inject_com_failure("CoCreateInstance@TestClass", E_ACCESSDENIED, u"denied here", 1, 1);
  winsim::inject_com_failure("CoCreateInstance@OtherClass", E_FAIL, u"never");
  void* out = nullptr;
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown, &out), S_OK) << "skipped";
  static_cast<IUnknown*>(out)->Release();
  EXPECT_FALSE(winsim::thread_error_info());
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown, &out), E_ACCESSDENIED);
  EXPECT_EQ(winsim::thread_error_info(), u"denied here");
  EXPECT_EQ(winsim::live_com_resources().at("COM:IErrorInfo"), 1);

  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  BSTR description = nullptr;
  ASSERT_EQ(info->GetDescription(&description), S_OK);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(description), SysStringLen(description)), u"denied here");
  SysFreeString(description);
  info->Release();
  EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE) << "taken";
  EXPECT_EQ(info, nullptr);

  // SetErrorInfo replaces what is there; the last CoUninitialize drops what is left.
  winsim::set_thread_error_info(u"first");
  winsim::set_thread_error_info(u"second");
  EXPECT_EQ(winsim::thread_error_info(), u"second");
  EXPECT_EQ(winsim::live_com_resources().at("COM:IErrorInfo"), 1);
  CoUninitialize();
  EXPECT_FALSE(winsim::thread_error_info());
}

TEST_F(WinsimCom, TaskMemoryBstrAndPropVariantAreCountedUntilFreed) {
  void* block = CoTaskMemAlloc(16);
  block = CoTaskMemRealloc(block, 64);
  EXPECT_EQ(winsim::live_com_resources().at("CoTaskMem"), 1);
  CoTaskMemFree(block);
  CoTaskMemFree(nullptr);

  BSTR text = SysAllocString(WSTR("abc"));
  BSTR sized = SysAllocStringLen(WSTR("abcdef"), 4);
  BSTR blank = SysAllocStringLen(nullptr, 3);
  EXPECT_EQ(SysStringLen(text), 3u);
  EXPECT_EQ(SysStringLen(sized), 4u);
  EXPECT_EQ(sized[4], 0);
  EXPECT_EQ(SysStringByteLen(blank), 6u);
  EXPECT_EQ(blank[0], 0);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(winsim::live_com_resources().at("BSTR"), 3);
  for (BSTR b : {text, sized, blank}) SysFreeString(b);
  SysFreeString(nullptr);

  PROPVARIANT value;
  PropVariantInit(&value);
  PWSTR out = nullptr;
  EXPECT_EQ(PropVariantToStringAlloc(value, &out), S_OK);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out)), u"") << "VT_EMPTY reads as an empty text";
  CoTaskMemFree(out);
  value.vt = VT_UI4;
  value.ulVal = 48000;
  EXPECT_EQ(PropVariantToStringAlloc(value, &out), S_OK);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out)), u"48000");
  CoTaskMemFree(out);
  value.vt = VT_R8;
  EXPECT_EQ(PropVariantToStringAlloc(value, &out), TYPE_E_TYPEMISMATCH);
  EXPECT_EQ(out, nullptr);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(WSTR("name"));
  EXPECT_EQ(PropVariantToStringAlloc(value, &out), S_OK);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out)), u"name");
  CoTaskMemFree(out);
  EXPECT_EQ(PropVariantClear(&value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY);
  winsim::inject_failure("PropVariantToStringAlloc", static_cast<uint32_t>(E_OUTOFMEMORY));
  EXPECT_EQ(PropVariantToStringAlloc(value, &out), E_OUTOFMEMORY);
}

TEST_F(WinsimCom, SafeArraysHoldTheirElementsAndRefuseBadIndexesAndLockedDestruction) {
  SAFEARRAY* ids = SafeArrayCreateVector(VT_I4, 0, 3);
  ASSERT_NE(ids, nullptr);
  for (LONG i = 0; i < 3; ++i) {
    LONG v = 42 + i;
    EXPECT_EQ(SafeArrayPutElement(ids, &i, &v), S_OK);
  }
  LONG lower = -1, upper = -1;
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetDim(ids), 1u);
  EXPECT_EQ(SafeArrayGetLBound(ids, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(ids, 1, &upper), S_OK);
  EXPECT_EQ(SafeArrayGetLBound(ids, 2, &lower), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetVartype(ids, &vt), S_OK);
  EXPECT_EQ(std::make_tuple(lower, upper, vt), std::make_tuple(0, 2, static_cast<VARTYPE>(VT_I4)));
  LONG index = 3, element = 0;
  EXPECT_EQ(SafeArrayGetElement(ids, &index, &element), DISP_E_BADINDEX);
  index = 2;
  EXPECT_EQ(SafeArrayGetElement(ids, &index, &element), S_OK);
  EXPECT_EQ(element, 44);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(ids, &data), S_OK);
  EXPECT_EQ(static_cast<LONG*>(data)[0], 42);
  EXPECT_EQ(SafeArrayDestroy(ids), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(ids), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(ids), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(ids), S_OK);

  // Texts: put and got elements are copies; destroying the array frees its own.
  SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 1, 2);
  BSTR given = SysAllocString(WSTR("x"));
  LONG first = 1;
  EXPECT_EQ(SafeArrayPutElement(texts, &first, given), S_OK);
  SysFreeString(given);
  BSTR got = nullptr;
  EXPECT_EQ(SafeArrayGetElement(texts, &first, &got), S_OK);
  EXPECT_EQ(SysStringLen(got), 1u);
  SysFreeString(got);
  EXPECT_EQ(winsim::live_com_resources().at("BSTR"), 1);
  EXPECT_EQ(SafeArrayDestroy(texts), S_OK);
  EXPECT_EQ(SafeArrayCreateVector(VT_CLSID, 0, 1), nullptr) << "unsupported element type";
}
