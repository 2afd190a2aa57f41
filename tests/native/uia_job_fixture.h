// A fixture for tests of UI Automation jobs over winsim: a fresh simulated system for each test, a
// check at its end that no UI Automation object, BSTR or SAFEARRAY is left alive, and a way to run
// a job on a thread of its own, as the blocking pool would, with its standard error captured.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "winsim/control.h"
#include "winsim/control_uia.h"

class UiaJobFixture : public ::testing::Test {
 protected:
  void SetUp() override { winsim::reset(); }
  void TearDown() override {
    EXPECT_EQ(winsim::uia_live_resources(), 0) << "a UI Automation object, BSTR or SAFEARRAY is left alive";
    winsim::reset();
  }

  // Runs `job` on a new thread; its standard error lands in `err`, and a fault is thrown again here.
  template <class Job>
  auto on_pool_thread(Job&& job) {
    std::optional<decltype(job())> result;
    std::exception_ptr fault;
    testing::internal::CaptureStderr();
    std::thread([&] {
      try {
        result = job();
      } catch (...) {
        fault = std::current_exception();
      }
    }).join();
    err = testing::internal::GetCapturedStderr();
    if (fault) std::rethrow_exception(fault);
    return *result;
  }

  std::string err;
};
