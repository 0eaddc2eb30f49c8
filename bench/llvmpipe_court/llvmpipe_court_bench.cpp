// The reference our software Direct3D 7 device is measured against: Mesa's
// llvmpipe, through OSMesa into an offscreen buffer, drawing the ball court
// with the court's own StepScene and RenderScene (through GlCourtDevice).
//
// One case is one target size, depth and ball count: a fresh context, the
// scene set up as the saver does (seed 1, static view, InitDeviceObjects),
// 300 warm-up frames, then timed frames of StepScene + RenderScene +
// glFinish. llvmpipe rasterises on the calling thread alone
// (LP_NUM_THREADS=0, set before any context exists unless the caller set
// it). Counters: fps; draws per frame (1 floor + a ball per pass it is in);
// covered, the fraction of pixels the scene's triangles cover in the last
// frame. The 640x480 cases also write their last frame as a PNG next to
// the binary, to look at.
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "court_scene.h"
#include "gl_court_device.h"
#include "render.h"
#include "simulation.h"

// After the system's headers: they define APIENTRY, which GL leaves alone.
#include <GL/osmesa.h>
#include <png.h>

namespace {

const int kWarmUpFrames = 300;

struct Target {
    int width, height, bpp;
};

// A 16-bit pixel is 5:6:5 in a native-endian 16-bit word (our 16-bit
// mode); a 32-bit one is B, G, R, X in memory (X8R8G8B8 little-endian).
struct Surface {
    OSMesaContext context = NULL;
    std::vector<uint8_t> pixels;
    Target target{};

    bool Open(const Target& t, std::string* error)
    {
        target = t;
        const int format = t.bpp == 16 ? OSMESA_RGB_565 : OSMESA_BGRA;
        const int attribs[] = {OSMESA_FORMAT, format, OSMESA_DEPTH_BITS, 0, OSMESA_STENCIL_BITS, 0,
                               OSMESA_ACCUM_BITS, 0, OSMESA_PROFILE, OSMESA_COMPAT_PROFILE,
                               OSMESA_CONTEXT_MAJOR_VERSION, 2, OSMESA_CONTEXT_MINOR_VERSION, 1, 0};
        context = OSMesaCreateContextAttribs(attribs, NULL);
        if (!context) {
            *error = "OSMesa refuses a GL 2.1 context in this pixel format";
            return false;
        }
        pixels.assign((size_t)t.width * t.height * (t.bpp / 8), 0);
        const GLenum type = t.bpp == 16 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_BYTE;
        if (!OSMesaMakeCurrent(context, pixels.data(), type, t.width, t.height)) {
            *error = "OSMesa cannot bind the offscreen buffer";
            Close();
            return false;
        }
        return true;
    }

    void Close()
    {
        if (context) {
            OSMesaDestroyContext(context);
            context = NULL;
        }
    }

    // Red, green, blue in 0..255 of pixel (x, y), y counted from the top.
    // OSMesa stores the bottom row first.
    void Rgb(int x, int y, uint8_t rgb[3]) const
    {
        const size_t row = (size_t)(target.height - 1 - y);
        if (target.bpp == 16) {
            uint16_t p;
            memcpy(&p, &pixels[(row * target.width + x) * 2], 2);
            rgb[0] = (uint8_t)(((p >> 11) & 31) * 255 / 31);
            rgb[1] = (uint8_t)(((p >> 5) & 63) * 255 / 63);
            rgb[2] = (uint8_t)((p & 31) * 255 / 31);
        } else {
            const uint8_t* p = &pixels[(row * target.width + x) * 4];
            rgb[0] = p[2];
            rgb[1] = p[1];
            rgb[2] = p[0];
        }
    }

    double NonBlackFraction() const
    {
        long lit = 0;
        uint8_t rgb[3];
        for (int y = 0; y < target.height; ++y)
            for (int x = 0; x < target.width; ++x) {
                Rgb(x, y, rgb);
                lit += (rgb[0] | rgb[1] | rgb[2]) != 0;
            }
        return (double)lit / ((double)target.width * target.height);
    }

