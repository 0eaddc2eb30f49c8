// The compiled resources as the program sees them: the string table, the
// icon's images, the version record and the manifest, and dialog 2003's template, its pixel layout from dialog
// units, its tab order and its radio groups.
#include <gtest/gtest.h>
#include <windows.h>

#include <string.h>

#include <string>
#include <vector>

#include "resource.h"
#include "user/dialog_layout.h"
#include "user/resources.h"
#include "version.h"

namespace {

// The lookup does not compare instance handles: the program is the only
// module with resources.
const HINSTANCE kProgram = reinterpret_cast<HINSTANCE>(0x400000);

// The count returned leaves out the terminator: 21 for the whole name, and 8 when a nine-byte
// buffer cuts it.
TEST(Resources, StringOneIsTheSaversName) {
    char buffer[64];
    EXPECT_EQ(LoadStringA(kProgram, 1, buffer, sizeof buffer), 21);
    EXPECT_STREQ(buffer, "Plonkade Screen Saver");
    // A short buffer gets what fits and the terminator.
    char small[9];
    EXPECT_EQ(LoadStringA(kProgram, 1, small, sizeof small), 8);
    EXPECT_STREQ(small, "Plonkade");
    // A missing string gives 0 and an empty buffer.
    EXPECT_EQ(LoadStringA(kProgram, 999, buffer, sizeof buffer), 0);
    // The buffer still held the saver's name from the first call, so this also shows that a failed
    // lookup clears it.
    EXPECT_STREQ(buffer, "");
}

TEST(Resources, IconHundredHasThreeSizesWithTransparentCorners) {
    HICON icon = LoadIconA(kProgram, MAKEINTRESOURCEA(100));
    ASSERT_NE(icon, nullptr);
    // A handle leads back to its resource record, which is where the separate images can be
    // reached.
    const user::ResourceIcon* record = user::IconFromHandle(icon);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->imageCount, 3);
    // A size that is present must be matched exactly; the fallback for other sizes is checked
    // after the loop.
    for (int size : {16, 32, 48}) {
        const user::ResourceIconImage* image = user::PickIconImage(record, size);
        ASSERT_EQ(image->width, size);
        ASSERT_EQ(image->height, size);
        // The top byte of a pixel is its alpha. The corner need not be fully clear, only below 32
        // of 255.
        EXPECT_LT(image->argb[0] >> 24, 32u) << size;  // rounded corner
        // Row size / 2, column size / 2: for size 16 that is index 8 * 16 + 8 = 136.
        EXPECT_EQ(image->argb[(size / 2) * size + size / 2] >> 24, 255u) << size;  // opaque middle
    }
    EXPECT_EQ(user::PickIconImage(record, 24)->width, 32);  // the next larger
    EXPECT_EQ(user::PickIconImage(record, 64)->width, 48);  // else the largest
    EXPECT_EQ(LoadIconA(kProgram, MAKEINTRESOURCEA(101)), nullptr);
    // The string "#100" names the same resource as the integer 100 and has to give the same
    // handle.
    EXPECT_EQ(LoadIconA(kProgram, "#100"), icon);
    EXPECT_NE(LoadIconA(NULL, IDI_APPLICATION), nullptr);
    int junk = 0;
    // A pointer to readable memory that is not an icon has to be turned down, not read as a
    // record.
    EXPECT_EQ(user::IconFromHandle(reinterpret_cast<HICON>(&junk)), nullptr);
}

