#include "windows/audio_mixer/mixer_core.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "windows/audio_common/stereo_mean.h"

namespace audio_mixer {

namespace {

// Largest block and rate a session may ask for; beyond these the buffers would be absurd.
constexpr uint64_t kMaxBlockSamples = uint64_t{1} << 24;
constexpr uint32_t kMaxTargetRate = 768000;

uint64_t saturate_to_u64(double value) {
  if (!(value > 0)) return 0;  // negative and NaN
  if (value >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(value);
}

uint64_t saturating_mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}

float mean(float sum, size_t count) { return sum / static_cast<float>(count); }

// A source is idle once it is more than kIdleSeconds late for its next packet, which is due one
// packet length after its last.
bool is_idle(const SourceQueue& q, double now) {
  const double next = q.packetSeconds > 0 ? q.packetSeconds : kLongestPacketSeconds;
  return now - q.silentSince > next + kIdleSeconds;
}

}  // namespace

const char* fmt_capture_source(CaptureSource source) {
  return source == CaptureSource::Loopback ? "Loopback" : "Microphone";
}

BlockSize mixer_block_size(uint32_t block_ms, uint32_t target_rate, uint16_t target_channels) {
  const float frames = static_cast<float>(block_ms) / 1000.0f * static_cast<float>(target_rate);
  BlockSize size;
  size.frames = saturate_to_u64(static_cast<double>(frames));
  size.samples = saturating_mul(size.frames, target_channels);
  return size;
}

std::optional<std::string> check_mix_settings(const MixSettings& settings, const BlockSize& size) {
  if (size.samples == 0) return std::string(kInvalidBlockSizeText);
  if (settings.targetChannels != 1 && settings.targetChannels != 2)
    return "Unsupported target channels: " + std::to_string(settings.targetChannels);
  if (size.samples > kMaxBlockSamples || settings.targetSampleRate > kMaxTargetRate)
    return std::string(kInvalidBlockSizeText);
  return std::nullopt;
}

uint64_t round_to_u64(double value) { return saturate_to_u64(std::round(value)); }

void LinearResampler::reset() {
  source_rate_ = target_rate_ = 0;
  channels_ = 0;
  produced_ = consumed_ = 0;
  last_frame_.clear();
}

size_t LinearResampler::begin(size_t frames, uint16_t channels, uint32_t source_rate, uint32_t target_rate) {
  if (source_rate != source_rate_ || target_rate != target_rate_ || channels != channels_) {
    reset();
    source_rate_ = source_rate;
    target_rate_ = target_rate;
    channels_ = channels;
    ratio_ = static_cast<double>(source_rate) / static_cast<double>(target_rate);
    last_frame_.assign(channels, 0.0f);
  }
  return frame_bound(frames);
}

size_t LinearResampler::frame_bound(size_t frames) const {
  if (frames == 0 || channels_ == 0 || !(ratio_ > 0)) return 0;
  // Output frames whose next input frame lies inside the packet, and one or two more at most.
  const double end = static_cast<double>(consumed_ + frames - 1);  // position of the packet's last frame
  const double first = static_cast<double>(produced_) * ratio_;
  return first < end ? static_cast<size_t>(std::ceil((end - first) / ratio_)) + 1 : 0;
}

size_t LinearResampler::process_into(const float* in, size_t frames, float* out) {
  if (frames == 0 || channels_ == 0 || !(ratio_ > 0)) return 0;
  const size_t ch = channels_;
  const auto last = static_cast<int64_t>(frames) - 1;
  const double ratio = ratio_;
  const auto consumed = static_cast<double>(consumed_);
  const auto produced = static_cast<int64_t>(produced_);
  // Output frame k of this packet lies at input position pos(k), counted from the packet's first
  // frame. pos >= -1 (the previous packet stopped before its last frame), so its floor is -1 or the
  // truncation.
  const auto pos = [&](size_t k) { return static_cast<double>(produced + static_cast<int64_t>(k)) * ratio - consumed; };
  const auto floor_of = [](double p) { return p < 0 ? int64_t{-1} : static_cast<int64_t>(p); };

  // Positions only grow, so the frames whose next input frame is inside the packet come first.
  size_t count = frame_bound(frames);
  while (count > 0 && floor_of(pos(count - 1)) >= last) --count;

  // Frames between the previous packet's last frame and this packet's first.
  size_t k = 0;
  for (; k < count; ++k) {
    const double p = pos(k);
    if (!(p < 0)) break;
    const float f = static_cast<float>(p + 1.0);  // p - (-1)
    const float* x0 = last_frame_.data();
    for (size_t c = 0; c < ch; ++c) out[k * ch + c] = in[c] * f + (1.0f - f) * x0[c];
  }
  // Then within the packet: y = x1 x f + (1 - f) x x0.
#if defined(__SSE2__)
  // Two positions at a time in double precision, each computed as one at a time: the same product
  // and difference, truncated (positions here are >= 0 and below the packet's length) and narrowed
  // to float the same way; then the same blend, four samples at a time.
  if ((ch == 1 || ch == 2) && frames <= static_cast<size_t>(INT32_MAX)) {
    const __m128d r = _mm_set1_pd(ratio), c = _mm_set1_pd(consumed), two = _mm_set1_pd(2.0);
    const __m128 one = _mm_set1_ps(1.0f);
    __m128d n = _mm_set_pd(static_cast<double>(produced + static_cast<int64_t>(k) + 1),
                           static_cast<double>(produced + static_cast<int64_t>(k)));
    // Fractions of the next two positions (in the low half) and their frames in i.
    const auto next_two = [&](int* i) {
      const __m128d p = _mm_sub_pd(_mm_mul_pd(n, r), c);
      const __m128i whole = _mm_cvttpd_epi32(p);
      i[0] = _mm_cvtsi128_si32(whole);
      i[1] = _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, 1));
      n = _mm_add_pd(n, two);
      return _mm_cvtpd_ps(_mm_sub_pd(p, _mm_cvtepi32_pd(whole)));
    };
    const auto blend = [&](__m128 x0, __m128 x1, __m128 f) {
      return _mm_add_ps(_mm_mul_ps(x1, f), _mm_mul_ps(_mm_sub_ps(one, f), x0));
    };
    if (ch == 1) {
      // Each position's two frames side by side, then the first and second of them apart.
      const auto pair = [&](int at) { return _mm_castsi128_ps(_mm_loadu_si64(in + at)); };
      for (; k + 4 <= count; k += 4) {
        int i[4];
        const __m128 f01 = next_two(i);
        const __m128 f23 = next_two(i + 2);
        const __m128 ab = _mm_movelh_ps(pair(i[0]), pair(i[1]));
        const __m128 cd = _mm_movelh_ps(pair(i[2]), pair(i[3]));
        _mm_storeu_ps(out + k, blend(_mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0)),
                                     _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 1, 3, 1)), _mm_movelh_ps(f01, f23)));
      }
    } else {
      // A position's two stereo frames are four floats in a row.
      for (; k + 2 <= count; k += 2) {
        int i[2];
        const __m128 f = next_two(i);
        const __m128 a = _mm_loadu_ps(in + 2 * static_cast<size_t>(i[0]));
        const __m128 b = _mm_loadu_ps(in + 2 * static_cast<size_t>(i[1]));
        _mm_storeu_ps(out + 2 * k, blend(_mm_movelh_ps(a, b), _mm_movehl_ps(b, a), _mm_unpacklo_ps(f, f)));
      }
    }
  }
