// The offscreen display: presenting into windows, compositing, pacing.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

#include "display/backend.h"
#include "display/offscreen/offscreen.h"
#include "display/pixel_rows.h"
#include "testing/platform_testing.h"

namespace {

class OffscreenDisplay : public ::testing::Test {
protected:
    // The variable is set before the reset, so that display::Ensure in a test starts from the
    // 64x48x16 spec. A test that wants another mode has to set it and reset again.
    void SetUp() override {
        setenv("PLONKADE_DISPLAY", "offscreen:64x48x16", 1);
        TestResetPlatform();
    }
    void TearDown() override {
        setenv("PLONKADE_DISPLAY", "offscreen", 1);
        TestResetPlatform();
    }
    // Takes screen coordinates, not window ones, and reads back the whole screen on each call, so
    // a check over many pixels is better off with one TestReadScreen. Rows lie end to end: on the
    // 64 wide screen (5, 2) is px[2 * 64 + 5] = px[133].
    uint32_t Pixel(int x, int y) {
        int w, h;
        std::vector<uint32_t> px;
        EXPECT_TRUE(TestReadScreen(&w, &h, &px));
        return px[(size_t)y * w + x];
    }
};

TEST_F(OffscreenDisplay, ReportsTheConfiguredMode) {
    ASSERT_TRUE(display::Ensure());
    display::DesktopMode m = display::GetDesktopMode();
    EXPECT_EQ(m.width, 64);
    EXPECT_EQ(m.height, 48);
    EXPECT_EQ(m.bitsPerPixel, 16);
    EXPECT_EQ(display::RefreshHz(), 0);
    EXPECT_STREQ(display::BackendName(), "offscreen");
}

TEST_F(OffscreenDisplay, BadSpecFailsCleanly) {
    // SetUp has already chosen a good mode, so the bad one needs its own reset. Ensure must then
    // refuse rather than fall back to some default size, and the calls after it must cope with
    // having no backend.
    setenv("PLONKADE_DISPLAY", "offscreen:huge", 1);
    TestResetPlatform();
    EXPECT_FALSE(display::Ensure());
    EXPECT_EQ(display::GetDesktopMode().width, 0);
    display::PresentToWindow(1, 0, 0, 1, 1, nullptr, 4);  // no backend: nothing happens
}

// Every N presents a frame capture beside the capture at close; a folder
// that refuses them is said once, not once a frame, and nothing more is tried.
TEST_F(OffscreenDisplay, FrameCapturesGoBesideTheCaptureAndAFailureIsSaidOnce) {
    const std::string dir = ::testing::TempDir() + "frame_captures_" + std::to_string(getpid());
    const std::string notAFolder = dir + "/plain-file";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    fclose(fopen(notAFolder.c_str(), "w"));
    auto exists = [](const std::string& path) { return access(path.c_str(), F_OK) == 0; };
    for (bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "writable" : "under a plain file");
        const std::string base = (writable ? dir : notAFolder) + "/shot";
        setenv("PLONKADE_CAPTURE", (base + ".png").c_str(), 1);
        setenv("PLONKADE_CAPTURE_EVERY", "2", 1);
        TestResetPlatform();
        ASSERT_TRUE(display::Ensure());
        const display::Backend* b = display::Active();
        display::WindowDesc top;
        top.width = 64, top.height = 48, top.hasBackground = true;
        display::WindowId w = b->createWindow(top);
        b->mapWindow(w, true);
        std::vector<uint32_t> frame(64 * 48, 0x00FF8000);
        testing::internal::CaptureStderr();
        for (int i = 0; i < 7; ++i) display::PresentToWindow(w, 0, 0, 64, 48, frame.data(), 64 * 4);
        TestResetPlatform();  // closes the display: the capture at close
        std::string said = testing::internal::GetCapturedStderr();
        if (writable) {
            EXPECT_EQ(said, "");
            for (const char* suffix : {"-000001.png", "-000002.png", "-000003.png", ".png"}) {
                EXPECT_TRUE(exists(base + suffix)) << suffix;
                remove((base + suffix).c_str());
            }
            EXPECT_FALSE(exists(base + "-000004.png"));
        } else {
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            EXPECT_NE(said.find("plonkade: cannot write the capture " + base + "-000001.png: a folder on its path is not a folder; "),
                      std::string::npos)
                << said;
        }
    }
    unsetenv("PLONKADE_CAPTURE");
    unsetenv("PLONKADE_CAPTURE_EVERY");
    remove(notAFolder.c_str());
    rmdir(dir.c_str());
}

