// A fault at every COM call of a path: the path runs once while winsim records the COM calls it
// makes, then once per recorded call with that one call failing (the first, then each later one in
// turn). A call is named as winsim names it for injection, with the number of calls of that name
// before it, so the fault hits the same call whichever way the path's threads interleave. After
// every run no COM object, BSTR, PROPVARIANT, SAFEARRAY or task-memory block may be alive, no thread
// of the path may be left, no endpoint notification client registered, and every other thread's
// apartment must be as it was. A run that takes longer than kHangMs ends the process, naming its
// fault.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bounded_wait.h"
#include "platform/win32.h"
#include "winsim/control.h"
#include "winsim/control_com.h"
#include "winsim/control_endpoint_notify.h"

namespace com_faults {

// Every injected fault answers this (E_FAIL, "Unspecified error").
inline constexpr HRESULT kFault = static_cast<HRESULT>(0x80004005u);
inline constexpr const char* kFaultCode = "0x80004005";
inline constexpr int kHangMs = 30000;

struct Fault {
  std::string call;     // as recorded
  int occurrence = 0;   // calls of that name before it
  size_t index = 0;     // its place in the record
  std::string label;    // "<path>: fault at call #<index> <call> (occurrence <n>)"
};

inline std::vector<Fault> faults_of(const std::string& path, const std::vector<std::string>& record) {
  std::vector<Fault> out;
  std::map<std::string, int> seen;
  for (size_t i = 0; i < record.size(); ++i) {
    Fault f{record[i], seen[record[i]]++, i, ""};
    f.label = path + ": fault at call #" + std::to_string(i) + " " + f.call + " (occurrence " +
              std::to_string(f.occurrence) + ")";
    out.push_back(std::move(f));
  }
  return out;
}

inline std::map<DWORD, winsim::ThreadApartment> apartments_of_others() {
  auto all = winsim::apartments();
  all.erase(GetCurrentThreadId());
  return all;
}

// What a run must leave as the path found it. Threads that a path joins can linger for a moment in
// the process's task list after the join: the count is awaited, up to 5 s.
struct Baseline {
  size_t threads = 0;
  std::map<DWORD, winsim::ThreadApartment> apartments;
  static Baseline now() { return {bounded_wait::thread_count(), apartments_of_others()}; }
  void expect_kept(const std::string& label, size_t registrations) const {
    for (int i = 0; i < 5000 && bounded_wait::thread_count() != threads; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(bounded_wait::thread_count(), threads) << label << ": a thread of the path is left";
    EXPECT_EQ(winsim::live_com_resources(), (std::map<std::string, int64_t>{})) << label;
    EXPECT_EQ(apartments_of_others(), apartments) << label << ": another thread's apartment changed";
    EXPECT_EQ(winsim::registered_notification_clients(), registrations) << label << ": notification clients left";
  }
};

// One path: `setup` makes the simulated system (after winsim::reset); `run(fault)` is the path,
// giving its outcome (fault is null for the recording run); `check(baseline, outcome, fault,
// record)` says whether the outcome is the path's error or fallback for that fault.
// `registrations_left(fault)` is the number of notification clients a run may leave registered
// (a failed unregistration leaves its client with the system).
template <class Outcome>
struct Path {
  std::string name;
  std::function<void()> setup;
  std::function<Outcome(const Fault*)> run;
  std::function<void(const Outcome&, const Outcome&, const Fault&, const std::vector<std::string>&)> check;
  std::function<size_t(const Fault&)> registrations_left = [](const Fault&) { return size_t{0}; };
};

// Runs the path's sweep; returns the number of faults injected and prints it.
template <class Outcome>
size_t sweep(const Path<Outcome>& path) {
  // A first thread makes the runtime start whatever helper threads it starts with any thread (the
  // thread sanitizer's own), before the count is taken.
  std::thread([] {}).join();
  winsim::reset();
  path.setup();
  const Baseline base = Baseline::now();
  winsim::record_com_calls(true);
  Outcome baseline = bounded_wait::within_bound(path.name + ": recording", [&] { return path.run(nullptr); }, kHangMs);
  winsim::record_com_calls(false);
  const std::vector<std::string> record = winsim::recorded_com_calls();
  base.expect_kept(path.name + ": recording", 0);
  EXPECT_FALSE(record.empty()) << path.name << " made no COM call";
  const std::vector<Fault> faults = faults_of(path.name, record);
  for (const Fault& fault : faults) {
    winsim::reset();
    path.setup();
    winsim::inject_com_failure(fault.call, kFault, std::nullopt, 1, fault.occurrence);
    Outcome outcome = bounded_wait::within_bound(fault.label, [&] { return path.run(&fault); }, kHangMs);
    EXPECT_FALSE(winsim::injected_failure_pending(fault.call)) << fault.label << ": the call was never made";
    path.check(baseline, outcome, fault, record);
    base.expect_kept(fault.label, path.registrations_left(fault));
  }
  std::printf("[faults] %s: %zu COM calls recorded, %zu faults injected\n", path.name.c_str(), record.size(), faults.size());
  std::fflush(stdout);
  winsim::reset();
  return faults.size();
}

// Whether an error message reports the injected fault: its HRESULT in the Windows error text.
inline bool reports_fault(const std::string& message) { return message.find(kFaultCode) != std::string::npos; }

}  // namespace com_faults
