#include "module/task_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using taskrt::Completer;
using taskrt::JoinError;
using taskrt::JoinHandle;
using taskrt::JoinResult;
using taskrt::Runtime;

// One-way barrier: wait() blocks until open() has been called.
class Gate {
 public:
  void open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

template <class T>
void expect_cancelled(const JoinHandle<T>& handle) {
  ASSERT_TRUE(handle.is_finished());
  JoinResult<T> result = handle.join();
  ASSERT_FALSE(result.is_ok());
  EXPECT_TRUE(result.error().is_cancelled());
  EXPECT_EQ(result.error().task_id, handle.id());
  EXPECT_EQ(result.error().describe(), "task " + std::to_string(handle.id()) + " was cancelled");
}

TEST(TaskRuntime, SpawnAndSpawnBlockingReturnValues) {
  Runtime rt(2);
  JoinResult<int> value = rt.spawn([] { return 42; }).join();
  ASSERT_TRUE(value.is_ok());
  EXPECT_EQ(value.value(), 42);

  JoinResult<std::monostate> nothing = rt.spawn([] {}).join();
  EXPECT_TRUE(nothing.is_ok());

  JoinResult<std::string> text = rt.spawn_blocking([] { return std::string("from the pool"); }).join();
  ASSERT_TRUE(text.is_ok());
  EXPECT_EQ(text.value(), "from the pool");
}

TEST(TaskRuntime, BlockingJobsNeverRunOnWorkerThreads) {
  Runtime rt(1);
  auto job_done = std::make_shared<Gate>();
  auto worker_started = std::make_shared<Gate>();
  // The only worker waits for a job; if jobs shared the worker this would never end.
  auto worker = rt.spawn([job_done, worker_started] {
    worker_started->open();
    job_done->wait();
    return std::this_thread::get_id();
  });
  worker_started->wait();
  auto job = rt.spawn_blocking([job_done] {
    job_done->open();
    return std::this_thread::get_id();
  });
  JoinResult<std::thread::id> worker_thread = worker.join();
  JoinResult<std::thread::id> job_thread = job.join();
  ASSERT_TRUE(worker_thread.is_ok());
  ASSERT_TRUE(job_thread.is_ok());
  EXPECT_NE(worker_thread.value(), job_thread.value());
}

TEST(TaskRuntime, DescribeRendersEachKind) {
  JoinError cancelled = JoinError::cancelled(7);
  EXPECT_EQ(cancelled.describe(), "task 7 was cancelled");

  JoinError bare;
  bare.task_id = 7;
  EXPECT_EQ(bare.describe(), "task 7 panicked");

  JoinError with_message;
  with_message.task_id = 7;
  with_message.message = "boom";
  EXPECT_EQ(with_message.describe(), "task 7 panicked with message \"boom\"");
}

TEST(TaskRuntime, ThrownExceptionBecomesQuotedPanicMessage) {
  struct Case {
    std::string message;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"boom", R"("boom")"},
      {"", R"("")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"two\nlines\r\tend", R"("two\nlines\r\tend")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87", "\"caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87\""},
      {"c1 \xc2\x85 nbsp \xc2\xa0", "\"c1 \\u{85} nbsp \xc2\xa0\""},
  };
  Runtime rt(2);
  for (const Case& c : cases) {
    for (bool blocking : {false, true}) {
      SCOPED_TRACE(c.quoted + (blocking ? " on the blocking pool" : " on a worker"));
      auto body = [message = c.message]() -> int { throw std::runtime_error(message); };
      JoinHandle<int> handle = blocking ? rt.spawn_blocking(body) : rt.spawn(body);
      JoinResult<int> result = handle.join();
      ASSERT_FALSE(result.is_ok());
      const JoinError& error = result.error();
      EXPECT_TRUE(error.is_panic());
      EXPECT_EQ(error.task_id, handle.id());
      EXPECT_EQ(error.message, c.message);
      EXPECT_FALSE(error.fixed_text);
      EXPECT_EQ(error.describe(),
                "task " + std::to_string(handle.id()) + " panicked with message " + c.quoted);
    }
  }
}

