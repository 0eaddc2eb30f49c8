// Dialog 2003 with ConfigDialogProc, driven on the offscreen display as a
// person would drive it: keys and clicks through the input hooks, one step
// each time the dialog's loop runs out of messages (WM_ENTERIDLE to the
// owner). The hive is the test's own and starts empty for every case.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config_dialog.h"
#include "options.h"
#include "resource.h"
#include "testing/platform_testing.h"
#include "testing/registry_testing.h"
#include "user/dialog.h"

namespace {

// Scripts of steps run from inside the dialog's own modal loop. Run keeps a Driver on its stack,
// points g_driver at it and opens the dialog; each WM_ENTERIDLE then brings OwnerProc the dialog's
// handle and makes it take the next step, which sends input or reads the dialog. When the dialog
// has closed, the cases check its result and read the registry value directly through
// StoredOptions, not through the program's own loading code. The fixture has to empty the hive and
// mark dialogs as driven before Run is called.
const char* kSubkey = "Control Panel\\Desktop\\ScreenSaver.Quib";

struct Driver {
    std::vector<std::function<void(HWND)>> steps;
    // Index of the step to take at the next idle message; once it equals steps.size() the script
    // is used up.
    size_t next = 0;
    int idleAfterSteps = 0;
};
// Points at a local of Run, so it is set only while Run's dialog is open. While it is null,
// OwnerProc gives idle messages to DefWindowProcA.
Driver* g_driver = nullptr;

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_ENTERIDLE && g_driver) {
        HWND dialog = (HWND)lParam;
        if (g_driver->next < g_driver->steps.size()) {
            // The index moves on before the step is called, so an idle message that arrived while
            // a step was running would take the following step and not repeat this one.
            g_driver->steps[g_driver->next++](dialog);
        } else if (++g_driver->idleAfterSteps > 5) {
            // Five idle messages after the last step are let pass, which gives a closing key time
            // to work. The sixth fails the case and ends the dialog with -2, a result no case
            // expects, so a broken script cannot hang the run.
            ADD_FAILURE() << "the dialog is still open after its script";
            EndDialog(dialog, -2);
        }
        // The loop waits after each idle message; something to retrieve keeps the script going.
        PostMessageA(hwnd, WM_NULL, 0, 0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

SaverOptions StoredOptions(bool* present) {
    // The -7 values are not expected by any case, so a missing key or value cannot pass for stored
    // options.
    SaverOptions o = {-7, -7, -7.0f, -7, -7};
    HKEY key;
    *present = false;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSubkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return o;
    // On input size is the room in o, on return the length of the stored value. The value counts
    // as present only if that length is 20: four ints and a float of four bytes each.
    DWORD type = 0, size = sizeof o;
    *present = RegQueryValueExA(key, "Options", nullptr, &type, (BYTE*)&o, &size) == ERROR_SUCCESS &&
               type == REG_BINARY && size == 20;
    RegCloseKey(key);
    return o;
}

void Store(const SaverOptions& o) {
    HKEY key;
    // A failed ASSERT returns from Store only; the calling case goes on, with nothing stored.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kSubkey, 0, (LPSTR) "", 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "Options", 0, REG_BINARY, (const BYTE*)&o, 20);
    RegCloseKey(key);
}

// Steps a person takes.
std::function<void(HWND)> Key(int vk, unsigned ch = 0) {
    // The dialog handle is ignored: the key goes in through the input hook and reaches whatever
    // has the focus at that moment.
    return [=](HWND) { TestKeyPress(vk, ch); };
}
std::function<void(HWND)> Type(const char* text) {
    return [text](HWND) {
        // Letters have the virtual-key code of their capital, so 'a' (97) is sent as key 65 with
        // character 97. Other characters use their own code for both. Only the pointer is
        // captured, so the text must outlive the script, as string literals do.
        for (const char* p = text; *p; ++p) TestKeyPress(*p >= 'a' && *p <= 'z' ? *p - 32 : *p, (unsigned char)*p);
    };
}
std::function<void(HWND)> Click(int id) {
    return [id](HWND dialog) {
        RECT r;
        // The rectangle is read when the step runs, because the dialog does not exist yet while
        // the script is being built. A failure leaves just this lambda: the click is dropped and
        // the script continues.
        ASSERT_TRUE(GetWindowRect(GetDlgItem(dialog, id), &r)) << id;
        TestMouseMove(r.left + 6, (r.top + r.bottom) / 2);
        TestMouseButton(1, true);
        TestMouseButton(1, false);
    };
}
// Returns its argument unchanged; it only marks, within a script, the steps that look and do not
// act.
std::function<void(HWND)> Check(std::function<void(HWND)> check) { return check; }

class ConfigDialog : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("PLONKADE_DISPLAY", "offscreen:800x600x32", 1);
        TestResetPlatform();
        registry_testing::ResetRegistry();
        remove(registry_testing::HivePath().c_str());
        user::SetDialogsDriven(true);
        // g_options is a global that outlives a case, so it is put back to the defaults that the
        // empty hive case expects to see.
        g_options = SaverOptions{0, 1, 1.0f, 50, 1};
        WNDCLASSA wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = "ConfigOwner";
        // The same class name is registered for every case, which can succeed only because the
        // platform reset has dropped the earlier registration.
        ASSERT_NE(RegisterClassA(&wc), 0);
        owner = CreateWindowExA(0, "ConfigOwner", "owner", WS_POPUP | WS_VISIBLE, 20, 20, 600, 400, nullptr, nullptr,
                                nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
    }
    void TearDown() override {
        g_driver = nullptr;
        user::SetDialogsDriven(false);
        TestResetPlatform();
    }
    INT_PTR Run(std::vector<std::function<void(HWND)>> steps) {
        Driver driver;
        driver.steps = std::move(steps);
        g_driver = &driver;
        // Returns only after the dialog has ended, so steps may capture the case's locals by
        // reference.
        INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_CONFIGURE), owner,
                                         ConfigDialogProc, 0);
        g_driver = nullptr;
        return result;
    }
    HWND owner = nullptr;
};

