// The mean of each frame's two samples, (0 + left + right) / 2 in float, as the mixer and the
// recorder both mix stereo down to one channel.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace audio_common {

// `frames` interleaved stereo frames from `in` into `frames` samples at `out`.
inline void stereo_to_mono(const float* in, size_t frames, float* out) {
  size_t f = 0;
#if defined(__SSE2__)
  // Four frames at a time: the left and right samples apart, then the same sum and halving as one
  // at a time (x / 2 and x * 0.5 are the same float).
  const __m128 zero = _mm_setzero_ps();
  const __m128 half = _mm_set1_ps(0.5f);
  for (; f + 4 <= frames; f += 4) {
    const __m128 a = _mm_loadu_ps(in + 2 * f);
    const __m128 b = _mm_loadu_ps(in + 2 * f + 4);
    const __m128 left = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 right = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    _mm_storeu_ps(out + f, _mm_mul_ps(_mm_add_ps(_mm_add_ps(zero, left), right), half));
  }
#endif
  for (; f < frames; ++f) out[f] = (0.0f + in[2 * f] + in[2 * f + 1]) / 2.0f;
}

}  // namespace audio_common
