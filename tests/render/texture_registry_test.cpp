// The registry, empty as the system always leaves it, and with entries
// linked by hand to exercise lookup, rebuild and drop. The registry's head
// is private to its file, so this test compiles that file into itself.
#include "texture_registry.cpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "recording_device.h"

namespace {

// Runs the texture registry against a fake DirectDraw, fake surfaces and a recording device, so
// that a rebuild can be checked down to its pixel words and reference counts. The fixture owns two
// entries and links them into the registry's list on demand. A reload goes from the device's
// render target to that surface's pixel format and DirectDraw object, then creates, locks and
// fills a texture surface per entry. Released fakes stay alive in FakeDirectDraw, so a test can
// still read the count of a surface the registry has let go. The list head is static and outlives
// a test, so it is cleared after one.
struct FakeDirectDraw;

// A surface over a heap buffer, counting its references.
struct FakeSurface : IDirectDrawSurface7 {
    // Starts at 1, the reference that CreateSurface hands to its caller.
    ULONG refs = 1;
    DDPIXELFORMAT format = {};
    DWORD width = 0, height = 0;
    std::vector<DWORD> memory;  // rows of width 32-bit words, whatever the format
    IDirectDraw7* owner = nullptr;
    bool failLock = false;

    HRESULT QueryInterface(REFIID, LPVOID* out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Only counts down and frees nothing, so a test can still read refs once it has reached 0. The
    // memory belongs to FakeDirectDraw::made, or to the fixture for the render target.
    ULONG Release() override { return --refs; }
    HRESULT AddAttachedSurface(LPDIRECTDRAWSURFACE7) override { return E_NOTIMPL; }
    HRESULT Blt(LPRECT, LPDIRECTDRAWSURFACE7, LPRECT, DWORD, LPDDBLTFX) override { return E_NOTIMPL; }
    HRESULT BltFast(DWORD, DWORD, LPDIRECTDRAWSURFACE7, LPRECT, DWORD) override { return E_NOTIMPL; }
    HRESULT DeleteAttachedSurface(DWORD, LPDIRECTDRAWSURFACE7) override { return E_NOTIMPL; }
    HRESULT EnumAttachedSurfaces(LPVOID, LPDDENUMSURFACESCALLBACK7) override { return E_NOTIMPL; }
    HRESULT Flip(LPDIRECTDRAWSURFACE7, DWORD) override { return E_NOTIMPL; }
    HRESULT GetAttachedSurface(LPDDSCAPS2, LPDIRECTDRAWSURFACE7*) override { return E_NOTIMPL; }
    HRESULT GetCaps(LPDDSCAPS2) override { return E_NOTIMPL; }
    HRESULT GetClipper(LPDIRECTDRAWCLIPPER*) override { return E_NOTIMPL; }
    HRESULT GetPixelFormat(LPDDPIXELFORMAT out) override {
        *out = format;
        return DD_OK;
    }
    HRESULT GetSurfaceDesc(LPDDSURFACEDESC2) override { return E_NOTIMPL; }
    HRESULT IsLost() override { return DD_OK; }
    // Describes the whole buffer whatever rectangle is asked for. The pitch is four bytes per
    // pixel even for a 16-bit format, so a row of three such pixels fills 6 of its 12 bytes. A
    // writer that steps by width times pixel size instead of lPitch puts the second row in the
    // wrong place.
    HRESULT Lock(LPRECT, LPDDSURFACEDESC2 desc, DWORD, HANDLE) override {
        if (failLock) return DDERR_SURFACELOST;
        desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_LPSURFACE;
        desc->dwWidth = width;
        desc->dwHeight = height;
        desc->lPitch = (LONG)(width * 4);
        desc->lpSurface = memory.data();
        desc->ddpfPixelFormat = format;
        return DD_OK;
    }
    HRESULT Restore() override { return DD_OK; }
    HRESULT SetClipper(LPDIRECTDRAWCLIPPER) override { return E_NOTIMPL; }
    HRESULT Unlock(LPRECT) override { return DD_OK; }
    // Adds a reference for the caller, who has to release it. The tests check this by expecting
    // directDraw.refs to be back at 1 after a reload.
    HRESULT GetDDInterface(LPVOID* out) override {
        *out = owner;
        if (!owner) return E_FAIL;
        owner->AddRef();
        return DD_OK;
    }
};

// Makes FakeSurfaces as asked and keeps them, so tests can look at them.
struct FakeDirectDraw : IDirectDraw7 {
    ULONG refs = 1;
    bool failCreate = false;
    bool failNextLock = false;
    // Surfaces are held by pointer, so their addresses stay valid when the vector grows. They also
    // stay allocated after release, so a new surface can't land on the address of an old one.
    std::vector<std::unique_ptr<FakeSurface>> made;
    DDSURFACEDESC2 lastDesc = {};

