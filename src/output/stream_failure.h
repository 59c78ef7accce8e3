// Why a running output stream failed, kept for the thread that owns the
// stream. The backend reports the failure on its own thread, which may be
// the audio thread: the report copies the text into a fixed buffer and
// publishes it with one atomic store, without a lock or an allocation.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace riduridiz {

class StreamFailure {
public:
    // Longer texts are cut to this many bytes, at a character boundary.
    static constexpr std::size_t CAPACITY = 512;

    // The backend's thread. Only the first report counts: a stream fails once.
    void report(std::string_view text) noexcept;
    // Any thread: the reported text; nothing while the stream has not failed.
    std::optional<std::string> text() const;

private:
    std::atomic<bool> claimed_{false};    // a report has begun writing
    std::atomic<bool> published_{false};  // text_ and length_ are complete
    std::array<char, CAPACITY> text_{};
    std::size_t length_ = 0;

    static_assert(std::atomic<bool>::is_always_lock_free);
};

}  // namespace riduridiz
