// A growable ring of float samples that moves them in bulk: appends and takes copy whole spans,
// never one sample at a time. Clearing keeps the capacity.
#pragma once

#include <cstddef>
#include <vector>

namespace audio_mixer {

class SampleRing {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { head_ = size_ = 0; }

  void push_back(const float* samples, size_t n);
  void push_back_zeros(size_t n);
  // Zeros ahead of what is queued: the front moves back by n.
  void push_front_zeros(size_t n);
  // Drops up to n samples from the back; returns how many went.
  size_t drop_back(size_t n);
  // Moves the first n samples (n <= size()) into out.
  void pop_front(float* out, size_t n);

 private:
  void reserve_for(size_t extra);
  size_t wrap(size_t index) const { return index >= buffer_.size() ? index - buffer_.size() : index; }

  std::vector<float> buffer_;
  size_t head_ = 0;
  size_t size_ = 0;
};

}  // namespace audio_mixer
