#include "output/stream_failure.h"

#include <algorithm>

namespace riduridiz {

namespace {

bool continues_a_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

void StreamFailure::report(std::string_view text) noexcept {
    if (claimed_.exchange(true, std::memory_order_acq_rel)) return;
    std::size_t length = std::min(text.size(), CAPACITY);
    // Not in the middle of a UTF-8 sequence: a cut text stays readable.
    if (length < text.size())
        while (length > 0 && continues_a_character(text[length])) --length;
    std::copy_n(text.data(), length, text_.data());
    length_ = length;
    published_.store(true, std::memory_order_release);
}

std::optional<std::string> StreamFailure::text() const {
    if (!published_.load(std::memory_order_acquire)) return std::nullopt;
    return std::string(text_.data(), length_);
}

}  // namespace riduridiz