#endif
  if (ch == 1) {
    for (; k < count; ++k) {
      const double p = pos(k);
      const auto i0 = static_cast<int64_t>(p);
      const float f = static_cast<float>(p - static_cast<double>(i0));
      out[k] = in[i0 + 1] * f + (1.0f - f) * in[i0];
    }
  } else if (ch == 2) {
    for (; k < count; ++k) {
      const double p = pos(k);
      const auto i0 = static_cast<int64_t>(p);
      const float f = static_cast<float>(p - static_cast<double>(i0));
      const float* x0 = in + 2 * i0;
      out[2 * k] = x0[2] * f + (1.0f - f) * x0[0];
      out[2 * k + 1] = x0[3] * f + (1.0f - f) * x0[1];
    }
  } else {
    for (; k < count; ++k) {
      const double p = pos(k);
      const auto i0 = static_cast<int64_t>(p);
      const float f = static_cast<float>(p - static_cast<double>(i0));
      const float* x0 = in + static_cast<size_t>(i0) * ch;
      const float* x1 = x0 + ch;
      for (size_t c = 0; c < ch; ++c) out[k * ch + c] = x1[c] * f + (1.0f - f) * x0[c];
    }
  }
  produced_ += count;
  consumed_ += frames;
  std::copy_n(in + (frames - 1) * ch, ch, last_frame_.begin());
  return count;
}

