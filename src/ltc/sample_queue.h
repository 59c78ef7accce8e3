// First-in-first-out ring of float samples between whole LTC frames and
// callback-sized slices. Reserved up front; grows only when asked to hold
// more than its capacity.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace riduridiz {

class SampleQueue {
public:
    void reserve(std::size_t capacity);
    std::size_t capacity() const { return buffer_.size(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { head_ = size_ = 0; }

    void push_back(float sample);
    // Appends n samples written in place by produce(destination, index of
    // the first, count), called once per contiguous stretch of the ring.
    template <typename Produce>
    void append(std::size_t n, Produce produce) {
        if (size_ + n > buffer_.size()) reserve(std::max(buffer_.size() * 2, size_ + n));
        std::size_t tail = head_ + size_;
        if (tail >= buffer_.size()) tail -= buffer_.size();
        const std::size_t first = std::min(n, buffer_.size() - tail);
        produce(buffer_.data() + tail, std::size_t{0}, first);
        if (first < n) produce(buffer_.data(), first, n - first);
        size_ += n;
    }
    // Moves the oldest out.size() samples into out; requires out.size() <= size().
    void pop_front_into(std::span<float> out);

private:
    void grow();

    std::vector<float> buffer_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace riduridiz