std::string FieldText(HWND dialog) {
    char text[64];
    GetDlgItemTextA(dialog, IDC_NUMBER_OF_BALLS, text, sizeof text);
    return text;
}

TEST_F(ConfigDialog, EmptyHiveShowsTheDefaultsAndOkStoresThem) {
    std::string shown;
    UINT checks[6] = {};
    HWND focus = nullptr;
    // The first step runs when the loop first goes idle, after WM_INITDIALOG, so it sees the
    // dialog as it was filled in and before any input.
    INT_PTR result = Run({Check([&](HWND d) {
                              shown = FieldText(d);
                              int ids[6] = {1011, 1012, 1013, 1014, 1025, 1026};
                              for (int i = 0; i < 6; ++i) checks[i] = IsDlgButtonChecked(d, ids[i]);
                              // The comparison has to be made here, while the controls exist;
                              // after Run the handle serves only as a yes or no.
                              focus = GetFocus() == GetDlgItem(d, IDOK) ? GetFocus() : nullptr;
                          }),
                          Key(VK_RETURN)});
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(shown, "50");
    // The defaults 0, 1, 1 check the first button of each pair: use640x480 0 gives 1011,
    // useHardware 1 gives 1013, staticViewSwitch 1 gives 1025.
    EXPECT_EQ(std::vector<UINT>(checks, checks + 6), (std::vector<UINT>{1, 0, 1, 0, 1, 0}));
    EXPECT_NE(focus, nullptr);  // OK has the focus
    bool present;
    SaverOptions o = StoredOptions(&present);
    ASSERT_TRUE(present);
    EXPECT_EQ(o.use640x480, 0);
    EXPECT_EQ(o.useHardware, 1);
    EXPECT_EQ(o.reserved, 1.0f);
    EXPECT_EQ(o.numberOfBalls, 50);
    EXPECT_EQ(o.staticViewSwitch, 1);
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(ConfigDialog, TypedBallCountsStoreTheirDecimalReadingOfFourCharacters) {
    struct Case {
        const char* typed;
        int stored;
    } cases[] = {{"12345", 1234}, {"abc", 0}, {"-3", -3}, {" 42x", 42}, {"", 0}, {"+7", 7}};
    // All cases share one hive, so each dialog opens with the previous count, which VK_DELETE has
    // to clear. Neighbouring results differ, so a count that was not saved would show.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Tab from OK to the edit field: Cancel, 1011, 1012, 1013, 1014, edit; tabbing in selects
        // the text, so typing replaces it.
        INT_PTR result = Run({Key(VK_TAB), Key(VK_TAB), Key(VK_TAB), Key(VK_TAB), Key(VK_TAB), Key(VK_TAB),
                              Key(VK_DELETE), Type(c.typed), Key(VK_RETURN)});
        EXPECT_EQ(result, IDOK);
        bool present;
        // If nothing had been stored this would read -7, so present needs no check of its own.
        EXPECT_EQ(StoredOptions(&present).numberOfBalls, c.stored);
    }
}