// A capture goes only into a regular file (made if need be); anything else
// named there is refused in one line at the run's end, never waited on.
TEST_F(OffscreenDisplay, ACaptureIsWrittenOnlyToARegularFile) {
    alarm(60);  // a FIFO opened for writing blocks until a reader comes
    const std::string dir = ::testing::TempDir() + "capture_files_" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string fifo = dir + "/fifo.png", folder = dir + "/folder.png", old = dir + "/old.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    FILE* f = fopen(old.c_str(), "w");
    ASSERT_TRUE(f);
    fputs(std::string(100000, 'x').c_str(), f);  // longer than the capture: it must be cut
    fclose(f);
    struct Case {
        std::string path;
        const char* says;  // null: written
    } cases[] = {
        {fifo, "it is a FIFO, not a regular file"},
        {folder, "it is a folder, not a file"},
        {"/dev/null", "it is a device, not a regular file"},
        {dir + "/no\nsuch/shot.png", "No such file or directory"},
        {old, nullptr},
        {dir + "/new.png", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        setenv("PLONKADE_CAPTURE", c.path.c_str(), 1);
        TestResetPlatform();
        ASSERT_TRUE(display::Ensure());
        testing::internal::CaptureStderr();
        TestResetPlatform();  // closes the display: the capture at close
        std::string said = testing::internal::GetCapturedStderr();
        if (!c.says) {
            EXPECT_EQ(said, "");
            struct stat st;
            ASSERT_EQ(stat(c.path.c_str(), &st), 0);
            EXPECT_LT(st.st_size, 100000);
            FILE* png = fopen(c.path.c_str(), "rb");
            ASSERT_TRUE(png);
            char signature[8] = {};
            EXPECT_EQ(fread(signature, 1, 8, png), 8u);
            fclose(png);
            EXPECT_EQ(memcmp(signature, "\x89PNG\r\n\x1a\n", 8), 0);
            continue;
        }
        std::string shown = c.path;
        if (size_t nl = shown.find('\n'); nl != std::string::npos) shown.replace(nl, 1, "\\n");
        EXPECT_EQ(said, "plonkade: cannot write the capture " + shown + ": " + c.says + "\n");
    }
    alarm(0);
    struct stat st;
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    unsetenv("PLONKADE_CAPTURE");
    for (const std::string& name : {fifo, old, dir + "/new.png"}) remove(name.c_str());
    rmdir(folder.c_str());
    rmdir(dir.c_str());
}

// Every number is read whole: nothing wraps or saturates into a size that
// opens, and a refusal is one line.
TEST_F(OffscreenDisplay, ScreenSizesAreReadWholeOrRefusedInOneLine) {
    struct Case {
        const char* setting;
        int width, height, bpp;  // 0: refused
        const char* says;
    } cases[] = {
        {"offscreen", 1280, 720, 32, nullptr},
        {"offscreen:800x600", 800, 600, 32, nullptr},
        {"offscreen:0800x0600x8", 800, 600, 8, nullptr},
        {"offscreen:16384x1x16", 16384, 1, 16, nullptr},
        {"offscreen:800x600x24", 0, 0, 0, "24-bit"},
        {"offscreen:4294967936x4294967776x4294967312", 0, 0, 0, "not a screen size"},
        {"offscreen:18446744073709551616x480", 0, 0, 0, "not a screen size"},
        {"offscreen:16385x480", 0, 0, 0, "not a screen size"},
        {"offscreen:0x480", 0, 0, 0, "not a screen size"},
        {"offscreen:+640x480", 0, 0, 0, "not a screen size"},
        {"offscreen:640x-480", 0, 0, 0, "not a screen size"},
        {"offscreen:640 x480", 0, 0, 0, "not a screen size"},
        {"offscreen:640x480x", 0, 0, 0, "not a screen size"},
        {"offscreen:640x480x32x1", 0, 0, 0, "not a screen size"},
        {"offscreen:640", 0, 0, 0, "not a screen size"},
        {"offscreen:640x480x4294967328", 0, 0, 0, "not a screen size"},
        {"offscreen:", 0, 0, 0, "'offscreen:' is not a screen size"},
        {"offscreen:64\nx48", 0, 0, 0, "'offscreen:64\\nx48' is not a screen size"},
        {"x11:0", 0, 0, 0, "'x11:0': x11 takes nothing after it"},
        {"bogus\x1b[2J", 0, 0, 0, "no display backend: 'bogus\\x1b[2J'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        setenv("PLONKADE_DISPLAY", c.setting, 1);
        testing::internal::CaptureStderr();
        TestResetPlatform();
        bool opened = display::Ensure();
        std::string said = testing::internal::GetCapturedStderr();
        ASSERT_EQ(opened, c.width != 0) << said;
        if (opened) {
            display::DesktopMode m = display::GetDesktopMode();
            EXPECT_EQ(m.width, c.width);
            EXPECT_EQ(m.height, c.height);
            EXPECT_EQ(m.bitsPerPixel, c.bpp);
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.find(c.says), std::string::npos) << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        }
    }
}

TEST_F(OffscreenDisplay, RefreshAndCaptureCountsAreReadWhole) {
    struct Case {
        const char* name;
        const char* value;
        bool accepted;
    } cases[] = {
        {"PLONKADE_REFRESH", "60", true},
        {"PLONKADE_REFRESH", "0", true},
        {"PLONKADE_REFRESH", "1001", false},
        {"PLONKADE_REFRESH", "4294967356", false},  // 60 once wrapped at 32 bits
        {"PLONKADE_REFRESH", "60Hz", false},
        {"PLONKADE_REFRESH", "-1", false},
        {"PLONKADE_CAPTURE_EVERY", "5", true},
        {"PLONKADE_CAPTURE_EVERY", "0", false},
        {"PLONKADE_CAPTURE_EVERY", "2147483648", false},
        {"PLONKADE_CAPTURE_EVERY", "99999999999999999999", false},
        {"PLONKADE_CAPTURE_EVERY", " 5", false},
        {"PLONKADE_REFRESH", "6\n0", false},
        {"PLONKADE_CAPTURE_EVERY", "5\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        setenv(c.name, c.value, 1);
        const std::string capture = ::testing::TempDir() + "counts_" + std::to_string(getpid()) + ".png";
        setenv("PLONKADE_CAPTURE", capture.c_str(), 1);
        testing::internal::CaptureStderr();
        TestResetPlatform();
        ASSERT_TRUE(display::Ensure());
        std::string said = testing::internal::GetCapturedStderr();
        unsetenv(c.name);
        unsetenv("PLONKADE_CAPTURE");
        if (c.accepted) {
            EXPECT_EQ(said, "");
            if (!strcmp(c.name, "PLONKADE_REFRESH")) {
                EXPECT_EQ(display::RefreshHz(), atoi(c.value));
            }
        } else {
            EXPECT_NE(said.find(c.name), std::string::npos) << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\r'), 0) << said;
            if (!strcmp(c.name, "PLONKADE_REFRESH")) {
                EXPECT_EQ(display::RefreshHz(), 0) << "the backend's own rate";
            }
        }
        TestResetPlatform();  // the capture at close, removed
        remove(capture.c_str());
    }
}

TEST(DisplayChoice, WithNoXDisplayAndNoChoiceThereIsNoDisplayAndOneLineSaysHowToRunHeadless) {
    std::string x = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    unsetenv("PLONKADE_DISPLAY");
    testing::internal::CaptureStderr();
    TestResetPlatform();
    EXPECT_FALSE(display::Ensure());
    EXPECT_FALSE(display::Ensure()) << "asked again: still none, and said once";
    std::string said = testing::internal::GetCapturedStderr();
    if (!x.empty()) setenv("DISPLAY", x.c_str(), 1);
    setenv("PLONKADE_DISPLAY", "offscreen", 1);
    TestResetPlatform();
    EXPECT_NE(said.find("PLONKADE_DISPLAY=offscreen"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

TEST_F(OffscreenDisplay, PresentIsClippedToTheWindowAndItsParent) {
    ASSERT_TRUE(display::Ensure());
    const display::Backend* b = display::Active();
    display::WindowDesc top;
    top.x = 10, top.y = 10, top.width = 20, top.height = 20, top.hasBackground = true, top.background = 0;
    display::WindowId parent = b->createWindow(top);
    display::WindowDesc child;
    // A child's position is relative to its parent: 10 + 15 = 25, so it would cover 25..34 on the
    // screen. The parent ends at 29, which leaves 25..29 visible, and the pixels read below lie on
    // either side of that edge.
    child.parent = parent, child.x = 15, child.y = 15, child.width = 10, child.height = 10;
    display::WindowId kid = b->createWindow(child);
    b->mapWindow(parent, true);
    b->mapWindow(kid, true);
    EXPECT_EQ(Pixel(12, 12), 0u);           // black background of the parent
    EXPECT_EQ(Pixel(27, 27), 0u);           // child has nothing yet: transparent
    EXPECT_EQ(Pixel(5, 5), 0x00008080u);    // desktop
    std::vector<uint32_t> red(10 * 10, 0x00FF0000);
    display::PresentToWindow(kid, 0, 0, 10, 10, red.data(), 40);
    EXPECT_EQ(Pixel(25, 25), 0x00FF0000u);
    EXPECT_EQ(Pixel(29, 29), 0x00FF0000u);  // inside the parent
    EXPECT_EQ(Pixel(31, 31), 0x00008080u);  // outside the parent: clipped away
    EXPECT_EQ(b->windowAt(26, 26), kid);
    EXPECT_EQ(b->windowAt(12, 12), parent);
    b->destroyWindow(parent);
    EXPECT_EQ(Pixel(25, 25), 0x00008080u);
    EXPECT_FALSE(b->windowExists(kid));
}

TEST_F(OffscreenDisplay, DestroyingAForeignHostReportsOurWindowsInside) {
    ASSERT_TRUE(display::Ensure());
    const display::Backend* b = display::Active();
    // The host is not made with createWindow and does not go away through destroyWindow. The child
    // inside it goes too, and the Destroyed event is how its owner learns of that.
    display::WindowId host = offscreen::CreateForeignWindow(0, 0, 30, 30, 0x00C0C0C0);
    display::WindowDesc child;
    child.parent = host, child.width = 30, child.height = 30;
    display::WindowId kid = b->createWindow(child);
    ASSERT_NE(kid, 0u);
    offscreen::DestroyForeignWindow(host);
    display::Event e;
    ASSERT_TRUE(display::NextEvent(&e));
    EXPECT_EQ(e.type, display::EventType::Destroyed);
    EXPECT_EQ(e.window, kid);
    // Exactly one event is queued: the host is not one of our windows, so its own end is not
    // reported.
    EXPECT_FALSE(display::NextEvent(&e));
}

// A top-level window with nothing above it is presented straight into the
// screen; whatever later needs its own pixels (a window over it going
// away, hiding and showing, moving, another window presented the same way)
// must still find what it showed.
// Each case runs twice: the first frame copied in, and scanned out in place
// from the caller's buffer.
TEST_F(OffscreenDisplay, WhatAnUnobscuredWindowShowedSurvivesWhatComesAfter) {
    constexpr int kW = 32, kH = 24;
    // The shift binds tighter than the or, so x fills the low byte and y the next: (5, 7) gives
    // 0x0705. Both stay below 256, so no two pixels of a frame are alike and a misplaced row shows
    // up. A salt above those bits, such as 0x00550000, marks a second frame.
    auto pattern = [](int x, int y, uint32_t salt) { return (uint32_t)(x | y << 8) ^ salt; };
    std::vector<uint32_t> first(kW * kH);  // the first frame's buffer
    // The outputs x, y and salt tell the shared check at the end where the window's corner is and
    // which frame it should show. A case that leaves them alone expects the first frame at (8, 8).
    struct Case {
        const char* name;
        // Does something to window w after the first present; returns where w now is.
        std::function<void(const display::Backend*, display::WindowId, int*, int*, uint32_t*)> then;
    };
    const Case cases[] = {
        {"nothing", [](auto, auto, int*, int*, uint32_t*) {}},
        {"a window over it comes and goes",
         [&](const display::Backend* b, display::WindowId, int*, int*, uint32_t*) {
             display::WindowDesc d;
             d.x = 20, d.y = 20, d.width = 20, d.height = 20, d.topmost = true, d.hasBackground = true;
             d.background = 0x00FFFFFF;
             display::WindowId over = b->createWindow(d);
             b->mapWindow(over, true);
             EXPECT_EQ(Pixel(25, 25), 0x00FFFFFFu);
             b->destroyWindow(over);
         }},
        {"hidden and shown",
         [&](const display::Backend* b, display::WindowId w, int*, int*, uint32_t*) {
             b->mapWindow(w, false);
             EXPECT_EQ(Pixel(10, 10), 0x00008080u);
             b->mapWindow(w, true);
         }},
        {"moved",
         [&](const display::Backend* b, display::WindowId w, int* x, int* y, uint32_t*) {
             b->moveWindow(w, 0, 2, kW, kH);
             *x = 0, *y = 2;
             // (39, 31) was the last pixel of w: 8 + 32 - 1 and 8 + 24 - 1. At (0, 2) the window
             // ends at (31, 25), so the desktop must be back here.
             EXPECT_EQ(Pixel(39, 31), 0x00008080u);
         }},
        {"another window presented beside it, then it moved",
         [&](const display::Backend* b, display::WindowId w, int* x, int* y, uint32_t*) {
             display::WindowDesc d;
             d.x = 48, d.y = 0, d.width = 16, d.height = 16;
             display::WindowId beside = b->createWindow(d);
             b->mapWindow(beside, true);
             std::vector<uint32_t> blue(16 * 16, 0x000000FF);
             display::PresentToWindow(beside, 0, 0, 16, 16, blue.data(), 16 * 4);
             b->moveWindow(w, 4, 4, kW, kH);
             *x = 4, *y = 4;
             EXPECT_EQ(Pixel(50, 2), 0x000000FFu);
         }},
        {"presented again while a window covers part of it, then uncovered",
         [&](const display::Backend* b, display::WindowId w, int*, int*, uint32_t* salt) {
             display::WindowDesc d;
             // Covers 0..11 both ways, which hides a 4x4 corner of w. On the screen (10, 10) is
             // therefore white, while (12, 12) is clear of it and shows w's own (4, 4).
             d.x = 0, d.y = 0, d.width = 12, d.height = 12, d.topmost = true, d.hasBackground = true,
             d.background = 0x00FFFFFF;
             display::WindowId over = b->createWindow(d);
             b->mapWindow(over, true);
             *salt = 0x00550000;
             std::vector<uint32_t> px(kW * kH);
             for (int y = 0; y < kH; ++y)
                 for (int x = 0; x < kW; ++x) px[(size_t)y * kW + x] = pattern(x, y, *salt);
             // px dies when this lambda returns, yet the check at the end expects the whole frame,
             // the covered corner included. The display therefore has to keep the hidden pixels
             // itself until the cover goes away.
             display::PresentToWindow(w, 0, 0, kW, kH, px.data(), kW * 4);
             EXPECT_EQ(Pixel(10, 10), 0x00FFFFFFu);
             EXPECT_EQ(Pixel(12, 12), pattern(4, 4, *salt));
             b->destroyWindow(over);
         }},
        {"a part presented again, then hidden and shown",
         [&](const display::Backend* b, display::WindowId w, int*, int*, uint32_t*) {
             std::vector<uint32_t> red(4 * 4, 0x00FF0000);
             display::PresentToWindow(w, 2, 2, 4, 4, red.data(), 4 * 4);
             b->mapWindow(w, false);
             b->mapWindow(w, true);
             EXPECT_EQ(Pixel(8 + 3, 8 + 3), 0x00FF0000u);
             EXPECT_EQ(Pixel(8 + 6, 8 + 6), pattern(6, 6, 0));
         }},
        {"its buffer released, then overwritten",
         [&](const display::Backend*, display::WindowId, int*, int*, uint32_t*) {
             // After the release the caller may reuse the buffer, so the display must have its own
             // copy by the time this returns; any 0x00DEAD00 on the screen means it still reads
             // the old place. In the copied run the buffer was never scanned out, and releasing it
             // must change nothing.
             display::ReleaseScanOut(first.data());
             std::fill(first.begin(), first.end(), 0x00DEAD00u);
         }},
    };
    // Even runs copy and odd ones scan out: run 5 is case 2, "hidden and shown", scanned out.
    for (int run = 0; run < 2 * (int)std::size(cases); ++run) {
        const Case& c = cases[run / 2];
        const bool scanOut = run % 2 == 1;
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(scanOut ? "scanned out" : "copied");
        TestResetPlatform();
        ASSERT_TRUE(display::Ensure());
        const display::Backend* b = display::Active();
        display::WindowDesc d;
        d.x = 8, d.y = 8, d.width = kW, d.height = kH, d.topmost = true;
        display::WindowId w = b->createWindow(d);
        b->mapWindow(w, true);
        // Refilled for each run, because the last case leaves 0x00DEAD00 in the buffer that its
        // scanned-out run uses again.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) first[(size_t)y * kW + x] = pattern(x, y, 0);
        if (scanOut) EXPECT_TRUE(display::ScanOutToWindow(w, kW, kH, first.data(), kW * 4, 32));
        else display::PresentToWindow(w, 0, 0, kW, kH, first.data(), kW * 4);
        EXPECT_EQ(Pixel(8 + 5, 8 + 7), pattern(5, 7, 0));
        int x = 8, y = 8;
        uint32_t salt = 0;
        c.then(b, w, &x, &y, &salt);
        // Twice: reading the screen must not disturb it.
        for (int pass = 0; pass < 2; ++pass) {
            int sw, sh;
            std::vector<uint32_t> screen;
            ASSERT_TRUE(TestReadScreen(&sw, &sh, &screen));
            int wrong = 0;
            for (int j = 0; j < kH; ++j)
                for (int i = 0; i < kW; ++i) {
                    // rfind with position 0 is a starts-with test, so the red patch is expected
                    // just for the case whose name begins with "a part". The name is thus part of
                    // the check: renaming that case, or starting another one the same way, changes
                    // what is wanted.
                    bool patched = std::string(c.name).rfind("a part", 0) == 0 && i >= 2 && i < 6 && j >= 2 && j < 6;
                    uint32_t want = patched ? 0x00FF0000u : pattern(i, j, salt);
                    // Mismatches are added up into one number, as a failure per pixel could print
                    // 768 times. With w at (8, 8) its first pixel is screen[8 * 64 + 8] =
                    // screen[520].
                    if (screen[(size_t)(y + j) * sw + x + i] != want) ++wrong;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// A window with no background that is given only part of a picture shows
// black around it, wherever it is presented from.
TEST_F(OffscreenDisplay, APartialFirstPresentLeavesTheRestBlack) {
    ASSERT_TRUE(display::Ensure());
    const display::Backend* b = display::Active();
    display::WindowDesc d;
    d.width = 16, d.height = 16, d.topmost = true;
    display::WindowId w = b->createWindow(d);
    b->mapWindow(w, true);
    EXPECT_EQ(Pixel(8, 8), 0x00008080u);  // nothing presented: transparent
    std::vector<uint32_t> red(4 * 4, 0x00FF0000);
    // The patches cover 0..3 and 8..11, and (6, 6) lies between them. Before the first present the
    // desktop showed through there; from then on the window covers its whole area, and pixels it
    // was never given are 0.
    display::PresentToWindow(w, 0, 0, 4, 4, red.data(), 16);
    display::PresentToWindow(w, 8, 8, 4, 4, red.data(), 16);
    EXPECT_EQ(Pixel(1, 1), 0x00FF0000u);
    EXPECT_EQ(Pixel(9, 9), 0x00FF0000u);
    EXPECT_EQ(Pixel(6, 6), 0u);
    // The picture has to be shown again elsewhere, so the black must be part of what was kept: (6,
    // 6) reappears at (26, 26).
    b->moveWindow(w, 20, 20, 16, 16);
    EXPECT_EQ(Pixel(29, 29), 0x00FF0000u);
    EXPECT_EQ(Pixel(26, 26), 0u);
    EXPECT_EQ(Pixel(6, 6), 0x00008080u);
}

// RGB565 rows are widened by bit replication, through the direct path (an
// unobscured window) and the composited one (a child window) alike, and
// across the vector body and tail of a row.
TEST_F(OffscreenDisplay, RGB565PresentsWidenByBitReplication) {
    // Replication copies a channel's top bits into the low ones it lacks. 0x8410 has r = 16, g =
    // 32, b = 16: 16 << 3 | 16 >> 2 is 0x84 and 32 << 2 | 32 >> 4 is 0x82, hence 0x00848284.
    const struct {
        uint16_t in;
        uint32_t out;
    } table[] = {{0xF800, 0x00FF0000}, {0x07E0, 0x0000FF00}, {0x001F, 0x000000FF}, {0xFFFF, 0x00FFFFFF},
                 {0x0000, 0x00000000}, {0x8410, 0x00848284}, {0x0821, 0x00080408}, {0x7BEF, 0x007B7D7B},
                 {0x1234, 0x001045A5}, {0xA5A5, 0x00A5B629}, {0xF81F, 0x00FF00FF}};
    constexpr int n = sizeof(table) / sizeof(table[0]);
    ASSERT_TRUE(display::Ensure());
    const display::Backend* b = display::Active();
    display::WindowDesc top;
    top.y = 10, top.width = 64, top.height = 20, top.hasBackground = true;
    display::WindowId parent = b->createWindow(top);
    display::WindowDesc child;
    child.parent = parent, child.y = 10, child.width = 64, child.height = 1;
    display::WindowId kid = b->createWindow(child);
    b->mapWindow(parent, true);
    b->mapWindow(kid, true);
    std::vector<uint16_t> row(n + 1);  // starts one pixel in: an odd address
    for (int i = 0; i < n; ++i) row[i + 1] = table[i].in;
    display::PresentToWindow565(parent, 0, 0, n, 1, row.data() + 1, (int)row.size() * 2);  // has a mapped child
    display::PresentToWindow565(kid, 0, 0, n, 1, row.data() + 1, (int)row.size() * 2);
    display::WindowDesc alone;
    alone.y = 40, alone.width = 64, alone.height = 8, alone.topmost = true;
    display::WindowId direct = b->createWindow(alone);
    b->mapWindow(direct, true);
    std::vector<uint16_t> block((size_t)64 * 8, 0);
    // Row 3 of a window at y = 40 is screen row 43. This block fills its window, unlike the single
    // rows above, which land on screen rows 10 and 20.
    for (int i = 0; i < n; ++i) block[(size_t)3 * 64 + i] = table[i].in;
    display::PresentToWindow565(direct, 0, 0, 64, 8, block.data(), 64 * 2);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(table[i].in);
        EXPECT_EQ(Pixel(i, 10), table[i].out);
        EXPECT_EQ(Pixel(i, 20), table[i].out);
        EXPECT_EQ(Pixel(i, 43), table[i].out);
    }
    EXPECT_EQ(Pixel(n, 10), 0u);
}

// A frame too big for the cache is written past it; every pixel must land,
// at an odd place and width too.
TEST_F(OffscreenDisplay, AFrameLargerThanTheCacheIsPresentedWhole) {
    // Tall enough to pass the streaming threshold, which follows the cache.
    constexpr int kW = 1099;
    const int kH = std::max(1000, static_cast<int>(display::kStreamBytes / (kW * 4)) + 1);
    setenv("PLONKADE_DISPLAY", ("offscreen:1100x" + std::to_string(kH + 1) + "x32").c_str(), 1);
    TestResetPlatform();
    ASSERT_TRUE(display::Ensure());
    const display::Backend* b = display::Active();
    display::WindowDesc d;
    d.x = 1, d.y = 1, d.width = kW, d.height = kH, d.topmost = true;
    display::WindowId w = b->createWindow(d);
    b->mapWindow(w, true);
    std::vector<uint32_t> xrgb((size_t)kW * kH);
    std::vector<uint16_t> rgb565((size_t)kW * kH);
    for (size_t i = 0; i < xrgb.size(); ++i) {
        xrgb[i] = (uint32_t)(i * 2654435761u) & 0x00FFFFFF;
        rgb565[i] = (uint16_t)(i * 40503u);
    }
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "XRGB8888" : "RGB565");
        if (wide) display::PresentToWindow(w, 0, 0, kW, kH, xrgb.data(), kW * 4);
        else display::PresentToWindow565(w, 0, 0, kW, kH, rgb565.data(), kW * 2);
        int sw, sh;
        std::vector<uint32_t> screen;
        ASSERT_TRUE(TestReadScreen(&sw, &sh, &screen));
        int wrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                size_t i = (size_t)y * kW + x;
                uint32_t want = wide ? xrgb[i] : display::Widen565(rgb565[i]);
                if (screen[(size_t)(y + 1) * sw + x + 1] != want) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(screen[0], 0x00008080u);
    }
}

// Every RGB565 value, through the vector body and the tail alike.
TEST(PixelRows, Widen565RowReplicatesTheTopBitsOfEveryValue) {
    // The five extra values wrap to 0..4 and make the length 65541, which is no multiple of a
    // vector's width, so the tail runs too.
    std::vector<uint16_t> all(65536 + 5);
    for (size_t i = 0; i < all.size(); ++i) all[i] = (uint16_t)i;
    std::vector<uint32_t> out(all.size());
    display::Widen565Row(all.data(), out.data(), (int)all.size());
    int wrong = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        // Worked out from the bits and not with Widen565, so an error shared by the row and the
        // single-pixel code can't hide. For 0x1234, r = 2, g = 17 and b = 20 give 0x10, 0x45 and
        // 0xA5.
        uint32_t r = all[i] >> 11, g = (all[i] >> 5) & 63, b = all[i] & 31;
        uint32_t want = (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
        if (out[i] != want) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

// Every path (scalar, SSE2, AVX2 where there) writes what Widen565 and a
// plain copy give, whatever the length and the destination's alignment,
// streamed or not, and nothing past the row.
TEST(PixelRows, EveryPathWritesTheSamePixels) {
    const display::RowPath paths[] = {display::RowPath::Scalar, display::RowPath::Sse2, display::RowPath::Avx2};
    std::vector<uint16_t> narrow(65536 + 64);
    std::vector<uint32_t> wide(narrow.size());
    for (size_t i = 0; i < narrow.size(); ++i) {
        narrow[i] = (uint16_t)(i * 40503u);  // every value, scattered
        wide[i] = (uint32_t)(i * 2654435761u);
    }
    // Lengths below, at and above multiples of 8 and 16 give rows that are all body, all tail or
    // both. With 0, even dst[0] must stay untouched.
    const int lengths[] = {0, 1, 7, 8, 15, 16, 17, 31, 33, 100, 65536};
    std::vector<uint32_t> out(narrow.size() + 16);
    int wrong = 0;
    for (display::RowPath path : paths)
        for (bool stream : {false, true})
            for (int offset = 0; offset < 8; ++offset)
                for (int n : lengths) {
                    uint32_t* dst = out.data() + offset;
                    // Refilled each round so that dst[n], the first pixel past the row, holds a
                    // known value. The furthest one used is index 7 + 65536, within the spare
                    // elements of out.
                    std::fill(out.begin(), out.end(), 0xDEADBEEFu);
                    display::Widen565RowOn(path, narrow.data() + offset, dst, n, stream);
                    display::EndStreaming();
                    for (int x = 0; x < n; ++x) wrong += dst[x] != display::Widen565(narrow[offset + x]);
                    wrong += dst[n] != 0xDEADBEEFu;
                    display::CopyRowOn(path, wide.data() + offset, dst, n, stream);
                    display::EndStreaming();
                    for (int x = 0; x < n; ++x) wrong += dst[x] != wide[offset + x];
                    wrong += dst[n] != 0xDEADBEEFu;
                    // At offset 0 the row starts at the buffer's first element, so there is no
                    // pixel before it to look at.
                    if (offset > 0) wrong += out[offset - 1] != 0xDEADBEEFu;
                }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
