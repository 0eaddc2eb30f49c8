/*
 * Compares the gap between boot-time and monotonic readings with a baseline, and reports a resume
 * when it has grown by more than two seconds.
 */
#include "user/suspend_watch.h"

namespace user {

static const int64_t kNsPerMs = 1000000;
static const int64_t kSlowReadNs = 50 * kNsPerMs;
static const int64_t kSuspendNs = 2000 * kNsPerMs;

bool SuspendWatchResumed(SuspendWatch& w, int64_t monoBefore, int64_t boot, int64_t monoAfter) {
    if (monoAfter - monoBefore > kSlowReadNs) return false;
    int64_t gap = boot - monoBefore;
    if (!w.known || gap < w.baselineNs) {
        w.known = true;
        w.baselineNs = gap;
        return false;
    }
    if (gap - w.baselineNs <= kSuspendNs) return false;
    // Rebasing keeps the same suspend from being reported again.
    w.baselineNs = gap;
    return true;
}

}  // namespace user
