// Short waits that keep their length. Windows rounds every timed wait (a
// sleep, a timer of the task runtime) up to its system timer period, about
// 15.6 ms unless a process asks for less: the ticker's 4 ms steps and
// frame-boundary wake-ups would then come a frame late at 60 fps. While one
// of these lives, the process asks for 1 ms periods (timeBeginPeriod, which
// since Windows 10 2004 affects only the asking process), and gives them
// back when it goes. Elsewhere the system's timers are already fine and it
// does nothing.
#pragma once

namespace riduridiz {

class FineTimerResolution {
public:
    FineTimerResolution();
    ~FineTimerResolution();
    FineTimerResolution(const FineTimerResolution&) = delete;
    FineTimerResolution& operator=(const FineTimerResolution&) = delete;

    // Whether the system granted the finer period (always false off Windows).
    bool granted() const { return granted_; }

private:
    bool granted_ = false;
};

}  // namespace riduridiz
