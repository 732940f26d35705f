#include "platform/ThreadTuning.h"

#include <pthread.h>
#include <sys/prctl.h>

#include <cstring>
#include <thread>

namespace keylume::platform {

void LowerTimerSlackOfThisThread() {
    // 1 ns is the smallest slack; 0 would restore the default of 50 us.
    (void)::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void NameThisThread(const char* name) {
    // The kernel keeps 15 bytes and refuses a longer name outright.
    char shortened[16] = {};
    std::strncpy(shortened, name, sizeof shortened - 1);
    (void)::pthread_setname_np(::pthread_self(), shortened);
}

std::chrono::nanoseconds TimedWaitGranularity() {
    return std::chrono::nanoseconds::zero();
}

void SleepPrecisely(std::chrono::nanoseconds duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace keylume::platform