    bool WritePng(const char* path) const
    {
        FILE* file = fopen(path, "wb");
        if (!file)
            return false;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
        png_infop info = png ? png_create_info_struct(png) : NULL;
        std::vector<uint8_t> row((size_t)target.width * 3);
        bool ok = png && info && setjmp(png_jmpbuf(png)) == 0;
        if (ok) {
            png_init_io(png, file);
            png_set_IHDR(png, info, target.width, target.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_write_info(png, info);
            for (int y = 0; y < target.height; ++y) {
                for (int x = 0; x < target.width; ++x)
                    Rgb(x, y, &row[(size_t)x * 3]);
                png_write_row(png, row.data());
            }
            png_write_end(png, NULL);
        }
        png_destroy_write_struct(&png, &info);
        return fclose(file) == 0 && ok;
    }
};

void Frame(GlCourtDevice& device)
{
    StepScene(&device);
    RenderScene(&device);
    glFinish();
}

// The case being measured. Google Benchmark calls a case's function several
// times while it settles the iteration count; the context and the scene
// carry over between those calls, so the warm-up runs once per case.
struct Case {
    Target target{};
    int balls = -1;
    Surface surface;
    GlCourtDevice device;
    bool open = false;

    void Close()
    {
        if (open) {
            device.Close();
            surface.Close();
            FreeSphereMesh();
            open = false;
        }
    }

    bool Prepare(const Target& t, int ballCount, std::string* error)
    {
        if (open && t.width == target.width && t.height == target.height && t.bpp == target.bpp &&
            ballCount == balls)
            return true;
        Close();
        target = t;
        balls = ballCount;
        if (!surface.Open(t, error))
            return false;
        if (!device.Open(t.width, t.height)) {
            surface.Close();
            *error = "the lighting shader does not build";
            return false;
        }
        g_saverRandomState = 1;
        if (FAILED(InitScene(ballCount, 1))) {
            device.Close();
            surface.Close();
            *error = "InitScene failed";
            return false;
        }
        open = true;
        InitDeviceObjects(NULL, &device);
        for (int f = 0; f < kWarmUpFrames; ++f)
            Frame(device);
        return true;
    }
};

Case g_case;

void BM_Court(benchmark::State& state, Target target, int balls)
{
    std::string error;
    if (!g_case.Prepare(target, balls, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    GlCourtDevice& device = g_case.device;

    device.ResetCounts();
    for (auto _ : state)
        Frame(device);

    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["draws_per_frame"] = (double)device.draws / (double)state.iterations();
    if (device.clears != (long)state.iterations())
        state.SkipWithError("expected one clear per frame");

    if (target.width == 640) {
        char path[512];
        snprintf(path, sizeof path, "%s/llvmpipe_court_%dx%dx%d_%d.png", PLONKADE_BENCH_OUTPUT_DIR, target.width,
                 target.height, target.bpp, balls);
        if (!g_case.surface.WritePng(path))
            fprintf(stderr, "cannot write %s\n", path);
    }

    // Redraw flat white: the share of pixels a frame's triangles touch, for
    // the bandwidth bound. It costs the scene one step, which is harmless.
    device.SetCoverageMode(true);
    Frame(device);
    device.SetCoverageMode(false);
    state.counters["covered"] = g_case.surface.NonBlackFraction();
}

}  // namespace

int main(int argc, char** argv)
{
    // llvmpipe reads this when its screen is created, i.e. at the first
    // context: 0 rasterises on the calling thread with no worker threads.
    setenv("LP_NUM_THREADS", "0", 0);
    benchmark::AddCustomContext("LP_NUM_THREADS", getenv("LP_NUM_THREADS"));
    {
        // Name the rasteriser in the report: a probe context's renderer.
        Surface probe;
        std::string error;
        if (probe.Open({16, 16, 32}, &error)) {
            const char* renderer = (const char*)glGetString(GL_RENDERER);
            benchmark::AddCustomContext("GL_RENDERER", renderer ? renderer : "?");
            probe.Close();
        } else {
            benchmark::AddCustomContext("GL_RENDERER", error);
        }
    }

    const Target kTargets[] = {{640, 480, 16}, {1920, 1080, 32}};
    const int kBalls[] = {50, 500};
    for (const Target& t : kTargets)
        for (int balls : kBalls) {
            const std::string name = "llvmpipe/" + std::to_string(t.width) + "x" + std::to_string(t.height) + "x" +
                                     std::to_string(t.bpp) + "/" + std::to_string(balls);
            benchmark::RegisterBenchmark(name.c_str(), BM_Court, t, balls)->Unit(benchmark::kMillisecond)->UseRealTime();
        }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    g_case.Close();
    benchmark::Shutdown();
    return 0;
}