void LinearResampler::process(const float* in, size_t frames, uint16_t channels, uint32_t source_rate,
                              uint32_t target_rate, std::vector<float>& out) {
  const size_t base = out.size();
  out.resize(base + begin(frames, channels, source_rate, target_rate) * channels);
  out.resize(base + process_into(in, frames, out.data() + base) * channels);
}

bool map_to_target_channels(const float* in, size_t frames, uint16_t n, uint16_t target, std::vector<float>& out) {
  if (target != 1 && target != 2) return false;
  const size_t base = out.size();
  out.resize(base + frames * target);
  map_to_target_channels(in, frames, n, target, out.data() + base);
  return true;
}

void map_to_target_channels(const float* in, size_t frames, uint16_t n, uint16_t target, float* y) {
  if (n == 0) {
    std::fill_n(y, frames * target, 0.0f);
    return;
  }
  if (target == 1) {
    if (n == 1) {
      for (size_t i = 0; i < frames; ++i) y[i] = 0.0f + in[i];  // the sum from 0, divided by 1
    } else if (n == 2) {
      audio_common::stereo_to_mono(in, frames, y);
    } else {
      for (size_t i = 0; i < frames; ++i) {
        const float* x = in + i * n;
        float sum = 0.0f;
        for (uint16_t c = 0; c < n; ++c) sum += x[c];
        y[i] = mean(sum, n);
      }
    }
  } else if (n == 1) {
    for (size_t i = 0; i < frames; ++i) y[2 * i] = y[2 * i + 1] = in[i];
  } else if (n == 2) {
    std::copy_n(in, frames * 2, y);
  } else {
    const size_t evens = (n + 1) / 2, odds = n / 2;
    for (size_t i = 0; i < frames; ++i) {
      const float* x = in + i * n;
      float even = 0.0f, odd = 0.0f;
      for (uint16_t c = 0; c < n; c += 2) even += x[c];
      for (uint16_t c = 1; c < n; c += 2) odd += x[c];
      y[2 * i] = mean(even, evens);
      y[2 * i + 1] = mean(odd, odds);
    }
  }
}

void SourceQueue::clear(double now) {
  firstCaptureTime.reset();
  ring.clear();
  pushedTotal = enqueuedFrames = fillFrames = fillSinceAudio = 0;
  silentSince = now;
  packetSeconds = 0;
  resampler.reset();
}

namespace {

// One mixed sample: v clamped to [-1, 1] (NaN fails every comparison and ends as 0) times 32767,
// truncated; the bounds hold the result in -32767 .. 32767.
int16_t mixed_sample(float v) {
  v = v > -1.0f ? v : (v <= -1.0f ? -1.0f : 0.0f);
  v = v < 1.0f ? v : 1.0f;
  return static_cast<int16_t>(v * 32767.0f);
}

}  // namespace

