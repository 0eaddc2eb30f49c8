// The built-in password modules, driven through their dialogs as a person
// would: PASSWORD.CPL's check, MPR.DLL's change, and a 9x full-screen run
// that asks for the password through the real check. No test may leave
// a typed password in the hive in the clear.
#include "shell_fixture.h"

#include <limits.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "modules/screensave_password.h"
#include "saver_main.h"
#include "user/dialog.h"

namespace {

// Control ids through which the tests look into the change dialog.
enum { kOldEdit = 101, kNewEdit = 102, kConfirmEdit = 103, kMessageLine = 104 };

// Holds each string handed to Type, added when the step is built and not when it runs. TearDown
// searches the hive for them and empties the set.
std::set<std::string> g_typed;

// The script for the dialogs, separate from the saver's own script in App().steps. One driver can
// span several dialogs: the index carries on from one to the next until a test assigns a new
// DialogDriver.
struct DialogDriver {
    std::vector<std::function<void(HWND)>> steps;
    size_t next = 0;
    int idleAfterSteps = 0;
    std::set<HWND> dialogs;  // every dialog seen
};
DialogDriver g_driver;

// WM_ENTERIDLE: the dialog's loop ran out of messages; take the next step.
// The loop idles once per empty queue, so a step that queues nothing wakes
// it for the next one.
void DriveDialog(HWND dialog) {
    g_driver.dialogs.insert(dialog);
    if (g_driver.next < g_driver.steps.size()) {
        // The index moves on before the step runs, so a step can ask to be run again by taking it
        // back, as WaitForTicks does.
        g_driver.steps[g_driver.next++](dialog);
    } else if (++g_driver.idleAfterSteps > 20) {
        // Reached on the 21st idle after the last step. Ending the dialog here turns a stuck
        // dialog into a test failure instead of a hang.
        ADD_FAILURE() << "the dialog is still open after its script";
        EndDialog(dialog, -2);
    }
    // Without this message the queue could stay empty and the loop would not go idle again, so the
    // next step would never be taken.
    PostMessageA(dialog, WM_NULL, 0, 0);
}

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_ENTERIDLE) {
        // For a dialog, WM_ENTERIDLE goes to the owner and carries the dialog's handle in lParam.
        DriveDialog((HWND)lParam);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

std::function<void(HWND)> Type(const char* text) {
    g_typed.insert(text);
    return [text](HWND) {
        for (const char* p = text; *p; ++p) TestKeyPress(*p >= 'a' && *p <= 'z' ? *p - 32 : *p, (unsigned char)*p);
    };
}
std::function<void(HWND)> Key(int vk) {
    return [vk](HWND) { TestKeyPress(vk, vk == VK_RETURN ? '\r' : 0); };
}
std::function<void(HWND)> Check(std::function<void(HWND)> check) { return check; }
std::function<void(HWND)> Advance(DWORD ms) {
    return [ms](HWND) { TestAdvanceTickCount(ms); };
}
// Lets the clock run past the longest failure delay.
std::function<void(HWND)> PastTheDelay() { return Advance(modules::PasswordFailureDelayMs(UINT_MAX)); }
// Stays on this step until the saver has had n more timer ticks.
std::function<void(HWND)> WaitForTicks(int n) {
    auto start = std::make_shared<int>(-1);
    return [=](HWND) {
        if (*start < 0) *start = SeenCount(WM_TIMER);
        if (SeenCount(WM_TIMER) - *start < n) --g_driver.next;
    };
}

std::string ItemText(HWND dialog, int id) {
    char text[128] = "";
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// Gives the password dialogs an owner window whose procedure drives them, and checks after each
// test that no typed text reached the hive file.
class PasswordModuleTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        user::SetDialogsDriven(true);
        g_driver = DialogDriver();
        WNDCLASSA wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = "PasswordOwner";
        ASSERT_NE(RegisterClassA(&wc), 0);
        owner_ = CreateWindowExA(0, "PasswordOwner", "owner", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, NULL, NULL,
                                 NULL, NULL);
        ASSERT_NE(owner_, nullptr);
    }
    void TearDown() override {
        // The hive has to be read before ShellTest::TearDown, which deletes the directory it is
        // in.
        std::ifstream in(hive_, std::ios::binary);
        std::stringstream hive;
        hive << in.rdbuf();
        for (const std::string& typed : g_typed)
            if (!typed.empty()) {
                // An empty string is left out above because find would report it at position 0 of
                // whatever the hive holds.
                EXPECT_EQ(hive.str().find(typed), std::string::npos) << typed << " is in the hive";
            }
        g_typed.clear();
        user::SetDialogsDriven(false);
        ShellTest::TearDown();
    }

    // Runs the real check once with the given script and returns its answer. A script has to close
    // its dialog itself, and the check must show exactly one, even for a wrong password.
    BOOL Verify(std::vector<std::function<void(HWND)>> steps) {
        g_driver = DialogDriver();
        g_driver.steps = std::move(steps);
        HMODULE module = LoadLibraryA("PASSWORD.CPL");
        EXPECT_NE(module, nullptr);
        if (!module) return FALSE;
        // The step through void (*)(void) lets the pointer change its function type without a
        // compiler warning.
        auto verify = (BOOL(WINAPI*)(HWND))(void (*)(void))GetProcAddress(module, "VerifyScreenSavePwd");
        BOOL accepted = verify ? verify(owner_) : FALSE;
        FreeLibrary(module);
        EXPECT_EQ(g_driver.dialogs.size(), 1u);
        return accepted;
    }
    void Change(std::vector<std::function<void(HWND)>> steps) {
        g_driver = DialogDriver();
        g_driver.steps = std::move(steps);
        ChangePassword(owner_);
        // A dialog that closes early leaves steps unplayed, and the checks among them would be
        // skipped without notice.
        EXPECT_EQ(g_driver.next, g_driver.steps.size()) << "the dialog ended before its script did";
    }
    // Returns an empty string when the key or the value is absent, so a cleared password and one
    // never set look the same here. UsePassword tells them apart.
    static std::string StoredHash() {
        HKEY key;
        char hash[400] = "";
        // One byte less than the zero-filled buffer, so the text is terminated even if the stored
        // value is not.
        DWORD size = sizeof hash - 1, type = 0;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
        if (RegQueryValueExA(key, "ScreenSave_Data", NULL, &type, (LPBYTE)hash, &size) != ERROR_SUCCESS) hash[0] = 0;
        RegCloseKey(key);
        return hash;
    }
    // 0xBAD stands for a missing key, a missing value or a wrong type, which keeps "never written"
    // apart from a stored 0 or 1.
    static DWORD UsePassword() {
        HKEY key;
        DWORD value = 0xBAD, size = sizeof value, type = 0;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_READ, &key) != ERROR_SUCCESS)
            return 0xBAD;
        if (RegQueryValueExA(key, "ScreenSaveUsePassword", NULL, &type, (LPBYTE)&value, &size) != ERROR_SUCCESS ||
            type != REG_DWORD)
            value = 0xBAD;
        RegCloseKey(key);
        return value;
    }
    // Works only while no password is set: the focus then starts in the new-password field, so the
    // first text lands there and Tab leads to the confirmation.
    void SetPassword(const char* password) {
        Change({Type(password), Key(VK_TAB), Type(password), Key(VK_RETURN)});
        ASSERT_EQ(UsePassword(), 1u);
    }

    HWND owner_ = nullptr;
};

