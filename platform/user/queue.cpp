// The message queue: posting, sending, retrieval, dispatch, timers.
//
// Retrieval order, as the system documents it: posted messages (FIFO),
// then WM_QUIT once no matching posted message is left, then input, then
// WM_PAINT for an invalid visible window (never removed: it comes back
// until the window is validated), then WM_TIMER, which is synthesised from
// the timer list only when nothing else matches. A timer that is due
// yields one WM_TIMER however late it is; retrieving it restarts its
// period from now, so ticks missed while busy are lost, not queued.
// Sent messages are direct calls: there is one thread. Removing an input
// message makes its key table the synchronous one (GetKeyState), and a
// button press in an inactive window of ours activates it first.
//
// Blocking: GetMessageA waits in the display backend (an X connection's
// file descriptor, or a plain sleep offscreen, and the termination-signal
// pipe) no longer than until the next matching timer is due, so an idle
// loop costs nothing.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>

#include "display/backend.h"
#include "kernel/platform_internal.h"
#include "kernel/root.h"
#include "user/suspend_watch.h"
#include "user/user_internal.h"
#include "user/user_private.h"

namespace user {

namespace {

bool HwndMatches(HWND msgHwnd, HWND filter) {
    if (!filter) return true;
    if (filter == (HWND)-1) return msgHwnd == nullptr;
    if (msgHwnd == filter) return true;
    for (Window* w = Find(msgHwnd); w && w->parent; w = Find(w->parent))
        if (w->parent == filter) return true;
    return false;
}

bool RangeMatches(UINT m, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (m >= lo && m <= hi); }

bool IsMouseMessage(UINT m) { return m >= WM_MOUSEFIRST && m <= WM_MOUSELAST; }

bool IsButtonDown(UINT m) {
    return m == WM_LBUTTONDOWN || m == WM_LBUTTONDBLCLK || m == WM_RBUTTONDOWN || m == WM_RBUTTONDBLCLK ||
           m == WM_MBUTTONDOWN || m == WM_MBUTTONDBLCLK;
}

// A press in a top-level window of ours that is not the active one asks the
// window (WM_MOUSEACTIVATE; DefWindowProcA says MA_ACTIVATE) and activates
// and raises it, as the system does at retrieval; a press in the active
// window goes straight through. False when the answer eats the press.
bool MouseActivate(const MSG& m) {
    State& s = S();
    HWND top = TopLevelOf(m.hwnd);
    Window* t = Find(top);
    if (!t || t->parent || (s.appActive && s.active == top)) return true;
    LRESULT r = SendMessageA(m.hwnd, WM_MOUSEACTIVATE, (WPARAM)top, MAKELPARAM(HTCLIENT, m.message));
    t = Find(top);
    if (t && (r == MA_ACTIVATE || r == MA_ACTIVATEANDEAT) && !(t->style & WS_DISABLED) && (t->style & WS_VISIBLE)) {
        ActivateWindow(top);
        t = Find(top);
        const display::Backend* b = display::Active();
        if (t && (t->style & WS_VISIBLE) && b) b->raiseAndFocus((display::WindowId)(uintptr_t)top);
    }
    return r != MA_ACTIVATEANDEAT && r != MA_NOACTIVATEANDEAT && Find(m.hwnd);
}

int64_t NsNow(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return (int64_t)ts.tv_sec * 1000000000ll + (int64_t)ts.tv_nsec;
}

void CheckSuspend(State& s) {
    int64_t before = NsNow(CLOCK_MONOTONIC);
    int64_t boot = NsNow(CLOCK_BOOTTIME);
    int64_t after = NsNow(CLOCK_MONOTONIC);
    if (!SuspendWatchResumed(s.suspendWatch, before, boot, after)) return;
    for (HWND h : std::vector<HWND>(s.creationOrder))
        if (Window* w = Find(h); w && !w->parent) PostMessageA(h, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
}

// PLONKADE_CLOSE_AFTER=N: the key comes after N timer messages, or after
// N times kWaitPerTimerMs spent waiting for messages, whichever is first,
// so a run whose device never came up (no timer) ends too. Work done
// between messages does not count: a slow frame never cuts the count.
constexpr uint64_t kWaitPerTimerMs = 100;

// Waiting left before the key is due: 0 when it is, -1 when none is to come.
long CloseAfterLeftMs(const State& s) {
    if (s.closeAfter < 0 || s.closeSent) return -1;
    uint64_t bound = (uint64_t)s.closeAfter * kWaitPerTimerMs;
    return s.timersRetrieved >= s.closeAfter || s.waitedMs >= bound ? 0 : (long)(bound - s.waitedMs);
}

void CheckCloseAfter(State& s) {
    if (CloseAfterLeftMs(s) != 0) return;
    s.closeSent = true;
    display::Event e;
    e.type = display::EventType::KeyDown;
    e.vk = VK_SPACE;
    e.ch = ' ';
    display::InjectEvent(e);
    e.type = display::EventType::KeyUp;
    display::InjectEvent(e);
}

MSG Make(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = GetTickCount();
    m.pt = S().pointer;
    return m;
}

// A termination signal (signals.cpp) asks the program to end as a person
// closing its windows would: WM_CLOSE to each visible, enabled window of
// ours at the top of its tree (a preview inside another program's window
// counts). A window a modal dialog holds is disabled; the dialog is told
// instead and ends first. With no window to tell, the loop ends (WM_QUIT).
void CloseOnSignal(State& s, int sig) {
    s.endSignal = sig;
    bool told = false;
    for (HWND h : std::vector<HWND>(s.creationOrder)) {
        Window* w = Find(h);
        if (!w || w->destroying || Find(w->parent) || (w->style & WS_DISABLED) || !(w->style & WS_VISIBLE)) continue;
        PostMessageA(h, WM_CLOSE, 0, 0);
        told = true;
    }
    if (!told) PostQuitMessage(128 + sig);
}

bool Retrieve(MSG* out, HWND filter, UINT lo, UINT hi, bool remove) {
    State& s = S();
    platform::WatchEndSignals();
    if (int sig = platform::TakeEndSignal()) CloseOnSignal(s, sig);
    CheckCloseAfter(s);
    PumpDisplay();
    CheckSuspend(s);

    for (auto it = s.posted.begin(); it != s.posted.end(); ++it) {
        if (HwndMatches(it->hwnd, filter) && RangeMatches(it->message, lo, hi)) {
            *out = *it;
            if (remove) s.posted.erase(it);
            return true;
        }
    }
    if (s.quit) {
        *out = Make(nullptr, WM_QUIT, (WPARAM)(intptr_t)s.quitCode, 0);
        if (remove) {
            s.quit = false;
            platform::UnwatchEndSignals();  // the loop ends: signals act as usual again
        }
        return true;
    }
    for (auto it = s.input.begin(); it != s.input.end();) {
        if (!HwndMatches(it->msg.hwnd, filter) || !RangeMatches(it->msg.message, lo, hi)) {
            ++it;
            continue;
        }
        *out = it->msg;
        if (!remove) return true;
        unsigned ch = it->ch;
        memcpy(s.syncKeys, it->keys, sizeof s.syncKeys);
        s.input.erase(it);
        if (out->message == WM_KEYDOWN || out->message == WM_SYSKEYDOWN) {
            s.lastKey = *out;
            s.lastKeyChar = ch;
            s.lastKeyValid = true;
        }
        if (IsButtonDown(out->message) && !MouseActivate(*out)) {
            it = s.input.begin();  // eaten; the procedure may have changed the queue
            continue;
        }
        if (IsMouseMessage(out->message) && out->message != WM_MOUSEWHEEL && Find(out->hwnd))
            SendMessageA(out->hwnd, WM_SETCURSOR, (WPARAM)out->hwnd, MAKELPARAM(HTCLIENT, out->message));
        return true;
    }
    if (RangeMatches(WM_PAINT, lo, hi)) {
        for (HWND h : s.creationOrder) {
            Window* w = Find(h);
            if (w && w->invalid && HwndMatches(h, filter) && IsWindowVisible(h)) {
                *out = Make(h, WM_PAINT, 0, 0);
                return true;
            }
        }
    }
    if (RangeMatches(WM_TIMER, lo, hi)) {
        uint64_t now = platform::NowMs();
        Timer* best = nullptr;
        for (auto& t : s.timers)
            if (t.due <= now && HwndMatches(t.hwnd, filter) && (!best || t.due < best->due)) best = &t;
        if (best) {
            *out = Make(best->hwnd, WM_TIMER, best->id, (LPARAM)best->proc);
            out->time = (DWORD)now;  // the moment the next period counts from
            if (remove) {
                best->due = now + best->interval;
                ++s.timersRetrieved;
            }
            return true;
        }
    }
    return false;
}

void Wait(HWND filter, UINT lo, UINT hi) {
    State& s = S();
    long timeout = -1;
    if (RangeMatches(WM_TIMER, lo, hi)) {
        uint64_t now = platform::NowMs();
        for (auto& t : s.timers) {
            if (!HwndMatches(t.hwnd, filter)) continue;
            long left = t.due > now ? (long)(t.due - now) : 0;
            if (timeout < 0 || left < timeout) timeout = left;
        }
    }
    if (long left = CloseAfterLeftMs(s); left >= 0 && (timeout < 0 || left < timeout)) timeout = left;
    if (platform::EndSignalPending()) timeout = 0;
    if (timeout == 0) return;
    uint64_t start = platform::NowMs();
    if (const display::Backend* b = display::Active()) b->waitEvents((int)std::min(timeout < 0 ? 1000L : timeout, 1000L), platform::EndSignalFd());
    else Sleep((DWORD)std::min(timeout < 0 ? 100L : timeout, 100L));
    s.waitedMs += platform::NowMs() - start;
}

bool BadFilter(HWND hwnd) { return hwnd && hwnd != (HWND)-1 && !Find(hwnd); }

}  // namespace

void ReadUserSettings(State& s) {
    const char* env = getenv("PLONKADE_CLOSE_AFTER");
    if (!env || !*env) return;
    long n = 0;
    if (platform::ReadWholeNumber(env, 0, INT_MAX, &n)) s.closeAfter = n;
    else
        fprintf(stderr, "plonkade: PLONKADE_CLOSE_AFTER must be a number of timer messages from 0 to %d, not '%s'; ignored\n",
                INT_MAX, platform::Printable(env).c_str());
}

void EndIfDialogWasNeededToEnd() {
    State& s = S();
    if (s.endSignal) {
        fprintf(stderr, "plonkade: ending on signal %d: the window's close needs a dialog, and this display cannot show one\n",
                s.endSignal);
        ExitProcess(128 + (UINT)s.endSignal);
    }
    if (s.closeSent) {
        fprintf(stderr, "plonkade: ending after PLONKADE_CLOSE_AFTER's key: the window's close needs a dialog, and this "
                        "display cannot show one\n");
        ExitProcess(255);
    }
}

unsigned CharFromKey(WPARAM vk, const uint8_t* keys) {
    bool shift = keys[VK_SHIFT] & 0x80, ctrl = keys[VK_CONTROL] & 0x80, caps = keys[VK_CAPITAL] & 0x01;
    if (vk >= 'A' && vk <= 'Z') {
        if (ctrl) return (unsigned)(vk - 'A' + 1);
        return (shift != caps) ? (unsigned)vk : (unsigned)(vk - 'A' + 'a');
    }
    if (vk >= '0' && vk <= '9' && !shift) return (unsigned)vk;
    switch (vk) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_ESCAPE: return 0x1B;
    case VK_TAB: return '\t';
    case VK_BACK: return '\b';
    default: return 0;
    }
}


uint8_t KeyState(int vk) { return (vk >= 0 && vk < 256) ? S().syncKeys[vk] : 0; }

}  // namespace user

