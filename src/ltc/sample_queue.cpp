/*
 * The queued samples are the size_ elements from head_ on, wrapping at the end of buffer_, whose
 * size is the capacity. Bulk copies therefore take up to two runs.
 */
#include "ltc/sample_queue.h"

#include <algorithm>
#include <cassert>

namespace riduridiz {

void SampleQueue::reserve(std::size_t capacity) {
    // Never shrinks.
    if (capacity <= buffer_.size()) return;
    std::vector<float> bigger(capacity);
    const std::size_t first = std::min(size_, buffer_.size() - head_);
    std::copy_n(buffer_.begin() + head_, first, bigger.begin());
    std::copy_n(buffer_.begin(), size_ - first, bigger.begin() + first);
    buffer_.swap(bigger);
    head_ = 0;
}

void SampleQueue::grow() { reserve(std::max<std::size_t>(64, buffer_.size() * 2)); }

void SampleQueue::push_back(float sample) {
    if (size_ == buffer_.size()) grow();
    std::size_t tail = head_ + size_;
    // One subtraction is enough, as neither term exceeds the capacity: with capacity 8, head_ 6
    // and size_ 3, tail 9 becomes 1.
    if (tail >= buffer_.size()) tail -= buffer_.size();
    buffer_[tail] = sample;
    ++size_;
}

void SampleQueue::pop_front_into(std::span<float> out) {
    assert(out.size() <= size_);
    const std::size_t first = std::min(out.size(), buffer_.size() - head_);
    std::copy_n(buffer_.begin() + head_, first, out.begin());
    std::copy_n(buffer_.begin(), out.size() - first, out.begin() + first);
    head_ += out.size();
    if (head_ >= buffer_.size()) head_ -= buffer_.size();
    size_ -= out.size();
    // Starting again at the front lets the next append be one contiguous stretch.
    if (size_ == 0) head_ = 0;
}

}  // namespace riduridiz