void mix_block(const float* lb, const float* mb, size_t n, SourceFlags enabled, const MixSettings& s, int16_t* out) {
  float gL = s.loopbackMixRatio;
  float gM = s.micMixRatio;
  if (s.enableAutoBalance) {
    const float count = static_cast<float>(n);
    // Both sums in one pass, each added in sample order; the second is used only when the first
    // source is not silent.
    float sumL = 0.0f, sumM = 0.0f;
    for (size_t k = 0; k < n; ++k) {
      sumL += lb[k] * lb[k];
      sumM += mb[k] * mb[k];
    }
    const float rmsL = std::sqrt(sumL / count);
    if (!(s.silenceThreshold >= rmsL)) {
      const float rmsM = std::sqrt(sumM / count);
      if (!(s.silenceThreshold >= rmsM)) {
        const float g = (std::isnan(s.maxBalanceGain) || s.maxBalanceGain < 1.0f) ? 1.0f : s.maxBalanceGain;
        const float lower = 1.0f / g;
        const float t = (rmsL + rmsM) * 0.5f;
        gL = s.loopbackMixRatio * std::clamp(t / rmsL, lower, g);
        gM = s.micMixRatio * std::clamp(t / rmsM, lower, g);
      }
    }
  }
  const bool L = enabled.loopback, M = enabled.mic;
  size_t k = 0;
#if defined(__SSE2__)
  // Eight samples at a time, each as mixed_sample does it: a disabled source adds 0 (its product
  // masked away), NaN becomes 0, max(v, -1) and min(v, 1) are the two comparisons above.
  const __m128 on_l = _mm_castsi128_ps(_mm_set1_epi32(L ? -1 : 0));
  const __m128 on_m = _mm_castsi128_ps(_mm_set1_epi32(M ? -1 : 0));
  const __m128 gl = _mm_set1_ps(gL), gm = _mm_set1_ps(gM);
  const __m128 lo = _mm_set1_ps(-1.0f), hi = _mm_set1_ps(1.0f), full = _mm_set1_ps(32767.0f);
  const auto four = [&](size_t at) {
    const __m128 a = _mm_and_ps(_mm_mul_ps(_mm_loadu_ps(lb + at), gl), on_l);
    const __m128 b = _mm_and_ps(_mm_mul_ps(_mm_loadu_ps(mb + at), gm), on_m);
    __m128 v = _mm_add_ps(a, b);
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
    v = _mm_min_ps(_mm_max_ps(v, lo), hi);
    return _mm_cvttps_epi32(_mm_mul_ps(v, full));
  };
  for (; k + 8 <= n; k += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packs_epi32(four(k), four(k + 4)));
#endif
  for (; k < n; ++k) out[k] = mixed_sample((L ? lb[k] * gL : 0.0f) + (M ? mb[k] * gM : 0.0f));
}

MixerCore::MixerCore(const MixSettings& settings, const BlockSize& size, SourceFlags flags, double now)
    : settings_(settings),
      size_(size),
      previous_(flags),
      loopback_block_(size.samples, 0.0f),
      mic_block_(size.samples, 0.0f) {
  loopback_.silentSince = mic_.silentSince = now;
}

void MixerCore::begin_turn(SourceFlags flags, double now) {
  if (flags != previous_) {
    loopback_.clear(now);
    mic_.clear(now);
    aligned_ = false;
  } else {
    if (!flags.loopback) loopback_.clear(now);
    if (!flags.mic) mic_.clear(now);
  }
  previous_ = flags;
}

uint64_t MixerCore::padding_frames(double seconds) const {
  const uint64_t frames = round_to_u64(static_cast<double>(settings_.targetSampleRate) * std::max(seconds, 0.0));
  const uint64_t cap = round_to_u64(static_cast<double>(settings_.targetSampleRate) * kMaxAlignmentSeconds);
  return std::min(frames, cap);
}

void MixerCore::push_packet(const CapturePacket& packet, SourceFlags flags, double now) {
  if (packet.channels == 0 || packet.sampleRate == 0) return;
  SourceQueue& q = queue_of(packet.source);
  const size_t frames = packet.samples.size() / packet.channels;
  // A source back from a silence of its own may have been held up together with the other (the
  // whole process paused, or the audio engine stalled both): the other's silence counts afresh.
  if (is_idle(q, now)) {
    SourceQueue& other = other_of(packet.source);
    other.silentSince = std::max(other.silentSince, now);
  }
  q.silentSince = now;
  q.packetSeconds = static_cast<double>(frames) / static_cast<double>(packet.sampleRate);
  const float* samples = packet.samples.data();
  size_t converted_frames = frames;
  // The buffers keep their size from packet to packet: resizing fills only what they grow by.
  if (packet.sampleRate != settings_.targetSampleRate && frames >= 1) {
    const size_t bound = q.resampler.begin(frames, packet.channels, packet.sampleRate, settings_.targetSampleRate);
    resampled_.resize(bound * packet.channels);
    converted_frames = q.resampler.process_into(samples, frames, resampled_.data());
    samples = resampled_.data();
  }
  const uint16_t target = settings_.targetChannels;
  if (target != 1 && target != 2) return;
  mapped_.resize(converted_frames * target);
  map_to_target_channels(samples, converted_frames, packet.channels, target, mapped_.data());
  align_and_push(q, other_of(packet.source), packet.source == CaptureSource::Loopback, packet.captureTime, flags);
}