    HRESULT QueryInterface(REFIID, LPVOID* out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT Compact() override { return DD_OK; }
    HRESULT CreateClipper(DWORD, LPDIRECTDRAWCLIPPER*, IUnknown*) override { return E_NOTIMPL; }
    HRESULT CreateSurface(LPDDSURFACEDESC2 desc, LPDIRECTDRAWSURFACE7* out, IUnknown*) override {
        // Copied before the failure check, so the description is on record even when creation
        // fails. Each call overwrites the last one.
        lastDesc = *desc;
        if (failCreate) return DDERR_OUTOFVIDEOMEMORY;
        auto s = std::make_unique<FakeSurface>();
        s->format = desc->ddpfPixelFormat;
        s->width = desc->dwWidth;
        s->height = desc->dwHeight;
        // The fill pattern makes bytes that the rebuild did not write recognisable, such as the
        // tail of a 16-bit row.
        s->memory.assign((size_t)s->width * s->height, 0xDEADBEEF);
        // The flag is read at creation and is not cleared here. Surfaces made while it is set
        // refuse to lock, and those made earlier are not affected.
        s->failLock = failNextLock;
        *out = s.get();
        made.push_back(std::move(s));
        return DD_OK;
    }
    HRESULT EnumDisplayModes(DWORD, LPDDSURFACEDESC2, LPVOID, LPDDENUMMODESCALLBACK2) override { return E_NOTIMPL; }
    HRESULT FlipToGDISurface() override { return DD_OK; }
    HRESULT GetCaps(LPDDCAPS, LPDDCAPS) override { return E_NOTIMPL; }
    HRESULT GetDisplayMode(LPDDSURFACEDESC2) override { return E_NOTIMPL; }
    HRESULT GetMonitorFrequency(LPDWORD) override { return E_NOTIMPL; }
    HRESULT RestoreDisplayMode() override { return DD_OK; }
    HRESULT SetCooperativeLevel(HWND, DWORD) override { return DD_OK; }
    HRESULT SetDisplayMode(DWORD, DWORD, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT WaitForVerticalBlank(DWORD, HANDLE) override { return DD_OK; }
    HRESULT GetAvailableVidMem(LPDDSCAPS2, LPDWORD, LPDWORD) override { return E_NOTIMPL; }
    HRESULT RestoreAllSurfaces() override { return DD_OK; }
    HRESULT TestCooperativeLevel() override { return DD_OK; }
};

// An alpha mask of 0 also leaves DDPF_ALPHAPIXELS off, so flags and mask agree about whether the
// format has alpha.
DDPIXELFORMAT RgbFormat(DWORD bits, DWORD r, DWORD g, DWORD b, DWORD a) {
    DDPIXELFORMAT f = {};
    f.dwSize = sizeof(f);
    f.dwFlags = DDPF_RGB | (a ? DDPF_ALPHAPIXELS : 0);
    f.dwRGBBitCount = bits;
    f.dwRBitMask = r;
    f.dwGBitMask = g;
    f.dwBBitMask = b;
    f.dwRGBAlphaBitMask = a;
    return f;
}

// Members are public because the arrange lambdas of the failure test reach them through a
// TextureRegistryTest reference, which protected access would refuse.
class TextureRegistryTest : public ::testing::Test {
public:
    FakeDirectDraw directDraw;
    FakeSurface target;
    RecordingDevice device;
    // A8R8G8B8 values, read as two rows of three for floor, while ball takes just the first. Alpha
    // differs from colour in several of them, so a mix-up of channels shows.
    DWORD pixels[6] = {0xFFFF0000, 0x8000FF00, 0x000000FF, 0xFFFFFFFF, 0x00000000, 0x7F808080};
    TextureEntry floor = {}, ball = {};

    // Also called in mid-test to undo a failure case. It restores the target, its format, the
    // owner and both descriptions, but leaves the entries' surface and next pointers and the two
    // failure flags as they are.
    void SetUp() override {
        target.owner = &directDraw;
        target.format = RgbFormat(32, 0xFF0000, 0xFF00, 0xFF, 0);
        device.renderTarget = &target;
        Describe(floor, "floor.bmp", 3, 2, 0);
        Describe(ball, "Ball.BMP", 1, 1, 1);
    }

    // The entries are members of the fixture or locals of a test, so a head left set would point
    // at dead objects when the next test starts.
    void TearDown() override { s_textures.head = nullptr; }

    // Sets the descriptive fields and leaves surface and next alone, so an entry that is already
    // linked can be described again without dropping out of the list.
    void Describe(TextureEntry& e, const char* name, DWORD width, DWORD height, DWORD stage) {
        lstrcpynA(e.name, name, sizeof(e.name));
        e.width = width;
        e.height = height;
        e.stage = stage;
        e.bpp = 32;
        e.pixels = pixels;
    }

    // Test-only: the system itself never links an entry.
    static void Link(TextureEntry& e) {
        // Pushes at the front, so the list order is the reverse of the order of the calls.
        e.next = s_textures.head;
        s_textures.head = &e;
    }

    // The cast holds because the surfaces in these tests come from FakeDirectDraw::CreateSurface.
    // A null surface stays null.
    FakeSurface* Built(const TextureEntry& e) { return static_cast<FakeSurface*>(e.surface); }
};

TEST_F(TextureRegistryTest, EmptyRegistryFindsNothingAndCallsNothing) {
    EXPECT_EQ(LookupTexture("floor.bmp"), nullptr);
    EXPECT_EQ(LookupTexture(""), nullptr);
    EXPECT_EQ(TextureSurface("floor.bmp"), nullptr);
    EXPECT_EQ(ReloadTextures(&device), S_OK);
    EXPECT_EQ(DropTextureSurfaces(), S_OK);
    EXPECT_TRUE(device.calls.empty());
}

TEST_F(TextureRegistryTest, LookupIgnoresCaseAndTakesTheFirstMatch) {
    TextureEntry shadow = {};
    Describe(shadow, "FLOOR.bmp", 1, 1, 0);
    Link(shadow);
    Link(ball);
    Link(floor);  // list: floor, ball, shadow
    EXPECT_EQ(LookupTexture("FLOOR.BMP"), &floor);
    EXPECT_EQ(LookupTexture("ball.bmp"), &ball);
    // Neither a prefix of a stored name nor a name with one more character counts as a match.
    EXPECT_EQ(LookupTexture("ball"), nullptr);
    EXPECT_EQ(LookupTexture("ball.bmpx"), nullptr);
}

TEST_F(TextureRegistryTest, ReloadBuildsEachSurfaceInTheTargetFormat) {
    Link(ball);
    Link(floor);
    EXPECT_EQ(ReloadTextures(&device), S_OK);

    ASSERT_NE(floor.surface, nullptr);
    ASSERT_NE(ball.surface, nullptr);
    EXPECT_EQ(TextureSurface("floor.bmp"), floor.surface);
    EXPECT_EQ(directDraw.lastDesc.ddsCaps.dwCaps & DDSCAPS_TEXTURE, (DWORD)DDSCAPS_TEXTURE);
    // The list is floor, then ball, and lastDesc keeps the last creation. Stage 1 is ball's, which
    // shows that the walk reached the end and passed on the entry's own stage.
    EXPECT_EQ(directDraw.lastDesc.dwTextureStage, 1u);
    EXPECT_EQ(Built(floor)->width, 3u);
    EXPECT_EQ(Built(floor)->height, 2u);
    // No alpha in the target: X8R8G8B8 keeps colour, alpha bits are 0.
    std::vector<DWORD> expected = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};
    EXPECT_EQ(Built(floor)->memory, expected);
    // The target and DirectDraw references taken for the rebuild went back.
    EXPECT_EQ(target.refs, 1u);
    EXPECT_EQ(directDraw.refs, 1u);
}

// Traces the colours into words. In R5G6B5, red becomes F800 and green 07E0, and the first pixel
// takes the low half, giving 07E0F800. Blue is 001F beside an untouched DEAD. The second row
// starts at the fourth word, and its grey 808080 becomes 8000 + 0400 + 0010 = 8410.
TEST_F(TextureRegistryTest, PixelsArePackedThroughTheFormatMasks) {
    struct Case {
        const char* what;
        DDPIXELFORMAT format;
        std::vector<DWORD> words;  // two 16-bit pixels share a word in the fake's memory
    } cases[] = {
        // Rows are 12 bytes apart; the bytes past each 16-bit row stay as they were.
        {"R5G6B5", RgbFormat(16, 0xF800, 0x07E0, 0x001F, 0),
         {0x07E0F800, 0xDEAD001F, 0xDEADBEEF, 0x0000FFFF, 0xDEAD8410}},
        {"A8R8G8B8", RgbFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
         {0xFFFF0000, 0x8000FF00, 0x000000FF, 0xFFFFFFFF, 0x00000000, 0x7F808080}},
    };
    Link(floor);
    for (const Case& c : cases) {
        target.format = c.format;
        ReloadTextures(&device);
        ASSERT_NE(floor.surface, nullptr) << c.what;
        // Compares just the words listed. The 16-bit case lists five of six, since the last word
        // lies past the second row's pixels.
        std::vector<DWORD> head(Built(floor)->memory.begin(), Built(floor)->memory.begin() + c.words.size());
        EXPECT_EQ(head, c.words) << c.what;
    }
}

TEST_F(TextureRegistryTest, RepeatedReloadReplacesAndDropReleasesButKeepsEntries) {
    Link(floor);
    ReloadTextures(&device);
    FakeSurface* first = Built(floor);
    ReloadTextures(&device);
    ASSERT_NE(floor.surface, nullptr);
    // A reload makes a new surface even when nothing has changed, rather than refilling the one it
    // has.
    EXPECT_NE(Built(floor), first);
    EXPECT_EQ(first->refs, 0u) << "the old surface is released";

    FakeSurface* second = Built(floor);
    EXPECT_EQ(DropTextureSurfaces(), S_OK);
    EXPECT_EQ(floor.surface, nullptr);
    EXPECT_EQ(second->refs, 0u);
    EXPECT_EQ(LookupTexture("floor.bmp"), &floor);
    EXPECT_EQ(DropTextureSurfaces(), S_OK);  // nothing left to release

    ReloadTextures(&device);
    EXPECT_NE(floor.surface, nullptr) << "a later reload rebuilds dropped surfaces";
}

// Each case starts from a good surface, breaks one condition and reloads. The result is still
// S_OK, so a caller learns of the failure from the null surface and not from the return value.
TEST_F(TextureRegistryTest, FailedRebuildLeavesNoSurface) {
    Link(floor);
    struct Case {
        const char* what;
        void (*arrange)(TextureRegistryTest&);
    } cases[] = {
        {"no render target", [](TextureRegistryTest& t) { t.device.renderTarget = nullptr; }},
        {"no DirectDraw", [](TextureRegistryTest& t) { t.target.owner = nullptr; }},
        {"palette target", [](TextureRegistryTest& t) { t.target.format.dwFlags = DDPF_PALETTEINDEXED8; }},
        {"24-bit target", [](TextureRegistryTest& t) { t.target.format.dwRGBBitCount = 24; }},
        {"create fails", [](TextureRegistryTest& t) { t.directDraw.failCreate = true; }},
        {"lock fails", [](TextureRegistryTest& t) { t.directDraw.failNextLock = true; }},
        {"no pixels", [](TextureRegistryTest& t) { t.floor.pixels = nullptr; }},
    };
    for (const Case& c : cases) {
        SetUp();
        // SetUp does not touch these flags, so without this line a failure would carry over into
        // the next case.
        directDraw.failCreate = directDraw.failNextLock = false;
        ReloadTextures(&device);
        FakeSurface* old = Built(floor);
        ASSERT_NE(old, nullptr) << c.what;

        c.arrange(*this);
        EXPECT_EQ(ReloadTextures(&device), S_OK) << c.what;
        EXPECT_EQ(floor.surface, nullptr) << c.what;
        EXPECT_EQ(old->refs, 0u) << c.what << ": the old surface is released";
        // Looks at the surfaces of earlier cases too. In the lock case a new surface exists by the
        // time of the failure, and it has to be released along with the old one.
        for (const auto& made : directDraw.made) EXPECT_EQ(made->refs, 0u) << c.what << ": nothing leaks";
        EXPECT_EQ(target.refs, 1u) << c.what;
        EXPECT_EQ(directDraw.refs, 1u) << c.what;
    }
}

}  // namespace
