// A fresh platform, hive and shell record per test, with the fake
// application of fake_app.h, and a stand-in "PASSWORD.CPL" whose answers a
// test scripts (the real module has tests of its own).
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fake_app.h"
#include "modules/modules.h"
#include "saver_close.h"
#include "saver_window.h"
#include "shell_state.h"
#include "testing/platform_testing.h"
#include "testing/registry_testing.h"

struct FakeVerifier {
    int calls = 0;
    std::vector<BOOL> answers;  // one per call; FALSE once they run out
    std::vector<int> verifyingAtCall;
    std::function<void(HWND)> during;  // runs inside the verification
};

inline FakeVerifier& Verifier() {
    static FakeVerifier v;
    return v;
}

inline BOOL WINAPI FakeVerifyScreenSavePwd(HWND window) {
    FakeVerifier& v = Verifier();
    size_t call = (size_t)v.calls++;
    v.verifyingAtCall.push_back(g_shell.verifying);
    SetCursor(LoadCursorA(NULL, IDC_ARROW));  // as a dialog shows the pointer
    if (v.during) v.during(window);
    return call < v.answers.size() ? v.answers[call] : FALSE;
}

inline void RegisterFakePasswordModule() {
    static const modules::Export exports[] = {
        {"VerifyScreenSavePwd", (FARPROC)(void*)&FakeVerifyScreenSavePwd},
    };
    static const modules::ModuleDesc desc = {"PASSWORD.CPL", exports, 1, nullptr, false};
    // The table fills itself from the providers on first use; replacing the
    // real module has to come after that.
    GetModuleHandleA("PASSWORD.CPL");
    modules::RegisterBuiltinModule(&desc);
}

inline void ResetShellState() {
    g_shell = SaverShellState{};
    g_shell.mouseMoveThreshold = 4;
    g_shell.lastVerifyTick = 0xFFFFFFFF;
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        alarm(60);  // a saver loop that never ends fails the test instead of hanging it
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/plonkade-shell-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        hive_ = dir_ + "/user.reg";
        setenv("PLONKADE_HIVE", hive_.c_str(), 1);
        setenv("PLONKADE_DISPLAY", "offscreen:320x240x32", 1);
        unsetenv("PLONKADE_CLOSE_AFTER");
        registry_testing::ResetRegistry();
        TestResetPlatform();
        ResetShellState();
        ResetApp();
        Verifier() = FakeVerifier();
        g_shell.instance = GetModuleHandleA(NULL);
        UseFamily("nt");
    }
    void TearDown() override {
        alarm(0);
        TestResetPlatform();
        registry_testing::ResetRegistry();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // The family as SaverMain would have found it.
    void UseFamily(const char* family) {
        TestSetFamily(family);
        g_shell.isWin9x = std::string(family) == "9x";
    }

    static void SetDesktopValue(const char* name, DWORD type, const void* data, DWORD size) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, NULL, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, NULL, &key, NULL),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, name, 0, type, (const BYTE*)data, size), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void SetUsePassword(DWORD on) { SetDesktopValue("ScreenSaveUsePassword", REG_DWORD, &on, sizeof on); }

    static bool ScreenSaverRunning() {
        BOOL running = FALSE;
        SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0);
        return running != FALSE;
    }

    // SetCursor hands back the cursor it replaces: NULL when it was hidden.
    static bool CursorHidden() {
        HCURSOR was = SetCursor(NULL);
        SetCursor(was);
        return was == NULL;
    }

    int RunFullScreen(std::vector<std::function<bool(HWND)>> steps) {
        App().steps = std::move(steps);
        return RunSaverWindow(NULL);
    }
    int RunPreview(HWND host, std::vector<std::function<bool(HWND)>> steps) {
        App().steps = std::move(steps);
        return RunSaverWindow(host);
    }

    std::string dir_, hive_;
};