TEST_F(ConfigDialog, UnusualStoredValuesShowAsTheOtherButtonAndOkNormalisesThem) {
    // 2 is neither of the values a pair stands for, and 100000 is longer than the four characters
    // that are read back.
    Store(SaverOptions{2, 2, 2.5f, 100000, 2});
    std::string shown;
    UINT checks[6] = {};
    Run({Check([&](HWND d) {
             shown = FieldText(d);
             int ids[6] = {1011, 1012, 1013, 1014, 1025, 1026};
             for (int i = 0; i < 6; ++i) checks[i] = IsDlgButtonChecked(d, ids[i]);
         }),
         Click(IDOK)});
    EXPECT_EQ(shown, "100000");  // shown in full
    // A 2 is not taken as 1: it checks 1011, 1014 and 1026, the buttons that OK stores as 0.
    EXPECT_EQ(std::vector<UINT>(checks, checks + 6), (std::vector<UINT>{1, 0, 0, 1, 0, 1}));
    bool present;
    SaverOptions o = StoredOptions(&present);
    EXPECT_EQ(o.numberOfBalls, 1000);  // its first four characters
    EXPECT_EQ(o.use640x480, 0);
    EXPECT_EQ(o.useHardware, 0);
    EXPECT_EQ(o.staticViewSwitch, 0);
    EXPECT_EQ(o.reserved, 2.5f);  // goes back unchanged
}

TEST_F(ConfigDialog, ClicksAndArrowsMoveTheChecksWithinEachPair) {
    // The first three clicks move each pair away from its default, so the values stored at the end
    // come from the input.
    Run({Click(1012), Click(1014), Click(1026),
         Key(VK_TAB),  // 1026 -> OK (wraps)
         Check([](HWND d) { EXPECT_EQ(GetFocus(), GetDlgItem(d, IDOK)); }),
         Click(1025), Key(VK_DOWN),  // the arrow moves into 1026 and checks it
         Check([](HWND d) {
             EXPECT_EQ(IsDlgButtonChecked(d, 1025), 0u);
             EXPECT_EQ(IsDlgButtonChecked(d, 1026), 1u);
             EXPECT_EQ(IsDlgButtonChecked(d, 1011), 0u);
             EXPECT_EQ(IsDlgButtonChecked(d, 1012), 1u);
         }),
         Key(VK_RETURN)});
    bool present;
    SaverOptions o = StoredOptions(&present);
    EXPECT_EQ(o.use640x480, 1);
    EXPECT_EQ(o.useHardware, 0);
    EXPECT_EQ(o.staticViewSwitch, 0);
}

