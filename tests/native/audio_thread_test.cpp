// The audio threads' plumbing: the channel between them and the guarded thread bodies.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "windows/audio_common/audio_thread.h"
#include "windows/audio_common/channel.h"

namespace {

using namespace audio_common;
using namespace std::chrono_literals;

TEST(AudioChannel, ManySendersOneReceiverInOrderPerSender) {
  auto [tx, rx] = make_channel<std::pair<int, int>>();
  constexpr int kSenders = 4, kEach = 5000;
  std::vector<std::thread> threads;
  for (int s = 0; s < kSenders; ++s)
    threads.emplace_back([s, sender = tx] {
      Sender<std::pair<int, int>> own = sender;  // one more copy, dropped at the end of the thread
      for (int i = 0; i < kEach; ++i) EXPECT_FALSE(own.send({s, i}).has_value());
    });
  tx.reset();
  std::vector<int> next(kSenders, 0);
  std::pair<int, int> message;
  int received = 0;
  for (;;) {
    const RecvStatus status = rx.receive_for(message, 5s);
    if (status == RecvStatus::Disconnected) break;
    ASSERT_EQ(status, RecvStatus::Message);
    EXPECT_EQ(message.second, next[message.first]++);
    ++received;
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(received, kSenders * kEach);
}

TEST(AudioChannel, TimeoutDisconnectionAndRefusedSends) {
  auto [tx, rx] = make_channel<int>();
  int value = 0;
  EXPECT_EQ(rx.try_receive(value), RecvStatus::Empty);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rx.receive_for(value, 20ms), RecvStatus::Timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  // Messages sent before the last sender went are still delivered, then the channel reads disconnected.
  tx.send(7);
  tx.reset();
  EXPECT_EQ(rx.receive_for(value, 1s), RecvStatus::Message);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(rx.receive_for(value, 1s), RecvStatus::Disconnected);
  EXPECT_EQ(rx.try_receive(value), RecvStatus::Disconnected);

  auto [tx2, rx2] = make_channel<std::string>();
  rx2.reset();
  const auto refused = tx2.send("dropped");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(*refused, "dropped");
}

TEST(AudioChannel, WaitsOnTwoChannelsTogether) {
  auto signal = std::make_shared<ChannelSignal>();
  auto [control_tx, control_rx] = make_channel<int>(signal);
  auto [packet_tx, packet_rx] = make_channel<std::string>(signal);
  int control = 0;
  std::string packet;
  RecvStatus status;
  EXPECT_EQ(receive_either(control_rx, control, packet_rx, packet, std::chrono::steady_clock::now() + 10ms, &status),
            Ready::Timeout);

  std::thread sender([tx = std::move(packet_tx)]() mutable {
    std::this_thread::sleep_for(10ms);
    tx.send("packet");
  });
  EXPECT_EQ(receive_either(control_rx, control, packet_rx, packet, std::chrono::steady_clock::now() + 5s, &status),
            Ready::Second);
  EXPECT_EQ(status, RecvStatus::Message);
  EXPECT_EQ(packet, "packet");
  sender.join();  // the packet channel's only sender is gone
  EXPECT_EQ(receive_either(control_rx, control, packet_rx, packet, std::chrono::steady_clock::now() + 5s, &status),
            Ready::Second);
  EXPECT_EQ(status, RecvStatus::Disconnected);

  std::thread stopper([tx = std::move(control_tx)]() mutable { tx.reset(); });
  stopper.join();
  EXPECT_EQ(receive_either(control_rx, control, packet_rx, packet, std::chrono::steady_clock::now() + 5s, &status),
            Ready::First);
  EXPECT_EQ(status, RecvStatus::Disconnected);
}

TEST(AudioThread, ValueOrFaultAsTheResult) {
  auto ok = spawn_audio_thread([] { return std::vector<int16_t>{1, 2, 3}; });
  auto outcome = ok.join();
  ASSERT_FALSE(outcome.faulted());
  EXPECT_EQ(*outcome.value, (std::vector<int16_t>{1, 2, 3}));

  auto failing = spawn_audio_thread([]() -> int { throw std::runtime_error("broken invariant"); });
  auto fault = failing.join();
  EXPECT_TRUE(fault.faulted());
  EXPECT_EQ(fault.fault, "broken invariant");

  std::atomic<bool> ran{false};
  auto nothing = spawn_audio_thread([&] { ran = true; });
  EXPECT_FALSE(nothing.join().faulted());
  EXPECT_TRUE(ran.load());

  auto odd = spawn_audio_thread([] { throw 42; });
  EXPECT_EQ(odd.join().fault, "unknown fault");
}

}  // namespace