void MixerCore::align_and_push(SourceQueue& q, SourceQueue& other, bool q_is_loopback, double capture_time,
                               SourceFlags flags) {
  const uint64_t channels = settings_.targetChannels;
  if (!q.firstCaptureTime) q.firstCaptureTime = capture_time;
  bool place = aligned_;
  if (!aligned_) {
    const SourceQueue& lq = q_is_loopback ? q : other;
    const SourceQueue& mq = q_is_loopback ? other : q;
    bool ready = true;
    if (flags.loopback && flags.mic) ready = lq.firstCaptureTime && mq.firstCaptureTime;
    else if (flags.loopback) ready = lq.firstCaptureTime.has_value();
    else if (flags.mic) ready = mq.firstCaptureTime.has_value();
    if (ready) {
      earliest_ = *q.firstCaptureTime;
      if (other.firstCaptureTime) earliest_ = std::min(earliest_, *other.firstCaptureTime);
      aligned_ = place = true;
      // The other source's packets may have come first although they were captured later: give
      // them their lead-in at the front, so both queues still start at the same instant.
      if (other.pushedTotal > 0 && other.firstCaptureTime && *other.firstCaptureTime > earliest_) {
        const uint64_t lead = padding_frames(*other.firstCaptureTime - earliest_);
        other.ring.push_front_zeros(lead * channels);
        other.enqueuedFrames += lead;
      }
    }
  }
  // Where on the common timeline this packet starts: its first capture time for the first packet,
  // its own time for a source coming back from idle silence.
  const double start = q.pushedTotal == 0 ? *q.firstCaptureTime : capture_time;
  const uint64_t frames = mapped_.size() / channels;
  uint64_t skip = 0;  // frames at the front of the packet that are not queued
  if (place && q.fillSinceAudio > 0 && frames > 0) {
    skip = place_after_fill(q, start, frames);
  } else if (place && q.pushedTotal == 0 && q.fillSinceAudio == 0) {
    const uint64_t at = round_to_u64(static_cast<double>(settings_.targetSampleRate) * std::max(start - earliest_, 0.0));
    if (at > q.enqueuedFrames) {
      const uint64_t pad = std::min(at - q.enqueuedFrames, padding_frames(kMaxAlignmentSeconds));
      q.ring.push_back_zeros(pad * channels);
      q.enqueuedFrames += pad;
    }
  }
  q.ring.push_back(mapped_.data() + skip * channels, (frames - skip) * channels);
  q.pushedTotal += mapped_.size();
  q.enqueuedFrames += frames - skip;
  if (frames > skip) q.fillFrames = q.fillSinceAudio = 0;  // its own audio is at the back again
}

uint64_t MixerCore::place_after_fill(SourceQueue& q, double start, uint64_t frames) {
  // The packet goes where its capture time says. Silence still queued there gives way; the frames
  // that fall on silence already mixed, or before the mix began, are dropped, never queued behind
  // it. The source's own audio never moves: a packet that claims a time inside it follows it.
  const uint64_t channels = settings_.targetChannels;
  const double offset = static_cast<double>(settings_.targetSampleRate) * (start - earliest_);
  const uint64_t audio_end = q.enqueuedFrames - q.fillSinceAudio;
  const uint64_t before = q.pushedTotal == 0 ? std::min(round_to_u64(-offset), frames) : 0;
  const uint64_t at = std::max(round_to_u64(offset), audio_end);
  uint64_t skip = before;
  if (at >= q.enqueuedFrames) {
    const uint64_t pad = std::min(at - q.enqueuedFrames, padding_frames(kMaxAlignmentSeconds));
    q.ring.push_back_zeros(pad * channels);
    q.enqueuedFrames += pad;
  } else {
    const uint64_t back = std::min(q.enqueuedFrames - at, q.fillFrames);
    q.ring.drop_back(back * channels);
    q.enqueuedFrames -= back;
    q.fillFrames -= back;
    q.fillSinceAudio -= back;
    skip = std::min(frames, skip + (q.enqueuedFrames - at));
  }
  // A packet wholly under mixed silence leaves the rest of that silence to the packets after it.
  if (skip == frames) q.fillSinceAudio = q.enqueuedFrames - std::min(q.enqueuedFrames, at + (frames - before));
  dropped_[&q == &loopback_ ? 0 : 1] += skip;
  return skip;
}

