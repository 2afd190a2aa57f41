// The module's shared COM pieces: the apartment guard, the Windows error text of a failed call and
// the strict conversion of wide texts.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/com.h"
#include "winsim/control.h"
#include "winsim/control_com.h"

namespace {

using winsim::Apartment;
using winsim::ThreadApartment;

class ComPieces : public ::testing::Test {
 protected:
  void SetUp() override { winsim::reset(); }
  void TearDown() override {
    EXPECT_TRUE(winsim::live_com_resources().empty());
    winsim::reset();
  }
};

}  // namespace

TEST_F(ComPieces, TheGuardUninitialisesOnlyWhatItsOwnCallInitialised) {
  struct Case {
    const char* what;
    Apartment before;
    HRESULT injected;  // S_OK: none
    bool entered;
    ThreadApartment inside;
    const char* error;
  };
  const Case cases[] = {
      {"no COM yet", Apartment::None, S_OK, true, {Apartment::MTA, 1}, ""},
      {"already MTA: S_FALSE", Apartment::MTA, S_OK, true, {Apartment::MTA, 2}, ""},
      {"already STA", Apartment::STA, S_OK, true, {Apartment::STA, 1}, ""},
      {"fails", Apartment::None, E_OUTOFMEMORY, false, {}, "CoInitializeEx failed: HRESULT(0x8007000E)"},
  };
  for (const Case& c : cases) {
    std::thread([&] {
      if (c.before != Apartment::None) {
        EXPECT_EQ(winsim::enter_apartment(c.before), S_OK);
      }
      const ThreadApartment before = winsim::current_apartment();
      if (c.injected != S_OK) winsim::inject_failure("CoInitializeEx", static_cast<uint32_t>(c.injected));
      const uint64_t uninits = winsim::call_count("CoUninitialize");
      {
        auto guard = platform::ComApartmentGuard::enter();
        EXPECT_EQ(guard.ok(), c.entered) << c.what;
        if (guard.ok()) {
          EXPECT_EQ(winsim::current_apartment(), c.inside) << c.what;
        } else {
          EXPECT_EQ(guard.error().message, c.error);
          EXPECT_EQ(guard.error().status, napi_generic_failure);
        }
      }
      EXPECT_EQ(winsim::current_apartment(), before) << c.what;
      const bool balanced = c.entered && c.before != Apartment::STA;
      EXPECT_EQ(winsim::call_count("CoUninitialize") - uninits, balanced ? 1u : 0u) << c.what;
      winsim::enter_apartment(Apartment::None);
    }).join();
  }
}

TEST_F(ComPieces, TheWindowsErrorTextPrefersTheErrorInformationThenTheSystemMessage) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  winsim::set_system_message(0x88890004u, u"The audio device has been invalidated.\r\n \t");
  struct Case {
    const char* what;
    const char16_t* error_info;  // nullptr: none
    HRESULT hr;
    const char* text;
  };
  const Case cases[] = {
      {"system message, trimmed", nullptr, static_cast<HRESULT>(0x80070490u), "Element not found. (0x80070490)"},
      {"own table entry trimmed", nullptr, static_cast<HRESULT>(0x88890004u),
       "The audio device has been invalidated. (0x88890004)"},
      {"no message", nullptr, static_cast<HRESULT>(0x88890001u), "0x88890001"},
      {"error information first", u"Device unplugged", E_FAIL, "Device unplugged (0x80004005)"},
      {"error information trimmed", u"Busy\r\n", E_FAIL, "Busy (0x80004005)"},
      {"empty error information counts as none", u"", E_FAIL, "Unspecified error (0x80004005)"},
      {"success without an interface", nullptr, S_OK, "0x00000000"},
  };
  for (const Case& c : cases) {
    if (c.error_info) winsim::set_thread_error_info(c.error_info);
    EXPECT_EQ(platform::windows_error_text(c.hr), c.text) << c.what;
    EXPECT_FALSE(winsim::thread_error_info()) << c.what << ": the error information is taken";
  }
  winsim::set_thread_error_info(u"left by an ignored failure");
  platform::discard_error_info();
  EXPECT_FALSE(winsim::thread_error_info());
  EXPECT_EQ(platform::failure_code(S_FALSE), S_OK);
  EXPECT_EQ(platform::failure_code(E_FAIL), E_FAIL);
  CoUninitialize();
}

TEST(ComPwstr, WideTextsConvertStrictly) {
  struct Case {
    std::u16string units;
    bool ok;
    std::string text;
  };
  const Case cases[] = {
      {u"{0.0.1.00000000}.{abc}", true, "{0.0.1.00000000}.{abc}"},
      {u"扬声器 😀", true, "扬声器 😀"},
      {u"", true, ""},
      {std::u16string(u"a") + char16_t(0xD800) + u"b", false, ""},
      {std::u16string(1, char16_t(0xDC00)), false, ""},
  };
  for (const Case& c : cases) {
    auto converted = platform::pwstr_to_string(reinterpret_cast<const WCHAR*>(c.units.c_str()));
    ASSERT_EQ(converted.ok(), c.ok);
    if (c.ok)
      EXPECT_EQ(converted.value(), c.text);
    else
      EXPECT_EQ(converted.error().message, "PWSTR to_string failed: invalid utf-16: lone surrogate found");
  }
  auto none = platform::pwstr_to_string(nullptr);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none.value(), "");
}