TEST_F(PasswordModuleTest, SetAPasswordThenCheckIt) {
    Change({
        Check([](HWND dialog) {
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, kOldEdit))) << "no old password to ask for";
            EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kNewEdit));
            EXPECT_TRUE(GetWindowLongA(GetDlgItem(dialog, kNewEdit), GWL_STYLE) & ES_PASSWORD);
        }),
        Type("Secret42"), Key(VK_TAB), Type("Secret42"), Key(VK_RETURN),
    });
    std::string hash = StoredHash();
    EXPECT_TRUE(hash.rfind("$y$", 0) == 0 || hash.rfind("$6$", 0) == 0) << hash;
    EXPECT_EQ(UsePassword(), 1u);

    EXPECT_TRUE(Verify({Type("Secret42"), Key(VK_RETURN)}));
    EXPECT_FALSE(Verify({Type("secret42"), Key(VK_RETURN), PastTheDelay()})) << "case counts";
    EXPECT_FALSE(Verify({Type("Secret4"), Key(VK_RETURN), PastTheDelay()}));
    EXPECT_FALSE(Verify({Key(VK_RETURN), PastTheDelay()}));
    EXPECT_FALSE(Verify({Type("Secret42"), Key(VK_ESCAPE)})) << "cancelled";
}

// A wrong password is answered only after the failure delay: the dialog
// stays with its field and buttons greyed, and neither Enter, Esc nor the
// close box ends it early. The delay grows with wrong passwords in a row;
// a cancel leaves the count alone and a right password starts it over.
TEST_F(PasswordModuleTest, AWrongPasswordIsAnsweredOnlyAfterTheFailureDelay) {
    SetPassword("Secret42");
    auto wrongOneHeldFor = [&](DWORD ms) {
        SCOPED_TRACE(ms);
        std::vector<std::function<void(HWND)>> steps = {
            Type("Guess1"), Key(VK_RETURN),
            Check([](HWND dialog) {
                EXPECT_NE(ItemText(dialog, 100).find("not correct"), std::string::npos);
                for (int id : {101, IDOK, IDCANCEL}) EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, id))) << id;
                PostMessageA(dialog, WM_CLOSE, 0, 0);
            }),
            Key(VK_ESCAPE), Key(VK_RETURN),
            Advance(ms - 250),
            Advance(500),  // answered now: the script ends with the dialog
        };
        size_t all = steps.size();
        EXPECT_FALSE(Verify(std::move(steps)));
        EXPECT_EQ(g_driver.next, all) << "answered before the delay was over";
    };
    for (DWORD ms : {2000, 2000, 2000}) wrongOneHeldFor(ms);
    EXPECT_FALSE(Verify({Key(VK_ESCAPE)})) << "a cancel is answered at once";
    for (DWORD ms : {4000, 8000, 16000, 30000, 30000}) wrongOneHeldFor(ms);
    EXPECT_TRUE(Verify({Type("Secret42"), Key(VK_RETURN)})) << "a right one is answered at once";
    wrongOneHeldFor(2000);
    EXPECT_EQ(modules::PasswordFailureDelayMs(UINT_MAX), 30000u);
}

