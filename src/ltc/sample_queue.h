// First-in-first-out ring of float samples between whole LTC frames and
// callback-sized slices. Reserved up front; grows only when asked to hold
// more than its capacity.
#pragma once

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
    // Moves the oldest out.size() samples into out; requires out.size() <= size().
    void pop_front_into(std::span<float> out);

private:
    void grow();

    std::vector<float> buffer_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace riduridiz