// What a file's properties show, from the project's one version number.
TEST(Resources, VersionRecordNamesTheSaverAndTheProjectVersion) {
    const user::ResourceVersion* version = user::FindVersionResource();
    ASSERT_NE(version, nullptr);
    const uint16_t want[4] = {PLONKADE_VERSION_MAJOR, PLONKADE_VERSION_MINOR, PLONKADE_VERSION_PATCH, 0};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(version->fileVersion[k], want[k]) << k;
        EXPECT_EQ(version->productVersion[k], want[k]) << k;
    }
    EXPECT_EQ(version->fileType, (uint32_t)VFT_APP);
    EXPECT_EQ(version->fileFlags & VS_FF_DEBUG, 0u);
    EXPECT_STREQ(version->block, "040904B0");  // US English, Unicode, as the translation says
    EXPECT_EQ(version->language, 0x409);
    EXPECT_EQ(version->codePage, 1200);
    struct {
        const char* name;
        const char* value;
    } expected[] = {
        {"FileDescription", "Plonkade Screen Saver"}, {"ProductName", "Plonkade Screen Saver"},
        {"OriginalFilename", "plonkade.scr"},         {"FileVersion", PLONKADE_VERSION_TEXT},
        {"ProductVersion", PLONKADE_VERSION_TEXT},    {"CompanyName", "Plonkade"},
    };
    for (const auto& e : expected) {
        const char* got = nullptr;
        for (int i = 0; i < version->stringCount; ++i)
            if (strcmp(version->strings[i].name, e.name) == 0) got = version->strings[i].value;
        EXPECT_STREQ(got, e.value) << e.name;
    }
}

TEST(Resources, ManifestAsksForDpiAwarenessThemesAndNamesWindows7To11) {
    const char* manifest = user::FindManifestResource();
    ASSERT_NE(manifest, nullptr);
    std::string text = manifest;
    for (const char* part : {"<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm<",
                             ">PerMonitorV2, PerMonitor</dpiAwareness>",
                             "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                             "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                             "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
                             "level=\"asInvoker\""})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}

// Positions and sizes are in dialog units, not pixels. A null text means the control has none.
struct ExpectedItem {
    const char* className;
    uint32_t style;
    int id;
    const char* text;
    int x, y, cx, cy;
};

// Every control is a visible child with the statement's default styles.
const uint32_t kChild = WS_CHILD | WS_VISIBLE;
// The order matters: it is the tab order, and the cases below refer to controls by their index
// here. WS_GROUP at 2, 5 and 9 opens a group that runs to the item before the next one, so the
// groups are 0-1, 2-4, 5-8 and 9-13.
const ExpectedItem kDialog2003[] = {
    {"BUTTON", kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, "OK", 10, 181, 50, 14},
    {"BUTTON", kChild | BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, "Cancel", 85, 181, 50, 14},
    {"BUTTON", kChild | BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 1011, "Use desktop settings", 198, 15, 82, 10},
    {"BUTTON", kChild | BS_AUTORADIOBUTTON | WS_TABSTOP, 1012, "Use 640x480x16 mode", 198, 26, 89, 10},
    {"BUTTON", kChild | BS_GROUPBOX, -1, "Direct3D resolution", 194, 5, 105, 35},
    {"BUTTON", kChild | BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 1013, "Use 3D hardware (if avail)", 198, 55, 97, 10},
    {"BUTTON", kChild | BS_AUTORADIOBUTTON | WS_TABSTOP, 1014, "Use software only", 198, 65, 72, 10},
    {"BUTTON", kChild | BS_GROUPBOX, -1, "Render device", 194, 45, 105, 35},
    {"STATIC", kChild | SS_ICON, -1, nullptr, 5, 10, 20, 20},
    {"STATIC", kChild | SS_LEFT | WS_GROUP, -1, "Number of balls", 44, 20, 57, 9},
    {"EDIT", kChild | ES_LEFT | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 1024, nullptr, 101, 17, 44, 12},
    {"BUTTON", kChild | BS_GROUPBOX, -1, "View", 20, 71, 157, 40},
    {"BUTTON", kChild | BS_AUTORADIOBUTTON | WS_TABSTOP, 1025, "Static View", 28, 82, 118, 11},
    {"BUTTON", kChild | BS_AUTORADIOBUTTON | WS_TABSTOP, 1026, "Panning view", 28, 92, 92, 14},
};