TEST_F(PasswordModuleTest, TheSameSecretGetsAFreshSaltEachTime) {
    SetPassword("Secret42");
    std::string first = StoredHash();
    // With a password stored, the old-password field comes first, so the secret is typed three
    // times.
    Change({Type("Secret42"), Key(VK_TAB), Type("Secret42"), Key(VK_TAB), Type("Secret42"), Key(VK_RETURN)});
    EXPECT_NE(StoredHash(), first);
    EXPECT_TRUE(Verify({Type("Secret42"), Key(VK_RETURN)}));
}

TEST_F(PasswordModuleTest, MismatchedNewPasswordsChangeNothing) {
    Change({
        Type("Secret42"), Key(VK_TAB), Type("Secret43"), Key(VK_RETURN),
        Check([](HWND dialog) {
            // The dialog stays open after a mismatch, which is why the script still needs Escape
            // to end it.
            EXPECT_NE(ItemText(dialog, kMessageLine).find("do not match"), std::string::npos);
            EXPECT_EQ(ItemText(dialog, kNewEdit), "") << "typed text does not stay in the fields";
            EXPECT_EQ(ItemText(dialog, kConfirmEdit), "");
        }),
        Key(VK_ESCAPE),
    });
    EXPECT_EQ(StoredHash(), "");
    EXPECT_EQ(UsePassword(), 0xBADu) << "never written";
}

TEST_F(PasswordModuleTest, ChangingNeedsTheRightOldPassword) {
    SetPassword("Secret42");
    std::string before = StoredHash();
    Change({
        Check([](HWND dialog) { EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kOldEdit)); }),
        Type("Wrong1"), Key(VK_TAB), Type("NewPass7"), Key(VK_TAB), Type("NewPass7"), Key(VK_RETURN),
        Check([&](HWND dialog) {
            EXPECT_NE(ItemText(dialog, kMessageLine).find("not correct"), std::string::npos);
            EXPECT_EQ(StoredHash(), before);
            EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kOldEdit));
        }),
        Type("Secret42"), Key(VK_TAB), Type("NewPass7"), Key(VK_TAB), Type("NewPass7"), Key(VK_RETURN),
    });
    EXPECT_NE(StoredHash(), before);
    EXPECT_TRUE(Verify({Type("NewPass7"), Key(VK_RETURN)}));
    EXPECT_FALSE(Verify({Type("Secret42"), Key(VK_RETURN), PastTheDelay()}));
}

