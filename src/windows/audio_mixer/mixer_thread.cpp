#include "windows/audio_mixer/mixer_thread.h"

#include <chrono>
#include <utility>

#include "windows/audio_common/output_line.h"
#include "windows/audio_common/perf_clock.h"

namespace audio_mixer {

namespace {

using audio_common::Ready;
using audio_common::RecvStatus;

class LiveInputs final : public MixerInputs {
 public:
  explicit LiveInputs(MixerThreadArgs& args) : args_(args) {}
  SourceFlags flags() override { return args_.flags->load(); }
  bool stop_requested() override { return args_.stop->load(std::memory_order_relaxed); }
  double now() override { return audio_common::performance_seconds(); }
  bool packet_waiting() override { return args_.packets.has_message(); }

 private:
  MixerThreadArgs& args_;
};

}  // namespace

std::vector<int16_t> mixer_thread(MixerThreadArgs args) {
  const MixSettings& settings = args.settings;
  const BlockSize size = mixer_block_size(settings.blockMs, settings.targetSampleRate, settings.targetChannels);
  if (auto refused = check_mix_settings(settings, size)) {
    (void)args.errors.send(std::move(*refused));
    args.stop->store(true);
    return {};
  }

  LiveInputs inputs(args);
  MixerStepper stepper(settings, size, inputs, [&args](MixedBlock&& block) {
    (void)args.blocks.send(std::move(block));  // refused: the data pump is gone; the block is in the PCM
  });
  audio_common::print_line("Mixer: start (block_frames=" + std::to_string(size.frames) +
                           ", block_samples=" + std::to_string(size.samples) + ")");

  ControlMessage control;
  CapturePacket packet;
  for (;;) {
    if (stepper.begin_turn(args.control.try_receive(control) != RecvStatus::Empty) == Step::End) break;
    RecvStatus status;
    const Ready ready = audio_common::receive_either(
        args.control, control, args.packets, packet,
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kMixerWaitMs), &status);
    if (ready == Ready::First) break;  // a control message or a disconnected control channel
    if (ready == Ready::Second) {
      if (status == RecvStatus::Disconnected) break;  // both capture threads have ended
      if (stepper.on_packet(packet) == Step::End) break;
      continue;
    }
    if (stepper.on_timeout() == Step::End) break;
  }

  audio_common::print_line("Mixer: exit");
  std::vector<int16_t> pcm = std::move(stepper.pcm());
  args.blocks.reset();
  args.errors.reset();
  args.packets.reset();
  args.control.reset();
  return pcm;
}

}  // namespace audio_mixer