using namespace user;

BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT lo, UINT hi) {
    if (!msg || BadFilter(hwnd)) {
        SetLastError(msg ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return -1;
    }
    for (;;) {
        if (Retrieve(msg, hwnd, lo, hi, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
        if (BadFilter(hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return -1;
        }
        Wait(hwnd, lo, hi);
    }
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT lo, UINT hi, UINT flags) {
    if (!msg || BadFilter(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return Retrieve(msg, hwnd, lo, hi, (flags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    State& s = S();
    if (!hwnd || Find(hwnd)) {
        s.posted.push_back(MSG{});
        MSG& m = s.posted.back();
        m.hwnd = hwnd;
        m.message = message;
        m.wParam = wParam;
        m.lParam = lParam;
        m.time = GetTickCount();
        m.pt = s.pointer;
        return TRUE;
    }
    if (IsForeign(hwnd)) {
        const display::Backend* b = display::Active();
        if (b->postForeign) b->postForeign((display::WindowId)(uintptr_t)hwnd, message, (uint32_t)wParam, (uint32_t)lParam);
        return TRUE;  // delivered, or dropped as the system drops what a foreign window cannot take
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}

LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w) {
        if (!IsForeign(hwnd)) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    WNDPROC proc = w->proc;
    return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only a callback that a live timer names is called: lParam is not
        // to be trusted as a code address.
        for (const Timer& t : S().timers)
            if (t.hwnd == msg->hwnd && t.id == msg->wParam && (LPARAM)t.proc == msg->lParam) {
                TIMERPROC proc = t.proc;
                proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
                return 0;
            }
        return 0;
    }
    if (!msg->hwnd) return 0;
    return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
    if (!msg) return FALSE;
    UINT m = msg->message;
    if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN && m != WM_KEYUP && m != WM_SYSKEYUP) return FALSE;
    if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN) {
        State& s = S();
        bool same = s.lastKeyValid && s.lastKey.hwnd == msg->hwnd && s.lastKey.message == m &&
                    s.lastKey.wParam == msg->wParam && s.lastKey.lParam == msg->lParam && s.lastKey.time == msg->time;
        unsigned ch = same ? s.lastKeyChar : CharFromKey(msg->wParam, s.syncKeys);
        if (ch) PostMessageA(msg->hwnd, m == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, ch, msg->lParam);
    }
    return TRUE;
}

void WINAPI PostQuitMessage(int code) {
    State& s = S();
    s.quit = true;
    s.quitCode = code;
}

UINT WINAPI RegisterWindowMessageA(LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string key;
    for (const char* p = name; *p; ++p) key += (char)((*p >= 'a' && *p <= 'z') ? *p - 'a' + 'A' : *p);
    State& s = S();
    auto it = s.registeredMessages.find(key);
    if (it != s.registeredMessages.end()) return it->second;
    // FNV-1a of the upper-cased name: every process derives the same number.
    uint32_t h = 2166136261u;
    for (unsigned char c : key) h = (h ^ c) * 16777619u;
    UINT number = 0xC000 + (h % 0x4000);
    for (;;) {
        bool taken = false;
        for (auto& [k, v] : s.registeredMessages)
            if (v == number) taken = true;
        if (!taken) break;
        number = number == 0xFFFF ? 0xC000 : number + 1;
    }
    s.registeredMessages[key] = number;
    return number;
}

UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    State& s = S();
    if (hwnd && !Find(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    elapse = std::clamp<UINT>(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    uint64_t due = platform::NowMs() + elapse;
    for (auto& t : s.timers)
        if (t.hwnd == hwnd && t.id == id && (hwnd || id)) {
            t.interval = elapse;
            t.proc = proc;
            t.due = due;
            return hwnd ? (id ? id : 1) : id;
        }
    if (!hwnd) id = ++s.nextThreadTimer;
    s.timers.push_back(Timer{hwnd, id, elapse, proc, due});
    return hwnd ? (id ? id : 1) : id;
}

BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR id) {
    State& s = S();
    for (auto it = s.timers.begin(); it != s.timers.end(); ++it)
        if (it->hwnd == hwnd && it->id == id) {
            s.timers.erase(it);
            return TRUE;
        }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