TEST_F(PasswordModuleTest, AnEmptyNewPasswordClearsIt) {
    SetPassword("Secret42");
    // Enter straight after the old password leaves both new fields empty, which removes the
    // password.
    Change({Type("Secret42"), Key(VK_RETURN)});
    EXPECT_EQ(StoredHash(), "");
    // The value is written as 0 rather than removed; a missing one would read as 0xBAD.
    EXPECT_EQ(UsePassword(), 0u);
    EXPECT_FALSE(modules::ScreenSavePasswordIsSet());
    EXPECT_TRUE(Verify({Key(VK_RETURN)})) << "no password: the empty one";
}

TEST_F(PasswordModuleTest, OnlyTheScreenSaverProviderExists) {
    HMODULE mpr = LoadLibraryA("MPR.DLL");
    ASSERT_NE(mpr, nullptr);
    auto change = (DWORD(WINAPI*)(LPCSTR, HWND, DWORD, LPVOID))(void (*)(void))GetProcAddress(mpr, "PwdChangePasswordA");
    ASSERT_NE(change, nullptr);
    // An unknown provider name is refused with a nonzero result before a dialog opens.
    EXPECT_NE(change("NETWORK", owner_, 0, 0), 0u);
    EXPECT_TRUE(g_driver.dialogs.empty());
    // SetUp left a fresh driver and the refused call took no step, so the script can be set
    // directly.
    g_driver.steps = {Key(VK_ESCAPE)};
    change("ScrSave", owner_, 0, 0);
    EXPECT_EQ(g_driver.dialogs.size(), 1u);
    FreeLibrary(mpr);
}

TEST_F(PasswordModuleTest, AStoredValueThatIsNoHashCountsAsNoPassword) {
    const char junk[] = "not a hash";
    SetDesktopValue("ScreenSave_Data", REG_SZ, junk, sizeof junk);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Verify({Type("Anything1"), Key(VK_RETURN), PastTheDelay()}));
    EXPECT_TRUE(Verify({Key(VK_RETURN)}));
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("not a usable hash"), std::string::npos) << said;
}

// A modal dialog disables its owner, the saver window, while it runs.
int DialogsShown() {
    int n = 0;
    for (const SeenMessage& m : App().seen) n += m.msg == WM_ENABLE && m.wParam == FALSE;
    return n;
}

// The saver's script goes on while a dialog is open (frames go on); a step
// meant for the saver itself waits for the dialog to end.
std::function<bool(HWND)> WhenNoDialog(std::function<void(HWND)> action) {
    // Returning false makes RunScriptStep try the step again on the next tick, until the dialog
    // has ended and the saver window is enabled again.
    return [action](HWND w) {
        if (!IsWindowEnabled(w)) return false;
        action(w);
        return true;
    };
}

// A 9x full-screen run: the saver window owns the real check's dialog.
TEST_F(PasswordModuleTest, AFullScreenRunAsksOnceAPressAndClosesOnTheRightPassword) {
    UseFamily("9x");
    SetPassword("Secret42");
    App().hook = [&](HWND, UINT msg, WPARAM, LPARAM lParam, LRESULT* r) {
        if (msg != WM_ENTERIDLE) return false;
        DriveDialog((HWND)lParam);
        *r = 0;
        return true;
    };
    g_driver = DialogDriver();
    g_driver.steps = {
        WaitForTicks(3),  // frames go on while the dialog is open
        Type("Nope1"),
        Key(VK_RETURN),
        WaitForTicks(3),  // and while it holds back a wrong answer
        PastTheDelay(),
        Type("Secret42"), Key(VK_RETURN),
    };
    int result = RunFullScreen({
        Do([](HWND) { TestKeyPress(VK_SPACE, ' '); }),
        WhenNoDialog([](HWND w) {
            EXPECT_EQ(DialogsShown(), 1);
            EXPECT_TRUE(IsWindow(w)) << "a wrong password keeps the saver";
            TestKeyPress(VK_SPACE, ' ');  // within 200 ms: no dialog
        }),
        WhenNoDialog([](HWND) {
            EXPECT_EQ(DialogsShown(), 1);
            TestAdvanceTickCount(200);
            TestKeyPress(VK_SPACE, ' ');
        }),
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(DialogsShown(), 2);
    EXPECT_EQ(g_driver.next, g_driver.steps.size());
    EXPECT_EQ(App().closedAfterStep, 3);
    EXPECT_FALSE(ScreenSaverRunning());
}

}  // namespace