TEST(Dialog2003, TemplateMatchesTheDesign) {
    const user::ResourceDialog* d = user::FindDialogResource(MAKEINTRESOURCEA(IDD_CONFIGURE));
    ASSERT_NE(d, nullptr);
    // WS_POPUP, WS_CAPTION, WS_SYSMENU, DS_MODALFRAME and DS_SETFONT together.
    EXPECT_EQ(d->style, 0x80C800C0u);
    EXPECT_STREQ(d->caption, "Direct3D Screen Saver Configuration");
    EXPECT_EQ(d->className, nullptr);
    EXPECT_EQ(d->pointSize, 8);
    EXPECT_STREQ(d->faceName, "MS Sans Serif");
    EXPECT_EQ(d->x, 0);
    EXPECT_EQ(d->y, 0);
    EXPECT_EQ(d->cx, 306);
    EXPECT_EQ(d->cy, 202);
    // Stops the case on a wrong count, so the loop cannot read past either table.
    ASSERT_EQ(d->itemCount, 14);
    for (int i = 0; i < 14; ++i) {
        const user::ResourceDialogItem& item = d->items[i];
        const ExpectedItem& want = kDialog2003[i];
        SCOPED_TRACE(i + 1);
        EXPECT_STREQ(item.className, want.className);
        EXPECT_EQ(item.style, want.style);
        EXPECT_EQ(item.id, want.id);
        if (want.text) EXPECT_STREQ(item.text, want.text);
        else EXPECT_TRUE(item.text == nullptr || item.text[0] == 0);
        EXPECT_EQ(item.x, want.x);
        EXPECT_EQ(item.y, want.y);
        EXPECT_EQ(item.cx, want.cx);
        EXPECT_EQ(item.cy, want.cy);
    }
    // Item 8 is the icon: it names a resource by number where other items have text.
    EXPECT_EQ(d->items[8].textResource, IDI_SAVER);
}

std::vector<user::NavItem> NavItems(const user::ResourceDialog* d) {
    std::vector<user::NavItem> items;
    for (int i = 0; i < d->itemCount; ++i) {
        const user::ResourceDialogItem& item = d->items[i];
        bool isStatic = strcmp(item.className, "STATIC") == 0;
        // A group box has the class BUTTON like the controls that take the focus, so only the type
        // bits of its style tell it apart.
        bool isGroupBox = strcmp(item.className, "BUTTON") == 0 && (item.style & BS_TYPEMASK) == BS_GROUPBOX;
        // The second field says whether the item can take the focus; tab stop and group flags are
        // read from the style.
        items.push_back({item.style, !isStatic && !isGroupBox});
    }
    return items;
}

TEST(Dialog2003, TabOrderVisitsEveryTabStopAndSkipsGroupBoxesIconAndLabel) {
    const user::ResourceDialog* d = user::FindDialogResource(MAKEINTRESOURCEA(IDD_CONFIGURE));
    std::vector<user::NavItem> items = NavItems(d);
    int n = (int)items.size();
    int first = user::FirstTabStop(items.data(), n);
    ASSERT_EQ(first, 0);  // OK: WM_INITDIALOG's wParam
    std::vector<int> forward;
    // There are nine tab stops, so the tenth entry shows the wrap back to OK.
    for (int i = first, k = 0; k < 10; ++k, i = user::NextTabStop(items.data(), n, i, false))
        forward.push_back(d->items[i].id);
    EXPECT_EQ(forward, (std::vector<int>{1, 2, 1011, 1012, 1013, 1014, 1024, 1025, 1026, 1}));
    std::vector<int> backward;
    // Going back from OK wraps at once to 1026, the last tab stop.
    for (int i = first, k = 0; k < 4; ++k, i = user::NextTabStop(items.data(), n, i, true))
        backward.push_back(d->items[i].id);
    EXPECT_EQ(backward, (std::vector<int>{1, 1026, 1025, 1024}));
}

