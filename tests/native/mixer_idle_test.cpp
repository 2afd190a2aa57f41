// A source that comes late, pauses or stops, on the injected clock: both sources stay lined up by
// capture time, silence mixed for a late source is never put ahead of its audio, and a source that
// stops holds the other back no longer than the idle time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "windows/audio_mixer/mixer_core.h"

namespace {

using namespace audio_mixer;

constexpr uint32_t kRate = 16000;  // packets come at the target format: alignment shows frame for frame
constexpr double kStart = 10.0;    // capture time (and wall time) at which both sources start
constexpr size_t kBlock = 320;     // 20 ms

// Sample n of a source's capture timeline (n frames after kStart) carries a code of n, so a frame of
// the output tells which captured instant it came from.
float code(uint64_t n) { return static_cast<float>(n % 1000 + 1) / 1024.0f; }
int16_t mixed_code(uint64_t n) { return static_cast<int16_t>(code(n) * 32767.0f); }

// Blocks that show one source alone, unscaled.
MixSettings view_of(CaptureSource source) {
  MixSettings s;
  s.enableAutoBalance = false;
  s.loopbackMixRatio = source == CaptureSource::Loopback ? 1.0f : 0.0f;
  s.micMixRatio = source == CaptureSource::Microphone ? 1.0f : 0.0f;
  return s;
}

struct Delivery {
  double wall;  // when the mixer receives it
  CapturePacket packet;
};

// A source's packets of `frames` frames each, captured back to back from kStart to `until`; each is
// handed over when its last frame has been captured (the microphone 5 ms after the loopback).
std::vector<Delivery> packets_of(CaptureSource source, double until, uint32_t frames = 160) {
  std::vector<Delivery> out;
  const double length = static_cast<double>(frames) / kRate;
  for (uint64_t first = 0; kStart + static_cast<double>(first + frames) / kRate <= until + 1e-9; first += frames) {
    CapturePacket p{std::vector<float>(frames), kStart + static_cast<double>(first) / kRate, kRate, 1, source};
    for (uint32_t i = 0; i < frames; ++i) p.samples[i] = code(first + i);
    const double handed = p.captureTime + length + (source == CaptureSource::Microphone ? 0.005 : 0.0);
    out.push_back({handed, std::move(p)});
  }
  return out;
}

// The capture thread is held up from `at` for `length` seconds: what falls due meanwhile comes in one
// burst at the end, except what the 300 ms stream buffer could no longer hold.
void stall(std::vector<Delivery>& list, double at, double length) {
  const double resume = at + length;
  std::vector<Delivery> kept;
  for (Delivery& d : list) {
    if (d.wall >= at && d.wall < resume) {
      if (d.wall < resume - kLongestPacketSeconds) continue;  // overwritten in the endpoint's buffer
      d.wall = resume;
    }
    kept.push_back(std::move(d));
  }
  list = std::move(kept);
}

struct Clock : MixerInputs {
  double clock = kStart;
  SourceFlags flags() override { return {true, true}; }
  bool stop_requested() override { return false; }
  double now() override { return clock; }
  bool packet_waiting() override { return false; }
};

struct Outcome {
  std::vector<int16_t> pcm;
  uint64_t dropped[2] = {0, 0};  // by CaptureSource
  uint64_t held[2] = {0, 0};     // the most a source had handed over and not yet seen mixed, in frames
};

// The mixer thread's turns: a packet as it comes, else a time-out after each 30 ms without one.
// While the whole process is paused ([pausedFrom, pausedTo)) nothing runs; at its end the wait's
// deadline has passed, so a time-out comes first, then the packets in the order given.
Outcome run(std::vector<Delivery> list, CaptureSource view, double until, double pausedFrom = 0, double pausedTo = 0) {
  std::stable_sort(list.begin(), list.end(), [](const Delivery& a, const Delivery& b) { return a.wall < b.wall; });
  Clock in;
  Outcome out;
  MixerStepper stepper(view_of(view), mixer_block_size(20, kRate, 1), in, nullptr);
  double last = kStart;
  size_t next = 0;
  uint64_t handed[2] = {0, 0};  // the end of what each source has handed over, in frames
  for (;;) {
    double timeout = last + 0.03;
    if (timeout >= pausedFrom && timeout < pausedTo) timeout = pausedTo;
    const double packet = next < list.size() ? list[next].wall : 1e300;
    if (std::min(timeout, packet) > until) break;
    in.clock = last = std::min(timeout, packet);
    EXPECT_EQ(stepper.begin_turn(false), Step::Continue);
    Step step;
    if (timeout <= packet) {
      step = stepper.on_timeout();
    } else {
      const CapturePacket& p = list[next++].packet;
      step = stepper.on_packet(p);
      const auto end = static_cast<uint64_t>(std::lround((p.captureTime - kStart) * kRate)) + p.samples.size();
      handed[static_cast<int>(p.source)] = std::max(handed[static_cast<int>(p.source)], end);
    }
    EXPECT_EQ(step, Step::Continue);
    for (int s = 0; s < 2; ++s)
      if (handed[s] > stepper.pcm().size()) out.held[s] = std::max<uint64_t>(out.held[s], handed[s] - stepper.pcm().size());
  }
  out.pcm = stepper.pcm();
  for (CaptureSource s : {CaptureSource::Loopback, CaptureSource::Microphone})
    out.dropped[static_cast<int>(s)] = stepper.core().dropped_frames(s);
  return out;
}

// One source's track in the mix: where its frames lie, and whether each lies at its capture time.
struct Track {
  size_t frames = 0;      // output frames
  size_t audible = 0;     // frames that carry the source's audio
  size_t misplaced = 0;   // frames that carry audio of another instant
  size_t firstSilent = 0, lastSilent = 0;  // the span of silence, [first, last); empty when none
};

Track track_of(const std::vector<int16_t>& pcm) {
  Track t;
  t.frames = pcm.size();
  bool silent = false;
  for (size_t f = 0; f < pcm.size(); ++f) {
    if (pcm[f] == 0) {
      if (!silent) t.firstSilent = f;
      silent = true;
      t.lastSilent = f + 1;
      continue;
    }
    ++t.audible;
    if (pcm[f] != mixed_code(f)) ++t.misplaced;
  }
  return t;
}

// What a source that keeps delivering may have waiting unmixed after any turn while the other is
// late: 210 ms (the idle time after the late source's next 10 ms packet was due) and less than the
// block that cannot be cut yet.
constexpr uint64_t kHeldAtMost = 3360 + kBlock;

const char* name_of(CaptureSource s) { return s == CaptureSource::Loopback ? "loopback" : "microphone"; }
CaptureSource other_of(CaptureSource s) {
  return s == CaptureSource::Loopback ? CaptureSource::Microphone : CaptureSource::Loopback;
}

TEST(MixerLateSource, AStalledSourceLinesUpAgainAndWhatFellOnMixedSilenceIsDropped) {
  // The late source's capture thread is held up from 10.499 s for 0.3 s (or 1 s), so its audio stops
  // at capture time 10.49 s (frame 7840) until the resume. It turns idle once it is 200 ms late for its next packet,
  // and from then on silence is mixed in its place up to the other's queue: at the resume, up to
  // the last whole block of what the other has handed over (12640 frames, or 23840), so 39 blocks
  // (74). On resume its packets go where their capture times say: the 160 frames of silence still
  // queued give way, and the frames under silence already mixed are dropped, 29 of its 30 packets.
  // A 1 s stall also loses, in the endpoint's buffer, the 70 packets captured more than 300 ms before
  // the resume.
  struct Row {
    double length;
    size_t silent;   // frames of the late source's track mixed as silence
    size_t dropped;  // of its frames handed over after the stall
  };
  const Row rows[] = {{0.3, 12480 - 7840, 12480 - 7840}, {1.0, 23680 - 7840, 23680 - 7840 - 70 * 160}};
  for (const Row& r : rows) {
    for (CaptureSource late : {CaptureSource::Microphone, CaptureSource::Loopback}) {
      SCOPED_TRACE(std::string(name_of(late)) + " held up for " + std::to_string(r.length) + " s");
      for (CaptureSource view : {late, other_of(late)}) {
        std::vector<Delivery> list = packets_of(other_of(late), 12.0);
        std::vector<Delivery> slow = packets_of(late, 12.0);
        stall(slow, 10.499, r.length);
        list.insert(list.end(), slow.begin(), slow.end());
        const Outcome o = run(list, view, 12.1);
        const Track t = track_of(o.pcm);
        EXPECT_EQ(t.frames, 32000u);  // two seconds: everything both sources captured is mixed
        EXPECT_EQ(t.misplaced, 0u) << name_of(view);
        if (view == late) {
          EXPECT_EQ(t.firstSilent, 7840u);
          EXPECT_EQ(t.lastSilent - t.firstSilent, r.silent);
          EXPECT_EQ(t.audible, 32000u - r.silent);
          EXPECT_EQ(o.dropped[static_cast<int>(late)], r.dropped);
        } else {
          EXPECT_EQ(t.audible, 32000u);  // the other source lost nothing
          EXPECT_LE(o.held[static_cast<int>(view)], kHeldAtMost);
        }
        EXPECT_EQ(o.dropped[static_cast<int>(other_of(late))], 0u);
      }
    }
  }
}

TEST(MixerLateSource, BothSourcesPausedTogetherMixNoSilence) {
  // The whole process stops at 10.502 s, capture threads and mixer alike, when loopback has handed
  // over 25 blocks (to 10.50 s) and the microphone half a block less. On resume a time-out comes
  // first, then everything one source queued meanwhile, then the other's.
  constexpr double kPausedAt = 10.502;
  for (double pause : {0.25, 0.5}) {
    for (CaptureSource first : {CaptureSource::Loopback, CaptureSource::Microphone}) {
      SCOPED_TRACE(std::string(name_of(first)) + " first after a pause of " + std::to_string(pause) + " s");
      for (CaptureSource view : {first, other_of(first)}) {
        std::vector<Delivery> a = packets_of(first, 12.0), b = packets_of(other_of(first), 12.0);
        const double resume = kPausedAt + pause;
        for (auto* list : {&a, &b})
          for (Delivery& d : *list)
            if (d.wall >= kPausedAt && d.wall < resume) d.wall = resume;
        std::vector<Delivery> list = std::move(a);
        list.insert(list.end(), b.begin(), b.end());
        const Outcome o = run(list, view, 12.1, kPausedAt, resume);
        const Track t = track_of(o.pcm);
        EXPECT_EQ(t.frames, 32000u);
        EXPECT_EQ(t.audible, 32000u) << name_of(view);
        EXPECT_EQ(t.misplaced, 0u);
        EXPECT_EQ(o.dropped[0] + o.dropped[1], 0u);
      }
    }
  }
}

TEST(MixerLateSource, LargePacketsAreNotIdle) {
  // 250 ms packets (4000 frames; 11025 at 44.1 kHz) from the start, beside 10 ms packets.
  for (CaptureSource large : {CaptureSource::Microphone, CaptureSource::Loopback}) {
    SCOPED_TRACE(name_of(large));
    for (CaptureSource view : {large, other_of(large)}) {
      std::vector<Delivery> list = packets_of(other_of(large), 12.0);
      std::vector<Delivery> big = packets_of(large, 12.0, 4000);
      list.insert(list.end(), big.begin(), big.end());
      const Outcome o = run(list, view, 12.1);
      const Track t = track_of(o.pcm);
      EXPECT_EQ(t.frames, 32000u);
      EXPECT_EQ(t.audible, 32000u) << name_of(view);
      EXPECT_EQ(t.misplaced, 0u);
      EXPECT_EQ(o.dropped[0] + o.dropped[1], 0u);
    }
  }
}

TEST(MixerLateSource, ASourceThatStopsHoldsTheOtherBackOnlyForTheIdleTime) {
  // The stopping source's last packet ends at capture time 10.5 s (frame 8000). Silence is mixed in
  // its place from then on, so the other's blocks keep coming: by 12.0 s everything it captured is
  // mixed.
  for (CaptureSource stops : {CaptureSource::Microphone, CaptureSource::Loopback}) {
    SCOPED_TRACE(name_of(stops));
    for (CaptureSource view : {stops, other_of(stops)}) {
      std::vector<Delivery> list = packets_of(other_of(stops), 12.0);
      std::vector<Delivery> gone = packets_of(stops, 10.5);
      list.insert(list.end(), gone.begin(), gone.end());
      const Outcome o = run(list, view, 12.1);
      const Track t = track_of(o.pcm);
      EXPECT_EQ(t.frames, 32000u);
      EXPECT_EQ(t.misplaced, 0u);
      if (view == stops) {
        EXPECT_EQ(t.audible, 8000u);
        EXPECT_EQ(t.firstSilent, 8000u);
      } else {
        EXPECT_EQ(t.audible, 32000u);
      }
      EXPECT_LE(o.held[static_cast<int>(other_of(stops))], kHeldAtMost);
      EXPECT_EQ(o.dropped[0] + o.dropped[1], 0u);
    }
  }
}

}  // namespace