TEST_F(ConfigDialog, CancelEscapeAndTheCloseBoxLeaveTheHiveUntouched) {
    // 77 is neither the default 50 nor the 9 typed below, so both a save and a reset to defaults
    // would be noticed.
    Store(SaverOptions{0, 1, 1.0f, 77, 1});
    // In the last closer the four tabs go from the edit field to 1025, 1026, OK and Cancel, and
    // the space bar presses it.
    std::vector<std::function<void(HWND)>> closers[] = {
        {Click(IDCANCEL)},
        {Key(VK_ESCAPE)},
        {[](HWND d) { SendMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }},
        {Key(VK_TAB), Key(VK_TAB), Key(VK_TAB), Key(VK_TAB), Key(VK_SPACE, ' ')},  // edit -> ... -> Cancel
    };
    for (auto& closer : closers) {
        // Every setting is changed first, so that closing has something to discard.
        std::vector<std::function<void(HWND)>> steps = {Click(1012), Click(1014), Click(1026),
                                                        Click(IDC_NUMBER_OF_BALLS), Type("9")};
        steps.insert(steps.end(), closer.begin(), closer.end());
        EXPECT_EQ(Run(steps), IDCANCEL);
        bool present;
        SaverOptions o = StoredOptions(&present);
        EXPECT_EQ(o.numberOfBalls, 77);
        EXPECT_EQ(o.use640x480, 0);
        EXPECT_EQ(o.useHardware, 1);
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
}

TEST_F(ConfigDialog, AFailedSaveStillClosesWithOkAndSaysOnceWhy) {
    Store(SaverOptions{0, 1, 1.0f, 77, 1});
    // A folder where the hive's lock file belongs: every change fails at once.
    const std::string hive = registry_testing::HivePath();
    std::filesystem::remove(hive + ".lock");
    ASSERT_TRUE(std::filesystem::create_directory(hive + ".lock"));
    testing::internal::CaptureStderr();
    INT_PTR result = Run({Click(IDC_NUMBER_OF_BALLS), Type("9"), Key(VK_RETURN)});
    std::string said = testing::internal::GetCapturedStderr();
    std::filesystem::remove(hive + ".lock");
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(hive + ": the change is not saved: cannot lock "), std::string::npos) << said;
    EXPECT_NE(said.find("it is a folder"), std::string::npos) << said;
    bool present;
    EXPECT_EQ(StoredOptions(&present).numberOfBalls, 77);
}

TEST(ConfigDialogOffscreen, UndrivenOffscreenDialogFailsAtOnce) {
    setenv("PLONKADE_DISPLAY", "offscreen", 1);
    TestResetPlatform();
    user::SetDialogsDriven(false);
    testing::internal::CaptureStderr();
    // With no driver and no visible screen nobody could answer the dialog, so the call has to fail
    // at once and not wait in its loop.
    EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_CONFIGURE), nullptr, ConfigDialogProc, 0),
              -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no display to show the dialog on"), std::string::npos);
    // Driving is switched on again so that the next two calls fail because of their arguments and
    // not because of the display.
    user::SetDialogsDriven(true);
    EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_CONFIGURE), (HWND)(uintptr_t)0x7777,
                              ConfigDialogProc, 0),
              0);  // an owner that is no window
    EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(4242), nullptr, ConfigDialogProc, 0), -1);
    user::SetDialogsDriven(false);
}

TEST(ReadDecimalText, SkipsBlanksTakesASignAndStopsAtTheFirstOtherCharacter) {
    struct Case {
        const char* text;
        // In "- 5" the blank after the sign ends the number, which gives 0. Values beyond an int
        // stop at its limits; the lowest is written as -2147483647 - 1 because 2147483648 does not
        // fit an int.
        int value;
    } cases[] = {{"1234", 1234}, {"abc", 0}, {"-3", -3}, {" 42x", 42}, {"", 0}, {"\t+8", 8}, {"- 5", 0},
                 {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
    for (const Case& c : cases) EXPECT_EQ(ReadDecimal(c.text), c.value) << c.text;
}

}  // namespace