TEST(Dialog2003, RadioButtonsFormThreeExclusivePairs) {
    const user::ResourceDialog* d = user::FindDialogResource(MAKEINTRESOURCEA(IDD_CONFIGURE));
    std::vector<user::NavItem> items = NavItems(d);
    int n = (int)items.size();
    // Lists the radio buttons that exclude one another with the item at index. Both members of a
    // pair must give the same list.
    auto radiosInGroupOf = [&](int index) {
        int first, last;
        user::GroupBounds(items.data(), n, index, &first, &last);
        std::vector<int> ids;
        // Both bounds are inclusive. The class is compared as well, because the low style bits
        // mean something else for other classes.
        for (int i = first; i <= last; ++i)
            if ((d->items[i].style & BS_TYPEMASK) == BS_AUTORADIOBUTTON && !strcmp(d->items[i].className, "BUTTON"))
                ids.push_back(d->items[i].id);
        return ids;
    };
    EXPECT_EQ(radiosInGroupOf(2), (std::vector<int>{1011, 1012}));
    EXPECT_EQ(radiosInGroupOf(3), (std::vector<int>{1011, 1012}));
    EXPECT_EQ(radiosInGroupOf(6), (std::vector<int>{1013, 1014}));
    // 1025 and 1026 have no WS_GROUP of their own; their group starts at the label, item 9, and
    // also holds the edit field.
    EXPECT_EQ(radiosInGroupOf(12), (std::vector<int>{1025, 1026}));
    EXPECT_EQ(radiosInGroupOf(13), (std::vector<int>{1025, 1026}));
    EXPECT_EQ(radiosInGroupOf(0), (std::vector<int>{}));  // OK and Cancel

    // Arrows wrap inside a group and skip what cannot take the focus.
    EXPECT_EQ(user::NextInGroup(items.data(), n, 3, false), 2);   // 1012 -> 1011 (group box skipped)
    EXPECT_EQ(user::NextInGroup(items.data(), n, 2, true), 3);    // 1011 <- wraps to 1012
    EXPECT_EQ(user::NextInGroup(items.data(), n, 12, false), 13); // 1025 -> 1026
    EXPECT_EQ(user::NextInGroup(items.data(), n, 13, false), 10); // 1026 -> edit (label, group box skipped)
    EXPECT_EQ(user::NextInGroup(items.data(), n, 0, false), 1);   // OK -> Cancel
}

TEST(Dialog2003, PixelRectanglesFollowTheBaseUnits) {
    const user::ResourceDialog* d = user::FindDialogResource(MAKEINTRESOURCEA(IDD_CONFIGURE));
    // The reference font's units: 6 x 13.
    user::DialogUnits reference = {6, 13};
    // A horizontal unit is a quarter of the base width, a vertical one an eighth of the base
    // height: 306 * 6 / 4 = 459 and 202 * 13 / 8 = 328.25, which gives 328.
    RECT client = user::DialogUnitsToPixels(reference, 0, 0, d->cx, d->cy);
    EXPECT_EQ(client.right, 459);
    EXPECT_EQ(client.bottom, 328);
    const user::ResourceDialogItem& ok = d->items[0];
    RECT r = user::DialogUnitsToPixels(reference, ok.x, ok.y, ok.cx, ok.cy);
    EXPECT_EQ(r.left, 15);
    // 181 * 13 / 8 = 294.125 gives 294, and the height 14 * 13 / 8 = 22.75 gives 23.
    EXPECT_EQ(r.top, 294);
    EXPECT_EQ(r.right - r.left, 75);
    EXPECT_EQ(r.bottom - r.top, 23);
    const user::ResourceDialogItem& edit = d->items[10];
    r = user::DialogUnitsToPixels(reference, edit.x, edit.y, edit.cx, edit.cy);
    EXPECT_EQ(r.right - r.left, 66);
    // The height is rounded by itself: 12 * 13 / 8 = 19.5 gives 20. Rounding the two edges, 27.625
    // to 28 and 47.125 to 47, would give 19.
    EXPECT_EQ(r.bottom - r.top, 20);
    // An 8-point sans font 12 pixels high: 459 x 303, rounding to nearest.
    client = user::DialogUnitsToPixels({6, 12}, 0, 0, d->cx, d->cy);
    EXPECT_EQ(client.right, 459);
    EXPECT_EQ(client.bottom, 303);
    r = user::DialogUnitsToPixels({7, 13}, 5, 10, 20, 20);  // 8.75 -> 9, 16.25 -> 16, 35, 32.5 -> 33
    EXPECT_EQ(r.left, 9);
    EXPECT_EQ(r.top, 16);
    EXPECT_EQ(r.right - r.left, 35);
    EXPECT_EQ(r.bottom - r.top, 33);
}

}  // namespace
