// The application's half of the saver, for the shell's tests: a driver
// that draws nothing, hands every message on to DefaultSaverProc as the real
// one does, writes down what it saw and plays a script.
//
// The script runs inside the saver's own message loop: the fake starts a
// 10 ms timer at WM_CREATE and runs one step per tick. Input a step queues is
// handled before the next tick, because timer messages come last, so the
// step after an input sees its effect. A run that the script leaves open
// for too long is ended by the fake and reported as timed out.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

struct SeenMessage {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

struct FakeApp {
    // A step returns true when it is done; false runs it again next tick.
    std::vector<std::function<bool(HWND)>> steps;
    size_t next = 0;
    int idleTicks = 0;
    bool timedOut = false;
    bool endedByScript = false;
    HWND window = nullptr;
    bool inStep = false;
    long closedAfterStep = -1;  // steps run (the one running included) when WM_DESTROY arrived
    std::vector<SeenMessage> seen;
    // Called first for every message; return true to consume it (result in *r).
    std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> hook;
};

FakeApp& App();
void ResetApp();

int SeenCount(UINT msg);

// Script steps.
std::function<bool(HWND)> Do(std::function<void(HWND)> action);
std::function<bool(HWND)> WaitUntil(std::function<bool(HWND)> condition);
// Ends a run the script means to leave open: checks it still is, then
// destroys the window.
std::function<bool(HWND)> EndRun();
