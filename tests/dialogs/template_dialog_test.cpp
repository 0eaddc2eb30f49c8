// Dialogs from in-memory templates (DLGTEMPLATE, DLGTEMPLATEEX, and the
// platform's own tables), and the edit field's keyboard and mouse editing,
// driven on the offscreen display through the input hooks.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/platform_testing.h"
#include "user/dialog.h"

namespace {

// One password dialog is described three ways: as classic and extended template bytes from
// TemplateWriter, and as the constant tables in kTables. Run opens the chosen form and leaves its
// steps in g_steps, from which OwnerProc takes one at each idle message, with g_next as the
// position. When the dialog closes by OK or Cancel, PasswordProc copies both fields to g_password
// and g_plain, because the controls are gone once Run returns. The cases compare those copies and
// whatever their steps noted down.
constexpr int kPassword = 100, kPlain = 101;

// Lays a template out as a resource compiler does.
class TemplateWriter {
public:
    explicit TemplateWriter(bool extended) : extended_(extended) {}
    // The bytes are copied as they lie in memory, so the result has the format's little-endian
    // order only on a little-endian machine.
    void Word(uint16_t v) { Bytes(&v, 2); }
    void Dword(uint32_t v) { Bytes(&v, 4); }
    void Text(const char* s) {
        // Template text is 16 bits per character. The cast keeps characters above 127 from being
        // sign-extended into the high byte.
        for (; *s; ++s) Word((unsigned char)*s);
        Word(0);
    }
    void Ordinal(uint16_t v) {
        // 0xFFFF in place of the first character says that a number follows and not a string.
        Word(0xFFFF);
        Word(v);
    }
    void Header(DWORD style, int count, short cx, short cy, const char* caption) {
        if (extended_) {
            // Version 1 and the mark 0xFFFF tell a reader that this is the extended form; a
            // classic template starts with its style here.
            Word(1);
            Word(0xFFFF);
            Dword(0);  // help id
            Dword(0);  // extended style
            Dword(style);
        } else {
            Dword(style);
            Dword(0);
        }
        Word((uint16_t)count);
        // The position stays 0, 0, since DS_CENTER in the style places the dialog.
        for (short v : {short(0), short(0), cx, cy}) Word((uint16_t)v);
        Word(0);  // no menu
        Word(0);  // the dialog class
        Text(caption);
        // Font size and name may be written only because kDialogStyle has DS_SETFONT. Without that
        // style a reader would take them for the start of the first item.
        Word(8);
        if (extended_) {
            Word(400);
            Word(0);  // italic, character set
        }
        Text("MS Sans Serif");
    }
    // cls: an atom (0x80..) or, when name is given, a class name.
    void Item(DWORD style, short x, short y, short cx, short cy, int id, uint16_t atom, const char* className,
              const char* text, int creationBytes = 0) {
        while (bytes_.size() % 4) bytes_.push_back(0);
        if (extended_) {
            // The extended form puts the help id and extended style before the style; the classic
            // form has the style first and no help id.
            Dword(0);
            Dword(0);
            Dword(style | WS_CHILD | WS_VISIBLE);
        } else {
            Dword(style | WS_CHILD | WS_VISIBLE);
            Dword(0);
        }
        for (short v : {x, y, cx, cy}) Word((uint16_t)v);
        // The id is 32 bits wide in the extended form and 16 in the classic one.
        if (extended_) Dword((uint32_t)id);
        else Word((uint16_t)id);
        if (className) Text(className);
        else Ordinal(atom);
        Text(text);
        if (creationBytes == 0) {
            Word(0);
        } else {
            // Classic templates count the size word itself; extended ones do not.
            Word((uint16_t)(extended_ ? creationBytes : creationBytes + 2));
            // Filler that a reader has to step over by the size word; its value does not matter.
            for (int i = 0; i < creationBytes; ++i) bytes_.push_back(0xAB);
        }
    }
    const DLGTEMPLATE* Get() {
        // A copy one byte into a buffer: the reader must not need alignment.
        shifted_.assign(1, 0);
        shifted_.insert(shifted_.end(), bytes_.begin(), bytes_.end());
        // The pointer leads into shifted_, so it is good until the next Get or the end of the
        // writer.
        return reinterpret_cast<const DLGTEMPLATE*>(shifted_.data() + 1);
    }

private:
    void Bytes(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
    }
    bool extended_;
    std::vector<uint8_t> bytes_, shifted_;
};

const DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
const DWORD kEditStyle = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;

void WritePasswordTemplate(TemplateWriter& w, uint16_t badAtom = 0) {
    // The count has to equal the number of Item calls below.
    w.Header(kDialogStyle, 5, 180, 62, "Change Password");
    // 0x82, 0x80 and 0x81 are the predefined class atoms for static, button and edit controls. The
    // order of the items is also the tab order.
    w.Item(SS_LEFT, 7, 9, 60, 8, 0xFFFF, 0x82, nullptr, "&New password:");
    // A nonzero badAtom takes the place of the edit class, so the failure comes at the second
    // item, after a good one.
    w.Item(kEditStyle | ES_PASSWORD, 70, 7, 100, 12, kPassword, badAtom ? badAtom : 0x81, nullptr, "");
    w.Item(kEditStyle, 70, 24, 100, 12, kPlain, 0, "Edit", "");  // a class by name
    w.Item(WS_TABSTOP | BS_DEFPUSHBUTTON, 66, 42, 50, 14, IDOK, 0x80, nullptr, "OK");
    // Three creation bytes make the size word 5 in the classic form and 3 in the extended one.
    w.Item(WS_TABSTOP, 120, 42, 50, 14, IDCANCEL, 0x80, nullptr, "Cancel", 3);
}

// The same dialog in the platform's own form, as dialog.h shows it.
const user::ResourceDialogItem kItems[] = {
    {"STATIC", WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 7, 9, 60, 8, -1, "&New password:", -1},
    {"EDIT", WS_CHILD | WS_VISIBLE | kEditStyle | ES_PASSWORD, 0, 70, 7, 100, 12, kPassword, "", -1},
    {"EDIT", WS_CHILD | WS_VISIBLE | kEditStyle, 0, 70, 24, 100, 12, kPlain, "", -1},
    {"BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 66, 42, 50, 14, IDOK, "OK", -1},
    {"BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 120, 42, 50, 14, IDCANCEL, "Cancel", -1},
};
const user::ResourceDialog kTables = {-1, kDialogStyle, 0, 0, 0, 180, 62, "Change Password", nullptr, 8,
                                      "MS Sans Serif", kItems, 5};

using Step = std::function<void(HWND)>;
// Points at Run's own parameter and is null between runs, when OwnerProc leaves idle messages to
// DefWindowProcA.
std::vector<Step>* g_steps = nullptr;
size_t g_next = 0;
std::string g_password, g_plain;

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_ENTERIDLE && g_steps) {
        if (g_next < g_steps->size()) (*g_steps)[g_next++]((HWND)lParam);
        else EndDialog((HWND)lParam, -2);  // the script ran out with the dialog open
        // Without a message to retrieve, the loop would wait after this one and the script would
        // stop.
        PostMessageA(hwnd, WM_NULL, 0, 0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

INT_PTR CALLBACK PasswordProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) {
        // The limit is set before any typing, so eight characters are kept and later ones are
        // dropped.
        SendDlgItemMessageA(dialog, kPassword, EM_LIMITTEXT, 8, 0);
        // TRUE leaves the first focus to the dialog manager, which gives it to the first tab stop,
        // the password field.
        return TRUE;
    }
    if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        char text[32];
        // The fields are read on Cancel too, so a case may close with Escape and still see what
        // was typed. This has to come before EndDialog.
        GetDlgItemTextA(dialog, kPassword, text, sizeof text);
        g_password = text;
        GetDlgItemTextA(dialog, kPlain, text, sizeof text);
        g_plain = text;
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

Step Type(const char* text) {
    return [text](HWND) {
        for (const char* p = text; *p; ++p) TestKeyPress(*p >= 'a' && *p <= 'z' ? *p - 32 : *p, (unsigned char)*p);
    };
}
Step Key(int vk) {
    return [=](HWND) { TestKeyPress(vk); };
}
// Shift is held across steps: the window layer's key state is the input's
// latest, so a key must be handled before Shift comes up again.
Step Shift(bool down) {
    return [=](HWND) { down ? TestKeyDown(VK_SHIFT) : TestKeyUp(VK_SHIFT); };
}

// The pixels of a control's rectangle on the screen.
std::vector<uint32_t> ControlPixels(HWND dialog, int id) {
    RECT r;
    GetWindowRect(GetDlgItem(dialog, id), &r);
    int w, h;
    std::vector<uint32_t> screen, out;
    // An unreadable screen gives an empty result. Two empty results would compare equal, so
    // callers have to check for that.
    if (!TestReadScreen(&w, &h, &screen)) return out;
    // The rectangle is in screen coordinates, so it indexes the screen's rows directly, w pixels
    // to a row.
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) out.push_back(screen[(size_t)y * w + x]);
    return out;
}

class TemplateDialog : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("PLONKADE_DISPLAY", "offscreen:800x600x32", 1);
        TestResetPlatform();
        user::SetDialogsDriven(true);
        WNDCLASSA wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = "TemplateOwner";
        ASSERT_NE(RegisterClassA(&wc), 0);
        owner = CreateWindowExA(0, "TemplateOwner", "owner", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
    }
    void TearDown() override {
        g_steps = nullptr;
        user::SetDialogsDriven(false);
        TestResetPlatform();
    }
    // form 0: DLGTEMPLATE, 1: DLGTEMPLATEEX, 2: the platform's tables.
    INT_PTR Run(int form, std::vector<Step> steps) {
        // steps was passed by value and lives until Run returns, which covers the whole modal
        // call.
        g_steps = &steps;
        g_next = 0;
        // A "?" left over afterwards shows that PasswordProc did not close the dialog.
        g_password = g_plain = "?";
        INT_PTR result;
        if (form == 2) {
            result = user::DialogBoxFromTemplate(nullptr, &kTables, owner, PasswordProc, 0);
        } else {
            // The writer owns the template's bytes, so it has to stay alive until the dialog has
            // ended.
            TemplateWriter w(form == 1);
            WritePasswordTemplate(w);
            result = DialogBoxIndirectParamA(nullptr, w.Get(), owner, PasswordProc, 0);
        }
        g_steps = nullptr;
        return result;
    }
    HWND owner = nullptr;
};

TEST_F(TemplateDialog, EveryTemplateFormRunsTheSameCentredModalDialog) {
    for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(form);
        RECT r{};
        // Both start as the opposite of what is expected, so the case also fails if the first step
        // did not run.
        bool ownerEnabled = true, focusOnPassword = false;
        char label[32] = "";
        INT_PTR result = Run(form, {[&](HWND d) {
                                        GetWindowRect(d, &r);
                                        ownerEnabled = IsWindowEnabled(owner);
                                        focusOnPassword = GetFocus() == GetDlgItem(d, kPassword);
                                        // The label's id is the word 0xFFFF in the written
                                        // templates and -1 in the tables; each form has to find it
                                        // under 0xFFFF.
                                        GetWindowTextA(GetDlgItem(d, 0xFFFF), label, sizeof label);
                                    },
                                    Type("secret12345"), Key(VK_TAB), Type("plain"), Key(VK_RETURN)});
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(g_password, "secret12");  // EM_LIMITTEXT 8
        EXPECT_EQ(g_plain, "plain");
        EXPECT_FALSE(ownerEnabled);
        EXPECT_TRUE(IsWindowEnabled(owner));
        EXPECT_TRUE(focusOnPassword);
        EXPECT_STREQ(label, "&New password:");
        // The middle of the 800 x 600 screen; one pixel is allowed for sizes that do not halve
        // evenly.
        EXPECT_NEAR((r.left + r.right) / 2, 400, 1);
        EXPECT_NEAR((r.top + r.bottom) / 2, 300, 1);
    }
}

