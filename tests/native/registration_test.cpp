#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "module/registration.h"

// One process-wide registration state: the steps below follow one another as the module's
// environments would register and be cleaned up.
TEST(Registration, RuntimeLivesWhileAnotherEnvironmentRegisteredAndEndsWithTheOnlyOne) {
  using namespace binding::registration;
  ASSERT_EQ(binding::task_runtime(), nullptr);

  // First environment.
  begin();
  ensure_task_runtime();
  EXPECT_TRUE(claim_cleanup_hook());
  finish();
  auto first_runtime = binding::task_runtime();
  ASSERT_NE(first_runtime, nullptr);

  // A second environment waits for nothing (the first is done), shares the runtime, adds no hook.
  begin();
  ensure_task_runtime();
  EXPECT_FALSE(claim_cleanup_hook());
  finish();
  EXPECT_EQ(binding::task_runtime(), first_runtime);

  // The first environment's clean-up while the second still counts: the runtime lives on.
  on_env_cleanup(nullptr);
  EXPECT_EQ(binding::task_runtime(), first_runtime);
  EXPECT_FALSE(first_runtime->is_shut_down());
  // Registrations of other environments are never subtracted, so the runtime now lives to the end of
  // the process; drop it by hand to test the single-environment case below.
  on_env_cleanup(nullptr);
  EXPECT_EQ(binding::task_runtime(), nullptr);
  EXPECT_TRUE(first_runtime->is_shut_down());

  // A later registration creates a fresh runtime.
  begin();
  ensure_task_runtime();
  finish();
  auto second_runtime = binding::task_runtime();
  ASSERT_NE(second_runtime, nullptr);
  EXPECT_NE(second_runtime, first_runtime);
  auto job = second_runtime->spawn_blocking([] { return 7; });
  auto joined = job.join();
  ASSERT_TRUE(joined.is_ok());
  EXPECT_EQ(joined.value(), 7);
}