void MixerCore::fill_idle(SourceFlags flags, double now) {
  if (!flags.loopback || !flags.mic) return;
  const uint64_t channels = settings_.targetChannels;
  for (int pass = 0; pass < 2; ++pass) {
    SourceQueue& idle = pass == 0 ? loopback_ : mic_;
    SourceQueue& busy = pass == 0 ? mic_ : loopback_;
    // A source that is silent itself is not held back: when both fell silent together, the first to
    // come back gives the other its time again.
    if (busy.ring.size() <= idle.ring.size() || !is_idle(idle, now) || is_idle(busy, now)) continue;
    if (!aligned_) {
      if (!busy.firstCaptureTime || idle.firstCaptureTime) continue;
      earliest_ = *busy.firstCaptureTime;
      aligned_ = true;
    }
    const size_t fill = busy.ring.size() - idle.ring.size();
    idle.ring.push_back_zeros(fill);
    idle.enqueuedFrames += fill / channels;
    idle.fillFrames += fill / channels;
    idle.fillSinceAudio += fill / channels;
  }
}

bool MixerCore::mix_one(SourceFlags flags, MixedBlock& out) {
  const size_t n = size_.samples;
  if (!flags.loopback && !flags.mic) return false;
  if (flags.loopback && loopback_.ring.size() < n) return false;
  if (flags.mic && mic_.ring.size() < n) return false;
  const uint64_t channels = settings_.targetChannels;
  for (int pass = 0; pass < 2; ++pass) {
    const bool on = pass == 0 ? flags.loopback : flags.mic;
    SourceQueue& q = pass == 0 ? loopback_ : mic_;
    std::vector<float>& block = pass == 0 ? loopback_block_ : mic_block_;
    if (!on) {
      std::fill(block.begin(), block.end(), 0.0f);
      continue;
    }
    q.ring.pop_front(block.data(), n);
    q.fillFrames = std::min<uint64_t>(q.fillFrames, q.ring.size() / channels);
  }
  out.resize(n);
  mix_block(loopback_block_.data(), mic_block_.data(), n, flags, settings_, out.data());
  return true;
}

MixerStepper::MixerStepper(const MixSettings& settings, const BlockSize& size, MixerInputs& inputs, BlockSink sink)
    : inputs_(inputs),
      core_(settings, size, inputs.flags(), inputs.now()),
      sink_(std::move(sink)),
      last_packet_at_(inputs.now()) {}

Step MixerStepper::begin_turn(bool control_pending) {
  core_.begin_turn(inputs_.flags(), inputs_.now());
  if (control_pending || inputs_.stop_requested()) return Step::End;
  return Step::Continue;
}

Step MixerStepper::on_packet(const CapturePacket& packet) {
  last_packet_at_ = inputs_.now();
  if (inputs_.stop_requested()) return Step::End;
  core_.push_packet(packet, inputs_.flags(), last_packet_at_);
  if (inputs_.stop_requested()) return Step::End;
  block_loop();
  return Step::Continue;
}

Step MixerStepper::on_timeout() {
  if (inputs_.stop_requested()) {
    const SourceFlags flags = inputs_.flags();
    const bool drained = (!flags.loopback || core_.queue(CaptureSource::Loopback).ring.empty()) &&
                         (!flags.mic || core_.queue(CaptureSource::Microphone).ring.empty());
    if (drained && !inputs_.packet_waiting()) return Step::End;
    if (inputs_.now() - last_packet_at_ > kIdleSeconds) return Step::End;
  }
  block_loop();
  return Step::Continue;
}

void MixerStepper::block_loop() {
  core_.fill_idle(inputs_.flags(), inputs_.now());
  for (;;) {
    MixedBlock block;
    if (!core_.mix_one(inputs_.flags(), block)) return;
    pcm_.insert(pcm_.end(), block.begin(), block.end());
    if (sink_) sink_(std::move(block));
  }
}

}  // namespace audio_mixer
