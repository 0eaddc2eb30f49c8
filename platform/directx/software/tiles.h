// Deferred, tiled drawing for targets larger than the cache.
//
// Design. A device that defers records, instead of drawing, the triangles
// that reach the rasteriser (three RasterVertex and the index of the
// RasterState they were drawn with, kept in a small table) and the colour
// clears of its target, in submission order. Each command's index is
// appended at once to the list of every screen tile its bounding box
// touches (lists of small chunks from one pool, so a tile's list keeps
// submission order and no sorting pass is needed). A clear that covers a
// whole tile empties that tile's list instead and is remembered as the
// tile's starting colour: what was drawn before it can never show.
//
// A flush then works tile by tile in a small cache-resident buffer: the
// buffer starts as the tile's clear colour (or, without one, as a copy of
// the tile's pixels), the tile's commands are replayed into it with the
// scissor cut to the tile and the origin moved so that absolute x and y
// (dithering, colour planes) stay those of the target, and it is written
// out with streaming stores, so the target's old pixels are never read for
// a cleared tile. A cleared tile with nothing on it is filled directly.
// Since the rasteriser draws exactly a triangle's pixels inside its
// scissor, drawing it once per tile it touches gives the pixels of drawing
// it whole.
//
// Only what leaves the depth buffer alone is deferred (triangles without a
// depth test, clears of the target): the depth buffer's contents never wait.
// Everything that can observe or change the target's pixels flushes first
// (EndScene, a depth-tested draw, SetRenderTarget, Lock/Blt/Flip of the
// target or the depth buffer, their destruction or loss, the device's
// release); so does a full command, chunk or state table (early, nothing
// lost).
//
// Invariants. The buffers are allocated once, when a device first defers;
// recording and flushing allocate nothing. All pending commands draw into
// one target (a different one flushes first). A TileBins with pending
// commands or cleared tiles is on the pending list, so surfaces can find
// it. Chunk 0 is never handed out: a list head or tail of 0 is no chunk.
#pragma once

#include <cstdint>
#include <memory>

#include "directx/software/raster.h"

namespace directx {

constexpr int kTileWidth = 256;
constexpr int kTileHeight = 64;
constexpr int kMaxTilesX = 32;   // targets up to 8192 x 4096 defer
constexpr int kMaxTilesY = 64;
constexpr int kMaxBinCommands = 32768;
constexpr int kMaxBinRefs = 131072;  // command references over all tiles, at most
constexpr int kMaxBinStates = 256;
// A chunk (one cache line) is the next chunk's index and kChunkRefs
// command indices.
constexpr int kChunkRefs = 15;
constexpr int kMaxBinChunks = kMaxBinRefs / (kChunkRefs + 1);

struct alignas(64) BinChunk {
    uint32_t next;
    uint32_t refs[kChunkRefs];
};

// Which targets defer: by size (the default), all that fit the tile grid
// (tests), or none.
enum class DeferPolicy { BySize, Always, Never };
extern DeferPolicy g_deferPolicy;

// Targets of at least this many bytes defer under DeferPolicy::BySize.
constexpr size_t kDeferBytes = 2u << 20;

struct BinClear {
    int32_t x0, y0, x1, y1;  // inside the target
    uint32_t pixel;          // the raw pixel value
};

struct BinCommand {
    union {
        RasterVertex v[3];
        BinClear clear;
    };
    int32_t state;  // index into the state table; -1 for a clear
};

// A tile's commands, and the colour of a full clear they follow.
struct TileList {
    uint32_t head = 0, tail = 0;  // chunks
    uint32_t used = kChunkRefs;   // indices in the tail chunk
    uint32_t pixel = 0;
    bool cleared = false;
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
    bool Pending() const { return pending; }
    bool Touches(const Surface* s) const { return s && (s == target || s == depth); }

    TileBins* nextPending = nullptr;
    TileBins* prevPending = nullptr;

private:
    void MarkPending();
    void Append(int tile, uint32_t command);
    void Replay();
    void PrefetchChunk(uint32_t chunk, int commandsToo) const;
    void ReplayTile(const TileList& list, const RECT& tile, const TileList* after);

    Surface* target = nullptr;
    Surface* depth = nullptr;
    uint8_t* bits = nullptr;
    int pitch = 0;
    PixelKind kind = PixelKind::None;
    int width = 0, height = 0, tilesX = 0, tilesY = 0;

    struct alignas(64) TileBuffer {
        uint8_t bytes[kTileWidth * kTileHeight * 4];
    };

    std::unique_ptr<BinCommand[]> commands;
    std::unique_ptr<BinChunk[]> chunks;
    std::unique_ptr<TileList[]> lists;   // tilesX * tilesY in use
    std::unique_ptr<RasterState[]> states;
    std::unique_ptr<TriangleFn[]> stateFns;
    std::unique_ptr<TileBuffer> buffer;
    int commandCount = 0;
    int chunkCount = 1;
    int stateCount = 0;
    bool pending = false;
};

// The TriangleFn a deferring draw hands its triangles to (st.bins is set).
void BinTriangle(const RasterState& st, const RasterVertex& a, const RasterVertex& b, const RasterVertex& c);

}  // namespace directx