TEST(TaskRuntime, NonStandardThrowPanicsWithoutMessage) {
  Runtime rt(1);
  for (bool blocking : {false, true}) {
    auto body = []() -> int { throw 42; };
    JoinHandle<int> handle = blocking ? rt.spawn_blocking(body) : rt.spawn(body);
    JoinResult<int> result = handle.join();
    ASSERT_FALSE(result.is_ok());
    EXPECT_TRUE(result.error().is_panic());
    EXPECT_FALSE(result.error().message.has_value());
    EXPECT_FALSE(result.error().fixed_text);
    EXPECT_EQ(result.error().describe(), "task " + std::to_string(handle.id()) + " panicked");
  }
}

TEST(TaskRuntime, FixedFaultIsMarkedFixedText) {
  Runtime rt(1);
  for (bool blocking : {false, true}) {
    auto body = [] { taskrt::raise_fixed_fault("access denied"); };
    JoinHandle<std::monostate> handle = blocking ? rt.spawn_blocking(body) : rt.spawn(body);
    JoinResult<std::monostate> result = handle.join();
    ASSERT_FALSE(result.is_ok());
    EXPECT_TRUE(result.error().is_panic());
    EXPECT_TRUE(result.error().fixed_text);
    EXPECT_EQ(result.error().message, "access denied");
    EXPECT_EQ(result.error().describe(),
              "task " + std::to_string(handle.id()) + " panicked with message \"access denied\"");
  }
}

TEST(TaskRuntime, IdsAreUniqueAndIncreasingAcrossTasksAndJobs) {
  Runtime rt(2);
  std::vector<uint64_t> ids;
  for (int i = 0; i < 5; ++i) {
    auto task = rt.spawn([] { return 1; });
    ids.push_back(task.id());
    ids.push_back(rt.spawn_blocking([] { return 2; }).id());
    ids.push_back(rt.spawn_async<int>([](Completer<int> c) { c.complete(3); }).id());
    ids.push_back(rt.spawn_after(task, [](JoinResult<int>) {}).id());
  }
  EXPECT_GE(ids.front(), 1u);
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1], ids[i]) << "at " << i;
}

TEST(TaskRuntime, OnCompleteRegisteredBeforeEndRunsOnceOnFinishingThread) {
  Runtime rt(1);
  auto release = std::make_shared<Gate>();
  auto job_thread = std::make_shared<std::thread::id>();
  auto job = rt.spawn_blocking([release, job_thread] {
    release->wait();
    *job_thread = std::this_thread::get_id();
    return 5;
  });

  std::atomic<int> calls[2] = {0, 0};
  std::thread::id callback_threads[2];
  int values[2] = {0, 0};
  std::latch delivered(2);
  for (int i = 0; i < 2; ++i) {
    job.on_complete([&, i](JoinResult<int> result) {
      values[i] = result.is_ok() ? result.value() : -1;
      callback_threads[i] = std::this_thread::get_id();
      calls[i].fetch_add(1);
      delivered.count_down();
    });
  }
  EXPECT_EQ(calls[0].load() + calls[1].load(), 0);
  release->open();
  delivered.wait();
  ASSERT_TRUE(job.join().is_ok());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(calls[i].load(), 1);
    EXPECT_EQ(values[i], 5);
    EXPECT_EQ(callback_threads[i], *job_thread);
  }
}

