// Recording, sorting and replaying deferred commands; see tiles.h.
#include "directx/software/tiles.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "directx/ddraw/pixels.h"
#include "display/pixel_rows.h"

namespace directx {

DeferPolicy g_deferPolicy = DeferPolicy::BySize;

namespace {

TileBins* g_pending = nullptr;

// Every field of RasterState but the binning ones.
bool SameState(const RasterState& a, const RasterState& b) {
    static_assert(sizeof(RasterState) <= 96, "SameState compares every field: update it when RasterState grows");
    return a.bits == b.bits && a.pitch == b.pitch && a.kind == b.kind && a.clipX0 == b.clipX0 &&
           a.clipY0 == b.clipY0 && a.clipX1 == b.clipX1 && a.clipY1 == b.clipY1 && a.zbits == b.zbits &&
           a.zpitch == b.zpitch && a.zkind == b.zkind && a.zmax == b.zmax && a.zwrite == b.zwrite &&
           a.zfunc == b.zfunc && a.dither == b.dither && a.cull == b.cull && a.scalar == b.scalar &&
           a.cached == b.cached;
}

void Link(TileBins* b) {
    b->prevPending = nullptr;
    b->nextPending = g_pending;
    if (g_pending) g_pending->prevPending = b;
    g_pending = b;
}

void Unlink(TileBins* b) {
    if (b->prevPending) b->prevPending->nextPending = b->nextPending;
    else if (g_pending == b) g_pending = b->nextPending;
    if (b->nextPending) b->nextPending->prevPending = b->prevPending;
    b->prevPending = b->nextPending = nullptr;
}

}  // namespace

static_assert((kTileWidth & (kTileWidth - 1)) == 0 && (kTileHeight & (kTileHeight - 1)) == 0,
              "tile indices are shifts");
constexpr int kTileShiftX = __builtin_ctz(kTileWidth), kTileShiftY = __builtin_ctz(kTileHeight);

TileBins::TileBins()
    : commands(new (std::nothrow) BinCommand[kMaxBinCommands]),
      chunks(new (std::nothrow) BinChunk[kMaxBinChunks]),
      lists(new (std::nothrow) TileList[kMaxTilesX * kMaxTilesY]),
      states(new (std::nothrow) RasterState[kMaxBinStates]),
      stateFns(new (std::nothrow) TriangleFn[kMaxBinStates]),
      buffer(new (std::nothrow) TileBuffer) {}

TileBins::~TileBins() {
    if (Pending()) Unlink(this);
}

bool TileBins::Usable() const { return commands && chunks && lists && states && stateFns && buffer; }

bool TileBins::Wants(const Surface& t) {
    if (g_deferPolicy == DeferPolicy::Never) return false;
    if (t.kind != PixelKind::RGB565 && t.kind != PixelKind::XRGB8888) return false;
    if ((t.width + kTileWidth - 1) / kTileWidth > kMaxTilesX || (t.height + kTileHeight - 1) / kTileHeight > kMaxTilesY)
        return false;
    return g_deferPolicy == DeferPolicy::Always || t.bytes >= kDeferBytes;
}

void TileBins::Bind(Surface* t, Surface* z) {
    if (t == target && z == depth && t->bits == bits && t->pitch == pitch && t->kind == kind && t->width == width &&
        t->height == height)
        return;
    Flush();
    target = t;
    depth = z;
    bits = t->bits;
    pitch = t->pitch;
    kind = t->kind;
    width = t->width;
    height = t->height;
    tilesX = (width + kTileWidth - 1) / kTileWidth;
    tilesY = (height + kTileHeight - 1) / kTileHeight;
}

int32_t TileBins::State(const RasterState& st) {
    // Draws repeat a handful of states (a frame's draws usually share one).
    for (int i = stateCount - 1; i >= 0 && i >= stateCount - 8; --i)
        if (SameState(states[i], st)) return i;
    if (stateCount == kMaxBinStates) {
        Flush();
        stateCount = 0;
    }
    RasterState& s = states[stateCount];
    s = st;
    s.bins = nullptr;
    s.binState = -1;
    stateFns[stateCount] = SelectTriangleFn(s);
    return stateCount++;
}

void TileBins::MarkPending() {
    if (pending) return;
    pending = true;
    Link(this);
}

inline void TileBins::Append(int tile, uint32_t command) {
    TileList& l = lists[tile];
    if (l.used == kChunkRefs) {
        const uint32_t c = static_cast<uint32_t>(chunkCount++);
        chunks[c].next = 0;
        if (l.tail) chunks[l.tail].next = c;
        else l.head = c;
        l.tail = c;
        l.used = 0;
    }
    chunks[l.tail].refs[l.used++] = command;
}

void TileBins::AddTriangle(int32_t state, const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) {
    const RasterState& s = states[state];
    // Pixel centres the triangle may cover: floor of the snapped extremes
    // (one column or row too many at worst, which draws nothing).
    const int32_t x0 = std::max(std::min(a.sx, std::min(b.sx, c.sx)) >> kSubPixelBits, s.clipX0);
    const int32_t x1 = std::min((std::max(a.sx, std::max(b.sx, c.sx)) >> kSubPixelBits) + 1, s.clipX1);
    const int32_t y0 = std::max(std::min(a.sy, std::min(b.sy, c.sy)) >> kSubPixelBits, s.clipY0);
    const int32_t y1 = std::min((std::max(a.sy, std::max(b.sy, c.sy)) >> kSubPixelBits) + 1, s.clipY1);
    if (x0 >= x1 || y0 >= y1) return;
    const int tx0 = x0 >> kTileShiftX, tx1 = (x1 - 1) >> kTileShiftX;
    const int ty0 = y0 >> kTileShiftY, ty1 = (y1 - 1) >> kTileShiftY;
    const int n = (tx1 - tx0 + 1) * (ty1 - ty0 + 1);
    // Each tile may need a fresh chunk.
    if (commandCount == kMaxBinCommands || chunkCount + n > kMaxBinChunks) Flush();
    MarkPending();
    const uint32_t index = static_cast<uint32_t>(commandCount++);
    BinCommand& cmd = commands[index];
    cmd.v[0] = a;
    cmd.v[1] = b;
    cmd.v[2] = c;
    cmd.state = state;
    if (n == 1) {
        Append(ty0 * tilesX + tx0, index);
        return;
    }
    for (int ty = ty0; ty <= ty1; ++ty)
        for (int tx = tx0; tx <= tx1; ++tx) Append(ty * tilesX + tx, index);
}

void TileBins::AddClear(const RECT& r, uint32_t pixel) {
    const int32_t x0 = std::max<LONG>(r.left, 0), y0 = std::max<LONG>(r.top, 0);
    const int32_t x1 = std::min<LONG>(r.right, width), y1 = std::min<LONG>(r.bottom, height);
    if (x0 >= x1 || y0 >= y1) return;
    const int tx0 = x0 >> kTileShiftX, tx1 = (x1 - 1) >> kTileShiftX;
    const int ty0 = y0 >> kTileShiftY, ty1 = (y1 - 1) >> kTileShiftY;
    // Tiles it covers whole start afresh; the others get the clear as a command.
    auto whole = [&](int tx, int ty) {
        return x0 <= tx * kTileWidth && x1 >= std::min((tx + 1) * kTileWidth, width) && y0 <= ty * kTileHeight &&
               y1 >= std::min((ty + 1) * kTileHeight, height);
    };
    int partial = 0;
    for (int ty = ty0; ty <= ty1; ++ty)
        for (int tx = tx0; tx <= tx1; ++tx) partial += !whole(tx, ty);
    if (partial && (commandCount == kMaxBinCommands || chunkCount + partial > kMaxBinChunks)) Flush();
    MarkPending();
    uint32_t index = 0;
    if (partial) {
        index = static_cast<uint32_t>(commandCount++);
        BinCommand& cmd = commands[index];
        cmd.clear = BinClear{x0, y0, x1, y1, pixel};
        cmd.state = -1;
    }
    for (int ty = ty0; ty <= ty1; ++ty)
        for (int tx = tx0; tx <= tx1; ++tx) {
            if (whole(tx, ty)) {
                TileList& l = lists[ty * tilesX + tx];
                l = TileList{};
                l.cleared = true;
                l.pixel = pixel;
            } else {
                Append(ty * tilesX + tx, index);
            }
        }
}

void TileBins::Flush() {
    if (!pending) return;
    Unlink(this);
    pending = false;
    Replay();
    std::fill(&lists[0], &lists[0] + tilesX * tilesY, TileList{});
    commandCount = 0;
    chunkCount = 1;
}

void TileBins::Replay() {
    // Tiles with commands, in order, each replayed knowing the next one.
    const TileList* prev = nullptr;
    RECT prevRect{};
    for (int ty = 0; ty < tilesY; ++ty) {
        const int top = ty * kTileHeight, bottom = std::min(top + kTileHeight, height);
        for (int tx = 0; tx < tilesX; ++tx) {
            const int left = tx * kTileWidth, right = std::min(left + kTileWidth, width);
            const TileList& l = lists[ty * tilesX + tx];
            if (l.head) {
                if (prev) ReplayTile(*prev, prevRect, &l);
                else PrefetchChunk(l.head, 0);
                prev = &l;
                prevRect = RECT{left, top, right, bottom};
            } else if (l.cleared) {
                StreamFill(bits, pitch, kind, RECT{left, top, right, bottom}, l.pixel);
            }
        }
    }
    if (prev) ReplayTile(*prev, prevRect, nullptr);
    display::EndStreaming();
}

// Asks for the chunk's line and, when it is already there, for its commands.
inline void TileBins::PrefetchChunk(uint32_t c, int commandsToo) const {
    const BinChunk& k = chunks[c];
    __builtin_prefetch(&k);
    for (int i = 0; i < commandsToo; ++i) {
        const char* p = reinterpret_cast<const char*>(&commands[k.refs[i]]);
        __builtin_prefetch(p);
        __builtin_prefetch(p + sizeof(BinCommand) - 1);
    }
}

void TileBins::ReplayTile(const TileList& l, const RECT& tile, const TileList* after) {
    // Commands sit in submission order, a tile's far apart, and so do the
    // chunks: a chunk's line is asked for one chunk ahead of its commands,
    // which are asked for one chunk ahead of their drawing, across tiles.
    if (after) PrefetchChunk(after->head, 0);
    const int bpp = BytesPerPixel(kind);
    const int localPitch = kTileWidth * bpp;
    const int w = tile.right - tile.left, h = tile.bottom - tile.top;
    uint8_t* const local = buffer->bytes;
    uint8_t* const out = bits + static_cast<size_t>(tile.top) * pitch + static_cast<size_t>(tile.left) * bpp;
    if (l.cleared) {
        FillRect(local, localPitch, kind, RECT{0, 0, w, h}, l.pixel);
    } else {
        for (int y = 0; y < h; ++y)
            std::memcpy(local + y * localPitch, out + static_cast<size_t>(y) * pitch, static_cast<size_t>(w) * bpp);
    }
    // The target's address arithmetic lands in the buffer: pixel (x, y) of
    // the tile is at origin + y * localPitch + x * bpp.
    uint8_t* const origin = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(local) -
                                                       static_cast<uintptr_t>(tile.top) * localPitch -
                                                       static_cast<uintptr_t>(tile.left) * bpp);
    RasterState st;
    TriangleFn fn = nullptr;
    int32_t current = -1;
    for (uint32_t c = l.head; c;) {
        const BinChunk& chunk = chunks[c];
        const int n = c == l.tail ? static_cast<int>(l.used) : kChunkRefs;
        if (chunk.next) {
            const uint32_t next = chunk.next;
            PrefetchChunk(next, next == l.tail ? static_cast<int>(l.used) : kChunkRefs);
            if (const uint32_t then = chunks[next].next) PrefetchChunk(then, 0);
        } else if (after) {
            PrefetchChunk(after->head, after->head == after->tail ? static_cast<int>(after->used) : kChunkRefs);
        }
        for (int k = 0; k < n; ++k) {
            const BinCommand& cmd = commands[chunk.refs[k]];
            if (cmd.state < 0) {
                const BinClear& q = cmd.clear;
                const RECT r{std::max<LONG>(q.x0, tile.left) - tile.left, std::max<LONG>(q.y0, tile.top) - tile.top,
                             std::min<LONG>(q.x1, tile.right) - tile.left, std::min<LONG>(q.y1, tile.bottom) - tile.top};
                FillRect(local, localPitch, kind, r, q.pixel);
                continue;
            }
            if (cmd.state != current) {
                current = cmd.state;
                st = states[current];
                st.bits = origin;
                st.pitch = localPitch;
                st.cached = true;
                st.clipX0 = std::max<int>(st.clipX0, tile.left);
                st.clipY0 = std::max<int>(st.clipY0, tile.top);
                st.clipX1 = std::min<int>(st.clipX1, tile.right);
                st.clipY1 = std::min<int>(st.clipY1, tile.bottom);
                fn = stateFns[current];
            }
            fn(st, cmd.v[0], cmd.v[1], cmd.v[2]);
        }
        c = chunk.next;
    }
    StreamRows(local, localPitch, out, pitch, w * bpp, h);
}

void BinTriangle(const RasterState& st, const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) {
    st.bins->AddTriangle(st.binState, a, b, c);
}

void FlushDrawingOn(const Surface* s, const TileBins* except) {
    for (TileBins* b = g_pending; b;) {
        TileBins* next = b->nextPending;
        if (b != except && b->Touches(s)) b->Flush();
        b = next;
    }
}

void FlushAllDrawing() {
    while (g_pending) g_pending->Flush();
}

}  // namespace directx
