// The wording of promise rejections and creation failures.
#include "module/promise.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>

namespace {

using binding::PromiseFamily;
using binding::promise_detail::body_fault_message;
using binding::promise_detail::family_message;
using binding::promise_detail::join_failure_message;
using taskrt::JoinError;

JoinError fault(uint64_t task, std::exception_ptr error) { return JoinError::from_exception(task, std::move(error)); }

TEST(PromiseWording, JoinFailureNamesTheJobAndItsFault) {
  struct Case {
    JoinError error;
    const char* expected;
  };
  const Case cases[] = {
      {fault(7, std::make_exception_ptr(std::runtime_error("boom"))),
       "blocking job join failed: task 7 panicked with message \"boom\""},
      {fault(8, std::make_exception_ptr(std::runtime_error("say \"hi\"\n"))),
       "blocking job join failed: task 8 panicked with message \"say \\\"hi\\\"\\n\""},
      {fault(9, std::make_exception_ptr(taskrt::FixedFault("fixed"))),
       "blocking job join failed: task 9 panicked with message \"fixed\""},
      {fault(10, std::make_exception_ptr(42)), "blocking job join failed: task 10 panicked"},
      {JoinError::cancelled(11), "blocking job join failed: task 11 was cancelled"},
  };
  for (const Case& c : cases) EXPECT_EQ(join_failure_message(c.error), c.expected);
}

TEST(PromiseWording, BodyFaultKeepsOnlyAFixedText) {
  EXPECT_EQ(body_fault_message(fault(1, std::make_exception_ptr(taskrt::FixedFault("Body gave up")))), "Body gave up");
  EXPECT_EQ(body_fault_message(fault(2, std::make_exception_ptr(std::logic_error("formatted 42")))),
            "Panic in async function");
  EXPECT_EQ(body_fault_message(fault(3, std::make_exception_ptr(42))), "Panic in async function");
}

TEST(PromiseWording, CreationFailuresNameTheirFamily) {
  struct Case {
    PromiseFamily family;
    const char* operation;
    const char* expected;
  };
  const Case cases[] = {
      {PromiseFamily::Deferred, "Create promise", "Create promise in deferred failed"},
      {PromiseFamily::JsDeferred, "Create promise", "Create promise in JsDeferred failed"},
      {PromiseFamily::Deferred, "Create async resource name", "Create async resource name in deferred failed"},
      {PromiseFamily::JsDeferred, "Create threadsafe function", "Create threadsafe function in JsDeferred failed"},
      {PromiseFamily::Deferred, "Release threadsafe function", "Release threadsafe function in deferred failed"},
      {PromiseFamily::JsDeferred, "Release threadsafe function", "Release threadsafe function in JsDeferred failed"},
  };
  for (const Case& c : cases) EXPECT_EQ(family_message(c.family, c.operation), c.expected);
}

}  // namespace