TEST_F(TemplateDialog, PasswordFieldShowsTheSameMaskWhateverIsTyped) {
    std::vector<uint32_t> password[2], plain[2];
    // Four narrow and four wide letters: the same number of characters but different widths.
    const char* texts[2] = {"iiii", "WWWW"};
    for (int i = 0; i < 2; ++i) {
        Run(0, {Type(texts[i]), Key(VK_TAB), Type(texts[i]), Key(VK_TAB),
                [&, i](HWND d) {  // focus on OK: neither field shows a caret
                    password[i] = ControlPixels(d, kPassword);
                    plain[i] = ControlPixels(d, kPlain);
                },
                Key(VK_ESCAPE)});
        // Checks that the text did arrive, so equal pictures cannot come from an empty field.
        EXPECT_EQ(g_password, texts[i]);
    }
    ASSERT_FALSE(password[0].empty());
    EXPECT_EQ(password[0], password[1]);
    // The plain field has to differ, which shows that the comparison can see typed text at all.
    EXPECT_NE(plain[0], plain[1]);
}

TEST_F(TemplateDialog, EditFieldEditsWithKeysShiftSelectionAndMouseDrag) {
    std::vector<std::string> seen;
    auto see = [&](HWND d) {
        char text[32];
        GetDlgItemTextA(d, kPlain, text, sizeof text);
        DWORD start = 0, end = 0;
        SendDlgItemMessageA(d, kPlain, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
        // Notes the text and the selection together; equal start and end mean a bare caret at that
        // position.
        seen.push_back(std::string(text) + " " + std::to_string(start) + "-" + std::to_string(end));
    };
    // A distance below zero is measured from the field's right edge, others from the left: -2 is
    // two pixels in from the right.
    auto drag = [](int fromX, int toX) {
        return [=](HWND d) {
            RECT r;
            GetWindowRect(GetDlgItem(d, kPlain), &r);
            int y = (r.top + r.bottom) / 2;
            TestMouseMove(fromX < 0 ? r.right + fromX : r.left + fromX, y);
            TestMouseButton(1, true);
            // The move comes between press and release, which makes it a drag and not a click.
            TestMouseMove(toX < 0 ? r.right + toX : r.left + toX, y);
            TestMouseButton(1, false);
        };
    };
    // The fourth note starts from "aXdef": End and Backspace leave "aXde", Home and Delete leave
    // "Xde" with the caret at 0. For the fifth, Shift+Left from the end selects 2-3 and a plain
    // Left drops that to 2. The four tabs then pass OK, Cancel and the password field.
    Run(0, {Key(VK_TAB), Type("abcdef"), see,  // caret at the end
            Key(VK_HOME), Key(VK_RIGHT), Shift(true), Key(VK_RIGHT), Key(VK_RIGHT), Shift(false), see,  // b..c
            Type("X"), see,  // replaces the selection
            Key(VK_END), Key(VK_BACK), Key(VK_HOME), Key(VK_DELETE), see,
            Key(VK_END), Shift(true), Key(VK_LEFT), Shift(false), Key(VK_LEFT), see,  // collapses at its start
            Key(VK_TAB), Key(VK_TAB), Key(VK_TAB), Key(VK_TAB), see,  // back in: all of it selected
            drag(-2, 1), see,  // dragged leftwards over all of it
            Type("z"), see, Key(VK_ESCAPE)});
    // The leftward drag still reads 0-3, because the selection is reported with its lower end
    // first.
    EXPECT_EQ(seen, (std::vector<std::string>{"abcdef 6-6", "abcdef 1-3", "aXdef 2-2", "Xde 0-0", "Xde 2-2",
                                              "Xde 0-3", "Xde 0-3", "z 1-1"}));
}

TEST_F(TemplateDialog, ShiftTabGoesBackAndEnterPressesTheFocusedButton) {
    // Each entry is non-null only if the focus was on the expected control while the dialog was
    // open.
    HWND focus[2] = {};
    INT_PTR result = Run(0, {Key(VK_TAB), Shift(true), Key(VK_TAB), Shift(false),
                             [&](HWND d) { focus[0] = GetFocus() == GetDlgItem(d, kPassword) ? GetFocus() : nullptr; },
                             Shift(true), Key(VK_TAB), Shift(false),  // wraps to the last tab stop
                             [&](HWND d) { focus[1] = GetFocus() == GetDlgItem(d, IDCANCEL) ? GetFocus() : nullptr; },
                             Key(VK_RETURN)});
    EXPECT_NE(focus[0], nullptr);
    EXPECT_NE(focus[1], nullptr);
    EXPECT_EQ(result, IDCANCEL);  // not the default OK
}

TEST_F(TemplateDialog, TemplatesThatNameNoKnownClassFailAndLeaveNoWindow) {
    std::vector<Step> none;
    // An empty script still has a use: if a dialog did open, OwnerProc would end it with -2, and
    // the case would fail and not hang.
    g_steps = &none;
    for (bool extended : {false, true}) {
        TemplateWriter w(extended);
        // The predefined class atoms run from 0x80 to 0x85, so 0x86 names no class.
        WritePasswordTemplate(w, 0x86);
        EXPECT_EQ(DialogBoxIndirectParamA(nullptr, w.Get(), owner, PasswordProc, 0), -1);
    }
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, nullptr, owner, PasswordProc, 0), -1);
    EXPECT_EQ(user::DialogBoxFromTemplate(nullptr, nullptr, owner, PasswordProc, 0), -1);
    // "#32770" is the class of dialog windows. The label comes before the bad item, so a dialog
    // begun for it must be gone again.
    EXPECT_EQ(FindWindowA("#32770", nullptr), nullptr);
    // A failed start must not leave the owner disabled, or it could take no more input.
    EXPECT_TRUE(IsWindowEnabled(owner));
    g_steps = nullptr;
}

}  // namespace