TEST(TaskRuntime, OnCompleteAfterEndRunsAtOnceOnCaller) {
  Runtime rt(1);
  auto task = rt.spawn([] { return std::string("done"); });
  ASSERT_TRUE(task.join().is_ok());
  int calls = 0;
  std::thread::id callback_thread;
  std::string value;
  task.on_complete([&](JoinResult<std::string> result) {
    ++calls;
    callback_thread = std::this_thread::get_id();
    value = result.value();
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(callback_thread, std::this_thread::get_id());
  EXPECT_EQ(value, "done");
}

TEST(TaskRuntime, SpawnAsyncCompletesFromBlockingJob) {
  Runtime rt(1);
  auto run = [&rt](bool job_fails) {
    return rt.spawn_async<int>([&rt, job_fails](Completer<int> done) {
      auto job = rt.spawn_blocking([job_fails] {
        if (job_fails) throw std::runtime_error("device lost");
        return 20;
      });
      job.on_complete([done](JoinResult<int> result) {
        if (result.is_ok()) {
          done.complete(result.value() + 1);
        } else {
          done.fault(std::make_exception_ptr(std::runtime_error(result.error().describe())));
        }
      });
    });
  };

  JoinResult<int> ok = run(false).join();
  ASSERT_TRUE(ok.is_ok());
  EXPECT_EQ(ok.value(), 21);

  JoinHandle<int> failing = run(true);
  JoinResult<int> failed = failing.join();
  ASSERT_FALSE(failed.is_ok());
  EXPECT_EQ(failed.error().task_id, failing.id());
  ASSERT_TRUE(failed.error().message.has_value());
  EXPECT_NE(failed.error().message->find("panicked with message \"device lost\""),
            std::string::npos);
}

TEST(TaskRuntime, SpawnAsyncEndsOnFirstUseOrWhenCompleterIsLost) {
  Runtime rt(1);

  auto dropped = rt.spawn_async<int>([](Completer<int>) {}).join();
  ASSERT_FALSE(dropped.is_ok());
  EXPECT_TRUE(dropped.error().is_panic());
  EXPECT_EQ(dropped.error().message, "completer dropped");

  auto threw = rt.spawn_async<int>([](Completer<int>) { throw std::runtime_error("early"); }).join();
  ASSERT_FALSE(threw.is_ok());
  EXPECT_EQ(threw.error().message, "early");

  bool second_use_ended_task = true;
  std::latch body_returning(1);
  auto first_wins = rt.spawn_async<int>([&](Completer<int> done) {
    done.complete(1);
    second_use_ended_task = done.complete(2);
    body_returning.count_down();
    throw std::runtime_error("after completion");
  });
  JoinResult<int> first = first_wins.join();
  ASSERT_TRUE(first.is_ok());
  EXPECT_EQ(first.value(), 1);
  body_returning.wait();
  EXPECT_FALSE(second_use_ended_task);
}

TEST(TaskRuntime, SpawnAfterRunsContinuationOnWorkerWithOutcome) {
  Runtime rt(1);
  auto body = rt.spawn([]() -> int { throw std::runtime_error("bad input"); });
  ASSERT_FALSE(body.join().is_ok());  // already ended: the continuation is queued from here
  auto watcher_thread = std::make_shared<std::thread::id>();
  auto watcher = rt.spawn_after(body, [watcher_thread](JoinResult<int> outcome) {
    *watcher_thread = std::this_thread::get_id();
    return outcome.is_ok() ? std::string("ok") : outcome.error().describe();
  });
  JoinResult<std::string> seen = watcher.join();
  ASSERT_TRUE(seen.is_ok());
  EXPECT_NE(*watcher_thread, std::this_thread::get_id());
  EXPECT_EQ(seen.value(),
            "task " + std::to_string(body.id()) + " panicked with message \"bad input\"");
}

TEST(TaskRuntime, ManyConcurrentChainsSettleExactlyOnce) {
  constexpr int kChains = 200;
  Runtime rt(2);
  auto release = std::make_shared<Gate>();
  std::vector<std::atomic<int>> settled(kChains);
  std::latch all_settled(kChains);

  std::vector<JoinHandle<int>> bodies;
  std::vector<JoinHandle<bool>> watchers;
  for (int i = 0; i < kChains; ++i) {
    auto body = rt.spawn_async<int>([&rt, release, i](Completer<int> done) {
      auto job = rt.spawn_blocking([release, i] {
        release->wait();
        if (i % 2 == 1) throw std::runtime_error("job " + std::to_string(i) + " failed");
        return i * 2;
      });
      job.on_complete([done](JoinResult<int> result) {
        if (result.is_ok()) {
          done.complete(result.value());
        } else {
          done.fault(std::make_exception_ptr(std::runtime_error(result.error().message.value_or(""))));
        }
      });
    });
    watchers.push_back(rt.spawn_after(body, [&settled, &all_settled, i](JoinResult<int> outcome) {
      settled[i].fetch_add(1);
      all_settled.count_down();
      return outcome.is_ok();
    }));
    bodies.push_back(body);
  }
  // Every job is now parked on its own blocking thread while the two workers stay free.
  release->open();
  all_settled.wait();

  for (int i = 0; i < kChains; ++i) {
    SCOPED_TRACE(i);
    JoinResult<int> body = bodies[i].join();
    JoinResult<bool> watcher = watchers[i].join();
    ASSERT_TRUE(watcher.is_ok());
    EXPECT_EQ(settled[i].load(), 1);
    if (i % 2 == 0) {
      ASSERT_TRUE(body.is_ok());
      EXPECT_EQ(body.value(), i * 2);
      EXPECT_TRUE(watcher.value());
    } else {
      ASSERT_FALSE(body.is_ok());
      EXPECT_EQ(body.error().message, "job " + std::to_string(i) + " failed");
      EXPECT_FALSE(watcher.value());
    }
  }
}

TEST(TaskRuntime, ShutdownCancelsWhatHasNotStartedAndLeavesRunningJobsAlone) {
  Runtime rt(1, 1);
  auto release_worker = std::make_shared<Gate>();
  auto release_job = std::make_shared<Gate>();
  auto worker_started = std::make_shared<Gate>();
  auto job_started = std::make_shared<Gate>();

  auto running_task = rt.spawn([release_worker, worker_started] {
    worker_started->open();
    release_worker->wait();
    return 1;
  });
  auto running_job = rt.spawn_blocking([release_job, job_started] {
    job_started->open();
    release_job->wait();
    return 2;
  });
  worker_started->wait();
  job_started->wait();

  auto queued_task = rt.spawn([] { return 3; });
  auto queued_async = rt.spawn_async<int>([](Completer<int> done) { done.complete(4); });
  auto queued_job = rt.spawn_blocking([] { return 5; });
  auto continuation = rt.spawn_after(running_job, [](JoinResult<int>) { return 6; });

  // Returns although a job is parked on a condition variable.
  rt.shutdown_background();
  EXPECT_TRUE(rt.is_shut_down());

  expect_cancelled(queued_task);
  expect_cancelled(queued_async);
  expect_cancelled(queued_job);
  expect_cancelled(rt.spawn([] { return 7; }));
  expect_cancelled(rt.spawn_blocking([] { return 8; }));
  expect_cancelled(rt.spawn_async<int>([](Completer<int> done) { done.complete(9); }));
  EXPECT_FALSE(running_job.is_finished());
  EXPECT_FALSE(continuation.is_finished());

  release_worker->open();
  release_job->open();
  JoinResult<int> task_result = running_task.join();
  ASSERT_TRUE(task_result.is_ok());
  EXPECT_EQ(task_result.value(), 1);
  JoinResult<int> job_result = running_job.join();
  ASSERT_TRUE(job_result.is_ok());
  EXPECT_EQ(job_result.value(), 2);
  // The job's own thread ends the continuation, which can no longer be scheduled.
  JoinResult<int> after = continuation.join();
  ASSERT_FALSE(after.is_ok());
  EXPECT_TRUE(after.error().is_cancelled());
}

TEST(TaskRuntime, RuntimeDestroyedWhileJobRuns) {
  auto rt = std::make_shared<Runtime>(2);
  auto release = std::make_shared<Gate>();
  auto started = std::make_shared<Gate>();
  auto job = rt->spawn_blocking([release, started] {
    started->open();
    release->wait();
    return std::string("still here");
  });
  auto continuation = rt->spawn_after(job, [](JoinResult<std::string>) { return 1; });
  std::atomic<int> callbacks{0};
  std::latch delivered(1);
  job.on_complete([&](JoinResult<std::string>) {
    callbacks.fetch_add(1);
    delivered.count_down();
  });
  started->wait();

  rt.reset();  // must neither wait for the parked job nor free what it still uses
  release->open();

  JoinResult<std::string> result = job.join();
  ASSERT_TRUE(result.is_ok());
  EXPECT_EQ(result.value(), "still here");
  delivered.wait();
  EXPECT_EQ(callbacks.load(), 1);
  JoinResult<int> after = continuation.join();
  ASSERT_FALSE(after.is_ok());
  EXPECT_TRUE(after.error().is_cancelled());
}

}  // namespace
