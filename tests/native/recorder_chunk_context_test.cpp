// The data path of one recording stream: counters, sequence numbers, time stamps on the virtual
// clock, the events each data listener receives, and the error event of a skipped chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "windows/recorder/chunk_context.h"
#include "winsim/control.h"

namespace {

using namespace recorder;

template <class Event>
class Collector final : public EventSink<Event> {
 public:
  void emit(Event event) override {
    std::lock_guard guard(lock);
    events.push_back(std::move(event));
  }
  std::mutex lock;
  std::vector<Event> events;
};

class ChunkContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsim::reset();
    winsim::use_virtual_clock(true);
  }
  void TearDown() override { winsim::reset(); }

  std::unique_ptr<ChunkContext> make(const StreamShape& shape, size_t data_listeners = 1) {
    stats = std::make_shared<RecorderStats>();
    SinkList<RecorderDataEvent> data;
    for (size_t i = 0; i < data_listeners; ++i) {
      data_sinks.push_back(std::make_shared<Collector<RecorderDataEvent>>());
      data.push_back(data_sinks.back());
    }
    return std::make_unique<ChunkContext>(shape, performance_counter_now(), stats, data,
                                          SinkList<RecorderErrorEvent>{errors});
  }

  std::shared_ptr<RecorderStats> stats;
  std::vector<std::shared_ptr<Collector<RecorderDataEvent>>> data_sinks;
  std::shared_ptr<Collector<RecorderErrorEvent>> errors = std::make_shared<Collector<RecorderErrorEvent>>();
};

TEST_F(ChunkContextTest, EveryBlockCountsAndCarriesItsSequenceAndTimeStamp) {
  auto context = make({2, 48000, 48000, 2, RecorderFormat::WavS16le});
  const std::vector<float> block(960, 0.5f);  // 480 frames, 10 ms
  for (int i = 0; i < 4; ++i) {
    context->process_input_chunk(block);
    winsim::advance_clock(10);
  }
  context->process_input_chunk(std::vector<float>{});  // an empty block is a chunk too
  const auto& events = data_sinks[0]->events;
  ASSERT_EQ(events.size(), 5u);
  uint64_t frames = 0, bytes = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    const RecorderDataEvent& e = events[i];
    EXPECT_EQ(e.sequence, static_cast<int64_t>(i));
    EXPECT_EQ(e.timestamp_ms, static_cast<int64_t>(10 * i));
    EXPECT_EQ(e.format, "wav_s16le");
    EXPECT_EQ(e.sample_rate, 48000u);
    EXPECT_EQ(e.channels, 2u);
    ASSERT_TRUE(e.wav_header.has_value());
    EXPECT_EQ(*e.wav_header, build_wav_header(2, 48000, e.data.size()));
    frames += e.frames;
    bytes += e.data.size();
  }
  EXPECT_EQ(events[0].data.size(), 1920u);
  EXPECT_EQ(events[4].frames, 0);
  EXPECT_TRUE(events[4].data.empty());
  EXPECT_EQ(stats->total_frames, frames);
  EXPECT_EQ(stats->total_bytes, bytes);
  EXPECT_EQ(stats->sequence, 5u);
  EXPECT_TRUE(errors->events.empty());
}

TEST_F(ChunkContextTest, ReportsInputAndOutputShapesAndGivesEachListenerItsOwnBytes) {
  auto context = make({2, 48000, 16000, 1, RecorderFormat::PcmF32le}, 2);
  std::vector<float> block;
  for (int i = 0; i < 480; ++i) block.insert(block.end(), {0.75f, 0.25f});
  context->process_input_chunk(block);
  ASSERT_EQ(data_sinks[0]->events.size(), 1u);
  ASSERT_EQ(data_sinks[1]->events.size(), 1u);
  const RecorderDataEvent& a = data_sinks[0]->events[0];
  const RecorderDataEvent& b = data_sinks[1]->events[0];
  EXPECT_EQ(a.input_sample_rate, 48000u);
  EXPECT_EQ(a.output_sample_rate, 16000u);
  EXPECT_EQ(a.input_channels, 2u);
  EXPECT_EQ(a.output_channels, 1u);
  EXPECT_EQ(a.format, "pcm_f32le");
  EXPECT_FALSE(a.wav_header.has_value());
  EXPECT_EQ(a.frames, 160);
  EXPECT_EQ(a.data, b.data);
  EXPECT_NE(a.data.data(), b.data.data());
  float first;
  std::memcpy(&first, a.data.data(), 4);
  EXPECT_FLOAT_EQ(first, 0.5f);
}

TEST_F(ChunkContextTest, CountersAdvanceWithoutListeners) {
  auto context = make({1, 16000, 16000, 1, RecorderFormat::PcmS16le}, 0);
  context->process_input_chunk(std::vector<float>(160, 0.0f));
  context->process_input_chunk(std::vector<float>(160, 0.0f));
  EXPECT_EQ(stats->sequence, 2u);
  EXPECT_EQ(stats->total_frames, 320u);
  EXPECT_EQ(stats->total_bytes, 640u);
}

TEST_F(ChunkContextTest, IntegerSamplesBecomeFloatsOnTheWay) {
  auto context = make({1, 16000, 16000, 1, RecorderFormat::PcmF32le});
  context->on_i16(std::vector<int16_t>{-32768, 32767, 0});
  context->on_u16(std::vector<uint16_t>{0, 65535, 32768});
  const auto& events = data_sinks[0]->events;
  ASSERT_EQ(events.size(), 2u);
  float v[3];
  std::memcpy(v, events[0].data.data(), 12);
  EXPECT_FLOAT_EQ(v[0], -1.0000305f);  // -32768 / 32767: signed samples are divided by 32767
  EXPECT_FLOAT_EQ(v[1], 1.0f);
  EXPECT_FLOAT_EQ(v[2], 0.0f);
  std::memcpy(v, events[1].data.data(), 12);
  EXPECT_FLOAT_EQ(v[0], -1.0f);
  EXPECT_FLOAT_EQ(v[1], 1.0f);
  // The middle code sits one step above 0: 32768 / 65535 x 2 - 1 = 1 / 65535 = 0.0000152590...,
  // within the rounding of the float arithmetic on the way.
  EXPECT_NEAR(v[2], 0.0000152590f, 1e-7f);
}

TEST_F(ChunkContextTest, ATooLargeChunkIsSkippedWithOneErrorEvent) {
  auto context = make({1, 8000, 768000, 256, RecorderFormat::PcmS16le});
  context->process_input_chunk(std::vector<float>(1000, 0.0f));
  context->process_input_chunk(std::vector<float>(10, 0.0f));
  ASSERT_EQ(errors->events.size(), 1u);
  EXPECT_EQ(errors->events[0].message,
            "Audio chunk of 1000 frames skipped: converting it would need more than 16777216 samples");
  ASSERT_EQ(data_sinks[0]->events.size(), 1u);
  EXPECT_EQ(data_sinks[0]->events[0].sequence, 0);  // the skipped chunk took no number
  EXPECT_EQ(stats->sequence, 1u);
}

}  // namespace
