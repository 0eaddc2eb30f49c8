// A fresh offscreen platform per test, and a window procedure that writes
// down what it is sent.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/platform_testing.h"

struct Logged {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

inline std::vector<Logged>& Log() {
    static std::vector<Logged> log;
    return log;
}

// Per-test hook run before the default handling; return true to answer.
inline std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>& Hook() {
    static std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> hook;
    return hook;
}

inline LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Log().push_back(Logged{hwnd, msg, wParam, lParam});
    LRESULT r = 0;
    if (Hook() && Hook()(hwnd, msg, wParam, lParam, &r)) return r;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class UserTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("PLONKADE_DISPLAY", "offscreen:320x240x32", 1);
        unsetenv("PLONKADE_CLOSE_AFTER");
        TestResetPlatform();
        Log().clear();
        Hook() = nullptr;
        WNDCLASSA wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = "TestClass";
        wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
        ASSERT_NE(RegisterClassA(&wc), 0);
    }
    void TearDown() override {
        Hook() = nullptr;
        setenv("PLONKADE_DISPLAY", "offscreen", 1);
        TestResetPlatform();
    }
    HWND Popup(const char* title = "t", DWORD style = WS_POPUP | WS_VISIBLE, int w = 100, int h = 80) {
        return CreateWindowExA(0, "TestClass", title, style, 10, 10, w, h, nullptr, nullptr, nullptr, nullptr);
    }
    HWND Child(HWND parent, DWORD style = WS_CHILD | WS_VISIBLE) {
        return CreateWindowExA(0, "TestClass", "c", style, 5, 5, 20, 20, parent, nullptr, nullptr, nullptr);
    }
    // Messages of one kind (or all, msg 0) the log has for a window (any, hwnd null).
    std::vector<UINT> Messages(HWND hwnd = nullptr) {
        std::vector<UINT> v;
        for (auto& l : Log())
            if (!hwnd || l.hwnd == hwnd) v.push_back(l.msg);
        return v;
    }
    int Count(UINT msg, HWND hwnd = nullptr) {
        int n = 0;
        for (auto& l : Log())
            if (l.msg == msg && (!hwnd || l.hwnd == hwnd)) ++n;
        return n;
    }
    // Drains the queue without blocking; returns the messages retrieved.
    std::vector<UINT> Drain(int limit = 100) {
        std::vector<UINT> got;
        MSG m;
        while (limit-- > 0 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            got.push_back(m.message);
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        return got;
    }
};
