/*
 * Pairs a successful timeBeginPeriod(1) with one timeEndPeriod(1) over the object's life; a
 * refused request is not given back, and elsewhere both ends do nothing.
 */
#include "core/timer_resolution.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <timeapi.h>
#endif

namespace riduridiz {

#ifdef _WIN32
FineTimerResolution::FineTimerResolution() : granted_(timeBeginPeriod(1) == TIMERR_NOERROR) {}
FineTimerResolution::~FineTimerResolution() {
    if (granted_) timeEndPeriod(1);
}
#else
FineTimerResolution::FineTimerResolution() = default;
FineTimerResolution::~FineTimerResolution() = default;
#endif

}  // namespace riduridiz
