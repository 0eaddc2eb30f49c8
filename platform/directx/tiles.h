// Deferred, tiled drawing for targets larger than the cache.
//
// Design. A device that defers records, instead of drawing, the triangles
// that reach the rasteriser (three RasterVertex and the index of the
// RasterState they were drawn with, kept in a small table) and the colour
// clears of its target, in submission order. Every command is counted into
// the screen tiles its bounding box touches. A flush sorts the commands by
// tile (a counting sort, so each tile's list keeps submission order) and
// then works tile by tile: the tile's clears and triangles are replayed with
// the scissor cut to the tile, so the tile's pixels stay in cache from the
// clear to the last triangle and the clear costs no pass of its own (the
// next tile's lines are prefetched meanwhile). Since
// the rasteriser draws exactly a triangle's pixels inside its scissor,
// drawing it once per tile it touches gives the pixels of drawing it whole.
//
// Only what leaves the depth buffer alone is deferred (triangles without a
// depth test, clears of the target): the depth buffer's contents never wait.
// Everything that can observe or change the target's pixels flushes first
// (EndScene, a depth-tested draw, SetRenderTarget, Lock/Blt/Flip of the
// target or the depth buffer, their destruction or loss, the device's
// release); so does a full command, reference or state table (early,
// nothing lost).
//
// Invariants. The buffers are allocated once, when a device first defers;
// recording and flushing allocate nothing. All pending commands draw into
// one target (a different one flushes first). A TileBins with pending
// commands is on the pending list, so surfaces can find it.
#pragma once

#include <cstdint>
#include <memory>

#include "directx/raster.h"

namespace directx {

constexpr int kTileWidth = 128;
constexpr int kTileHeight = 64;
constexpr int kMaxTilesX = 64;   // targets up to 8192 x 4096 defer
constexpr int kMaxTilesY = 64;
constexpr int kMaxBinCommands = 32768;
constexpr int kMaxBinRefs = 131072;
constexpr int kMaxBinStates = 256;

// Which targets defer: by size (the default), all that fit the tile grid
// (tests), or none.
enum class DeferPolicy { BySize, Always, Never };
extern DeferPolicy g_deferPolicy;

// Targets of at least this many bytes defer under DeferPolicy::BySize.
constexpr size_t kDeferBytes = 2u << 20;

struct BinCommand {
    RasterVertex v[3];
    int32_t x0, y0, x1, y1;  // pixels it may touch (clears: the rectangle)
    uint32_t pixel;          // clears: the raw pixel value
    int32_t state;           // index into the state table; -1 for a clear
};

class TileBins {
public:
    TileBins();
    ~TileBins();
    TileBins(const TileBins&) = delete;
    TileBins& operator=(const TileBins&) = delete;
    // False when the buffers could not be allocated (then nothing defers).
    bool Usable() const;

    // Whether drawing into this target is deferred.
    static bool Wants(const Surface& target);

    // Makes `target` (with its depth buffer) the target of the commands to
    // come, flushing what was recorded for another one.
    void Bind(Surface* target, Surface* depth);
    // The state index for a draw with st; may flush when the table is full.
    int32_t State(const RasterState& st);
    void AddTriangle(int32_t state, const RasterVertex& a, const RasterVertex& b, const RasterVertex& c);
    void AddClear(const RECT& r, uint32_t pixel);
    void Flush();
    bool Pending() const { return commandCount > 0; }
    bool Touches(const Surface* s) const { return s && (s == target || s == depth); }

    TileBins* nextPending = nullptr;
    TileBins* prevPending = nullptr;

private:
    void Add(const BinCommand& c);
    void Replay();

    Surface* target = nullptr;
    Surface* depth = nullptr;
    uint8_t* bits = nullptr;
    int pitch = 0;
    PixelKind kind = PixelKind::None;
    int width = 0, height = 0, tilesX = 0, tilesY = 0;

    std::unique_ptr<BinCommand[]> commands;
    std::unique_ptr<uint32_t[]> refs;        // command indices sorted by tile
    std::unique_ptr<uint32_t[]> tileStart;   // counts while recording, then offsets
    std::unique_ptr<RasterState[]> states;
    std::unique_ptr<TriangleFn[]> stateFns;
    int commandCount = 0;
    int refCount = 0;
    int stateCount = 0;
};

// The TriangleFn a deferring draw hands its triangles to (st.bins is set).
void BinTriangle(const RasterState& st, const RasterVertex& a, const RasterVertex& b, const RasterVertex& c);

}  // namespace directx
