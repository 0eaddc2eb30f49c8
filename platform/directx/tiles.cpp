// Recording, sorting and replaying deferred commands; see tiles.h.
#include "directx/tiles.h"

#include <algorithm>
#include <new>

#include "directx/pixels.h"

namespace directx {

// Records triangles and clears per screen tile and replays them tile by tile through a small
// buffer. A draw asks State for an index, then BinTriangle or AddTriangle stores the command once
// and Append puts its index on the list of each tile it touches. AddClear either restarts a tile's
// list or records a command. Flush leads to Replay and ReplayTile, then empties the lists for the
// next round. Instances with work waiting are linked on g_pending, through which FlushDrawingOn
// and FlushAllDrawing reach them.
DeferPolicy g_deferPolicy = DeferPolicy::BySize;

namespace {

// Head of an intrusive list, newest first. MarkPending adds an instance and Flush or the
// destructor removes it, so membership follows the pending flag.
TileBins* g_pending = nullptr;

// Every field of RasterState but the binning ones.
bool SameState(const RasterState& a, const RasterState& b) {
    static_assert(sizeof(RasterState) <= 96, "SameState compares every field: update it when RasterState grows");
    return a.bits == b.bits && a.pitch == b.pitch && a.kind == b.kind && a.clipX0 == b.clipX0 &&
           a.clipY0 == b.clipY0 && a.clipX1 == b.clipX1 && a.clipY1 == b.clipY1 && a.zbits == b.zbits &&
           a.zpitch == b.zpitch && a.zkind == b.zkind && a.zmax == b.zmax && a.zwrite == b.zwrite &&
           a.zfunc == b.zfunc && a.dither == b.dither && a.cull == b.cull && a.scalar == b.scalar;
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

TileBins::TileBins()
    : commands(new (std::nothrow) BinCommand[kMaxBinCommands]),
      refs(new (std::nothrow) uint32_t[kMaxBinRefs]),
      tileStart(new (std::nothrow) uint32_t[kMaxTilesX * kMaxTilesY]()),
      states(new (std::nothrow) RasterState[kMaxBinStates]),
      stateFns(new (std::nothrow) TriangleFn[kMaxBinStates]) {}

// Commands still waiting are dropped, not replayed. Call Flush first if they must reach the
// target.
TileBins::~TileBins() {
    if (Pending()) Unlink(this);
}

bool TileBins::Usable() const { return commands && refs && tileStart && states && stateFns; }

bool TileBins::Wants(const Surface& t) {
    if (g_deferPolicy == DeferPolicy::Never) return false;
    if (t.kind != PixelKind::RGB565 && t.kind != PixelKind::XRGB8888) return false;
    if ((t.width + kTileWidth - 1) / kTileWidth > kMaxTilesX || (t.height + kTileHeight - 1) / kTileHeight > kMaxTilesY)
        return false;
    return g_deferPolicy == DeferPolicy::Always || t.bytes >= kDeferBytes;
}

void TileBins::Bind(Surface* t, Surface* z) {
    // The fields are compared as well as the pointers, because replay writes through the copies
    // kept here and the same Surface may by now have other bits or another size.
    if (t == target && z == depth && t->bits == bits && t->pitch == pitch && t->kind == kind && t->width == width &&
        t->height == height)
        return;
    // Must run before the members below change: Replay still needs the old bits, pitch and tile
    // grid for what was recorded.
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
    // Waiting commands refer to entries by index, so they are replayed before the table restarts.
    // Indices returned earlier are stale from then on. This is the only place that resets the
    // table; a plain Flush keeps it.
    if (stateCount == kMaxBinStates) {
        Flush();
        stateCount = 0;
    }
    RasterState& s = states[stateCount];
    s = st;
    // Replay draws with this copy, so it must not point back at the recorder.
    s.bins = nullptr;
    s.binState = -1;
    stateFns[stateCount] = SelectTriangleFn(s);
    return stateCount++;
}

void TileBins::AddTriangle(int32_t state, const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) {
    const RasterState& s = states[state];
    // Pixel centres the triangle may cover: floor of the snapped extremes
    // (one column or row too many at worst, which draws nothing).
    const int64_t x0 = std::max<int64_t>(std::min({a.sx, b.sx, c.sx}) >> kSubPixelBits, s.clipX0);
    const int64_t x1 = std::min<int64_t>((std::max({a.sx, b.sx, c.sx}) >> kSubPixelBits) + 1, s.clipX1);
    const int64_t y0 = std::max<int64_t>(std::min({a.sy, b.sy, c.sy}) >> kSubPixelBits, s.clipY0);
    const int64_t y1 = std::min<int64_t>((std::max({a.sy, b.sy, c.sy}) >> kSubPixelBits) + 1, s.clipY1);
    if (x0 >= x1 || y0 >= y1) return;
    BinCommand cmd;
    cmd.v[0] = a;
    cmd.v[1] = b;
    cmd.v[2] = c;
    cmd.x0 = static_cast<int32_t>(x0);
    cmd.y0 = static_cast<int32_t>(y0);
    cmd.x1 = static_cast<int32_t>(x1);
    cmd.y1 = static_cast<int32_t>(y1);
    cmd.pixel = 0;
    cmd.state = state;
    Add(cmd);
}

void TileBins::AddClear(const RECT& r, uint32_t pixel) {
    BinCommand cmd{};
    cmd.x0 = std::max<LONG>(r.left, 0);
    cmd.y0 = std::max<LONG>(r.top, 0);
    cmd.x1 = std::min<LONG>(r.right, width);
    cmd.y1 = std::min<LONG>(r.bottom, height);
    if (cmd.x0 >= cmd.x1 || cmd.y0 >= cmd.y1) return;
    cmd.pixel = pixel;
    cmd.state = -1;
    Add(cmd);
}

void TileBins::Add(const BinCommand& c) {
    const int tx0 = c.x0 / kTileWidth, tx1 = (c.x1 - 1) / kTileWidth;
    const int ty0 = c.y0 / kTileHeight, ty1 = (c.y1 - 1) / kTileHeight;
    const int n = (tx1 - tx0 + 1) * (ty1 - ty0 + 1);
    if (commandCount == kMaxBinCommands || refCount + n > kMaxBinRefs) Flush();
    if (commandCount == 0) Link(this);
    commands[commandCount++] = c;
    refCount += n;
    for (int ty = ty0; ty <= ty1; ++ty) {
        uint32_t* row = &tileStart[ty * tilesX];
        for (int tx = tx0; tx <= tx1; ++tx) ++row[tx];
    }
}

void TileBins::Flush() {
    if (commandCount == 0) return;

    Unlink(this);
    // Counts to start offsets, then each tile's commands in submission order.
    const int tiles = tilesX * tilesY;
    uint32_t sum = 0;
    for (int t = 0; t < tiles; ++t) {
        const uint32_t n = tileStart[t];
        tileStart[t] = sum;
        sum += n;
    }
    for (int i = 0; i < commandCount; ++i) {
        const BinCommand& c = commands[i];
        const int tx0 = c.x0 / kTileWidth, tx1 = (c.x1 - 1) / kTileWidth;
        const int ty0 = c.y0 / kTileHeight, ty1 = (c.y1 - 1) / kTileHeight;
        for (int ty = ty0; ty <= ty1; ++ty) {
            uint32_t* row = &tileStart[ty * tilesX];
            for (int tx = tx0; tx <= tx1; ++tx) refs[row[tx]++] = static_cast<uint32_t>(i);
        }
    }
    // tileStart[t] is now the end of tile t's commands.
    Replay();
    std::fill(&tileStart[0], &tileStart[0] + tiles, 0u);
    commandCount = 0;
    refCount = 0;
}

void TileBins::Replay() {
    uint32_t begin = 0;
    for (int ty = 0; ty < tilesY; ++ty) {
        const int top = ty * kTileHeight, bottom = std::min(top + kTileHeight, height);
        for (int tx = 0; tx < tilesX; ++tx) {
            const int left = tx * kTileWidth, right = std::min(left + kTileWidth, width);
            const uint32_t end = tileStart[ty * tilesX + tx];
            RasterState local;
            TriangleFn fn = nullptr;
            int32_t current = -1;
            // The next tile's rows are fetched while this one is drawn,
            // spread over its commands, so the next clear does not wait on
            // memory (short rows far apart defeat the hardware prefetcher).
            const int nextLeft = tx + 1 < tilesX ? left + kTileWidth : 0;
            const int nextTop = tx + 1 < tilesX ? top : top + kTileHeight;
            const int nextRight = std::min(nextLeft + kTileWidth, width);
            const int nextBottom = std::min(nextTop + kTileHeight, height);
            const size_t bpp = static_cast<size_t>(BytesPerPixel(kind));
            const size_t rowBytes = nextRight > nextLeft ? (nextRight - nextLeft) * bpp : 0;
            const int commandsHere = static_cast<int>(end - begin);
            const int rowsPerCommand = commandsHere ? (kTileHeight + commandsHere - 1) / commandsHere : 0;
            int fetchRow = nextTop;
            for (uint32_t k = begin; k < end; ++k) {
                for (int n = 0; n < rowsPerCommand && fetchRow < nextBottom; ++n, ++fetchRow) {
                    const uint8_t* p = bits + static_cast<size_t>(fetchRow) * pitch + nextLeft * bpp;
                    for (size_t o = 0; o < rowBytes; o += 64) __builtin_prefetch(p + o, 1, 3);
                }
                if (k + 8 < end) {
                    // Commands sit in submission order, a tile's far apart.
                    const char* ahead = reinterpret_cast<const char*>(&commands[refs[k + 8]]);
                    __builtin_prefetch(ahead);
                    __builtin_prefetch(ahead + sizeof(BinCommand) - 1);
                }
                const BinCommand& c = commands[refs[k]];
                if (c.state < 0) {
                    const RECT r{std::max(c.x0, left), std::max(c.y0, top), std::min(c.x1, right),
                                 std::min(c.y1, bottom)};
                    FillRect(bits, pitch, kind, r, c.pixel);
                    continue;
                }
                if (c.state != current) {
                    current = c.state;
                    local = states[current];
                    local.clipX0 = std::max(local.clipX0, left);
                    local.clipY0 = std::max(local.clipY0, top);
                    local.clipX1 = std::min(local.clipX1, right);
                    local.clipY1 = std::min(local.clipY1, bottom);
                    fn = stateFns[current];
                }
                fn(local, c.v[0], c.v[1], c.v[2]);
            }
            begin = end;
        }
    }
}

// binState must come from State() on the same bins, with no table restart since.
void BinTriangle(const RasterState& st, const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) {
    st.bins->AddTriangle(st.binState, a, b, c);
}

void FlushDrawingOn(const Surface* s, const TileBins* except) {
    for (TileBins* b = g_pending; b;) {
        // Taken before Flush, which unlinks b and nulls its nextPending.
        TileBins* next = b->nextPending;
        if (b != except && b->Touches(s)) b->Flush();
        b = next;
    }
}

// Ends because each Flush removes the head from the list.
void FlushAllDrawing() {
    while (g_pending) g_pending->Flush();
}

}  // namespace directx
