#include "windows/audio_mixer/sample_ring.h"

#include <algorithm>
#include <cstring>

namespace audio_mixer {

void SampleRing::reserve_for(size_t extra) {
  if (size_ + extra <= buffer_.size()) return;
  size_t capacity = std::max<size_t>(buffer_.size() * 2, 1024);
  while (capacity < size_ + extra) capacity *= 2;
  std::vector<float> grown(capacity);
  const size_t first = std::min(size_, buffer_.size() - head_);
  if (size_ != 0) {
    std::memcpy(grown.data(), buffer_.data() + head_, first * sizeof(float));
    std::memcpy(grown.data() + first, buffer_.data(), (size_ - first) * sizeof(float));
  }
  buffer_ = std::move(grown);
  head_ = 0;
}

void SampleRing::push_back(const float* samples, size_t n) {
  if (n == 0) return;
  reserve_for(n);
  const size_t tail = wrap(head_ + size_);
  const size_t first = std::min(n, buffer_.size() - tail);
  std::memcpy(buffer_.data() + tail, samples, first * sizeof(float));
  std::memcpy(buffer_.data(), samples + first, (n - first) * sizeof(float));
  size_ += n;
}

void SampleRing::push_back_zeros(size_t n) {
  if (n == 0) return;
  reserve_for(n);
  const size_t tail = wrap(head_ + size_);
  const size_t first = std::min(n, buffer_.size() - tail);
  std::fill_n(buffer_.begin() + static_cast<std::ptrdiff_t>(tail), first, 0.0f);
  std::fill_n(buffer_.begin(), n - first, 0.0f);
  size_ += n;
}

void SampleRing::push_front_zeros(size_t n) {
  if (n == 0) return;
  reserve_for(n);
  const size_t cap = buffer_.size();
  const size_t new_head = (head_ + cap - n % cap) % cap;
  const size_t first = std::min(n, cap - new_head);
  std::fill_n(buffer_.begin() + static_cast<std::ptrdiff_t>(new_head), first, 0.0f);
  std::fill_n(buffer_.begin(), n - first, 0.0f);
  head_ = new_head;
  size_ += n;
}

size_t SampleRing::drop_back(size_t n) {
  const size_t dropped = std::min(n, size_);
  size_ -= dropped;
  return dropped;
}

void SampleRing::pop_front(float* out, size_t n) {
  if (n == 0) return;
  const size_t first = std::min(n, buffer_.size() - head_);
  std::memcpy(out, buffer_.data() + head_, first * sizeof(float));
  std::memcpy(out + first, buffer_.data(), (n - first) * sizeof(float));
  head_ = wrap(head_ + n);
  size_ -= n;
  if (size_ == 0) head_ = 0;
}

}  // namespace audio_mixer
