// A test double for IDirect3DDevice7 that records every call with its
// arguments by value (matrices, materials and lights are copied) and keeps
// the state the scene relies on: the three transforms (identity at start,
// as on the platform), the material, stage 0's texture. Each draw also
// records the transforms and material in force when it was issued, which
// is what the picture would be made with.
//
// Records go into room reserved up front, so recording never allocates;
// calls past that room are counted in `dropped` instead.
#pragma once

#include <d3d.h>
#include <string.h>

#include <vector>

// One value for each method that RecordingDevice overrides. QueryInterface is 0, so a zeroed
// record carries that name until Record sets its op.
enum class Op {
    QueryInterface, AddRef, Release, GetCaps, BeginScene, EndScene, GetDirect3D, SetRenderTarget,
    GetRenderTarget, Clear, SetTransform, GetTransform, SetViewport, MultiplyTransform, GetViewport,
    SetMaterial, GetMaterial, SetLight, GetLight, SetRenderState, GetRenderState, DrawPrimitive,
    DrawIndexedPrimitive, GetTexture, SetTexture, GetTextureStageState, SetTextureStageState, LightEnable,
    GetLightEnable,
};

// One recorded call. It has a fixed size and owns nothing, so adding one within the reserved room
// needs no heap. Fields that a call does not use stay zero.
struct DeviceCall {
    Op op;
    DWORD args[7];          // integer arguments in the order the method takes them
    // Only the addresses are kept, not what they point to, so tests compare them and do not read
    // old contents through them.
    const void* ptrs[2];    // pointer arguments: vertices and indices, or a surface
    float z;                // Clear's depth
    D3DMATRIX matrix;       // SetTransform / MultiplyTransform argument
    D3DMATERIAL7 material;  // SetMaterial argument, or the material in force at a draw
    D3DLIGHT7 light;        // SetLight argument
    // DrawIndexedPrimitive fills these from the device's current transforms.
    D3DMATRIX world, view, projection;  // in force at a draw
};

// The test owns the device, as a plain object: AddRef and Release are recorded but keep no count
// and destroy nothing.
class RecordingDevice : public IDirect3DDevice7 {
public:
    // Must cover the longest run of calls between two Forget calls. A frame of the court makes
    // three calls per draw and seven more, so 2728 draws, or 8191 calls, still fit.
    static constexpr size_t kRoom = 8192;

    std::vector<DeviceCall> calls;
    size_t dropped = 0;
    HRESULT beginSceneResult = D3D_OK;
    IDirectDrawSurface7* renderTarget = nullptr;  // handed out (AddRef'd) by GetRenderTarget

    // The order matters: Slot turns a transform type into an index here.
    D3DMATRIX transforms[3];  // world, view, projection
    D3DMATERIAL7 currentMaterial = {};
    IDirectDrawSurface7* texture0 = nullptr;

    RecordingDevice() {
        // Reserved before the first call, because Record treats the vector's capacity as its limit
        // and does not grow it.
        calls.reserve(kRoom);
        for (D3DMATRIX& m : transforms) SetIdentity(m);
    }

    // Static and written out by hand, so tests can build expected matrices without the math
    // helpers.
    static void SetIdentity(D3DMATRIX& m) {
        memset(&m, 0, sizeof(m));
        m._11 = m._22 = m._33 = m._44 = 1.0f;
    }

    // Drops the records but keeps the vector's room and the device state. Transforms and material
    // therefore carry over into the next frame, as the tests of the trailing camera need. Pointers
    // returned by Of are dead afterwards.
    void Forget() {
        calls.clear();
        dropped = 0;
    }

    // Returns pointers into calls, in call order. They stay good while more calls are recorded,
    // since the vector does not move within its room, and end with Forget. The list itself uses
    // the heap, so keep this out of a stretch where allocations are counted.
    std::vector<const DeviceCall*> Of(Op op) const {
        std::vector<const DeviceCall*> found;
        for (const DeviceCall& c : calls) {
            if (c.op == op) found.push_back(&c);
        }
        return found;
    }

    // IUnknown
    HRESULT QueryInterface(REFIID, LPVOID* out) override {
        Record(Op::QueryInterface);
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override {
        Record(Op::AddRef);
        return 1;
    }
    ULONG Release() override {
        Record(Op::Release);
        return 1;
    }

    // IDirect3DDevice7
    HRESULT GetCaps(LPD3DDEVICEDESC7 desc) override {
        Record(Op::GetCaps);
        if (desc) memset(desc, 0, sizeof(*desc));
        return D3D_OK;
    }
    HRESULT BeginScene() override {
        Record(Op::BeginScene);
        // The attempt is recorded even when a test has set a failing result.
        return beginSceneResult;
    }
    HRESULT EndScene() override {
        Record(Op::EndScene);
        return D3D_OK;
    }
    HRESULT GetDirect3D(LPDIRECT3D7* out) override {
        Record(Op::GetDirect3D);
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT SetRenderTarget(LPDIRECTDRAWSURFACE7 target, DWORD flags) override {
        DeviceCall& c = Record(Op::SetRenderTarget);
        c.ptrs[0] = target;
        c.args[0] = flags;
        return D3D_OK;
    }
    HRESULT GetRenderTarget(LPDIRECTDRAWSURFACE7* out) override {
        Record(Op::GetRenderTarget);
        // Three outcomes: no place to store gives DDERR_INVALIDPARAMS, no target stores null and
        // gives E_FAIL, and success adds a reference that the caller must release.
        if (!out) return DDERR_INVALIDPARAMS;
        *out = renderTarget;
        if (!renderTarget) return E_FAIL;
        renderTarget->AddRef();
        return D3D_OK;
    }
    HRESULT Clear(DWORD count, LPD3DRECT rects, DWORD flags, D3DCOLOR color, D3DVALUE z, DWORD stencil) override {
        DeviceCall& c = Record(Op::Clear);
        c.args[0] = count;
        c.ptrs[0] = rects;
        c.args[1] = flags;
        c.args[2] = color;
        c.z = z;
        c.args[3] = stencil;
        return D3D_OK;
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, LPD3DMATRIX matrix) override {
        DeviceCall& c = Record(Op::SetTransform);
        c.args[0] = type;
        c.matrix = *matrix;
        // Types other than the three kept ones are recorded but change no state. The matrix is
        // read in any case, so it must not be null.
        if (D3DMATRIX* slot = Slot(type)) *slot = *matrix;
        return D3D_OK;
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE type, LPD3DMATRIX matrix) override {
        Record(Op::GetTransform).args[0] = type;
        // For a type without a slot the caller's matrix is left as it was, and the result is still
        // D3D_OK.
        if (D3DMATRIX* slot = Slot(type)) *matrix = *slot;
        return D3D_OK;
    }
    HRESULT SetViewport(LPD3DVIEWPORT7) override {
        Record(Op::SetViewport);
        return D3D_OK;
    }
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE type, LPD3DMATRIX matrix) override {
        DeviceCall& c = Record(Op::MultiplyTransform);
        c.args[0] = type;
        // Only the argument is recorded; the kept transform does not change.
        c.matrix = *matrix;
        return D3D_OK;
    }
    HRESULT GetViewport(LPD3DVIEWPORT7 viewport) override {
        Record(Op::GetViewport);
        if (viewport) memset(viewport, 0, sizeof(*viewport));
        return D3D_OK;
    }
    HRESULT SetMaterial(LPD3DMATERIAL7 material) override {
        Record(Op::SetMaterial).material = *material;
        currentMaterial = *material;
        return D3D_OK;
    }
    HRESULT GetMaterial(LPD3DMATERIAL7 material) override {
        Record(Op::GetMaterial);
        *material = currentMaterial;
        return D3D_OK;
    }
    HRESULT SetLight(DWORD index, LPD3DLIGHT7 light) override {
        DeviceCall& c = Record(Op::SetLight);
        c.args[0] = index;
        c.light = *light;
        return D3D_OK;
    }
    HRESULT GetLight(DWORD index, LPD3DLIGHT7 light) override {
        Record(Op::GetLight).args[0] = index;
        // Answers zeros whatever SetLight was given, as the lights live only in the records.
        if (light) memset(light, 0, sizeof(*light));
        return D3D_OK;
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
        DeviceCall& c = Record(Op::SetRenderState);
        c.args[0] = state;
        c.args[1] = value;
        return D3D_OK;
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, LPDWORD value) override {
        Record(Op::GetRenderState).args[0] = state;
        if (value) *value = 0;
        return D3D_OK;
    }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, LPVOID vertices, DWORD count, DWORD flags) override {
        DeviceCall& c = Record(Op::DrawPrimitive);
        c.args[0] = type;
        c.args[1] = fvf;
        c.ptrs[0] = vertices;
        c.args[2] = count;
        c.args[3] = flags;
        return D3D_OK;
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, LPVOID vertices, DWORD vertexCount,
                                 LPWORD indices, DWORD indexCount, DWORD flags) override {
        DeviceCall& c = Record(Op::DrawIndexedPrimitive);
        c.args[0] = type;
        c.args[1] = fvf;
        c.ptrs[0] = vertices;
        c.args[2] = vertexCount;
        c.ptrs[1] = indices;
        c.args[3] = indexCount;
        c.args[4] = flags;
        // Copied now, because the scene changes material and world for the next draw and sets the
        // camera only after the last one. Reading the current state after the frame would show the
        // wrong values.
        c.material = currentMaterial;
        c.world = transforms[0];
        c.view = transforms[1];
        c.projection = transforms[2];
        return D3D_OK;
    }
    HRESULT GetTexture(DWORD stage, LPDIRECTDRAWSURFACE7* out) override {
        Record(Op::GetTexture).args[0] = stage;
        if (out) *out = nullptr;
        return D3D_OK;
    }
    HRESULT SetTexture(DWORD stage, LPDIRECTDRAWSURFACE7 texture) override {
        DeviceCall& c = Record(Op::SetTexture);
        c.args[0] = stage;
        c.ptrs[0] = texture;
        // Other stages are recorded only. The pointer is held without adding a reference.
        if (stage == 0) texture0 = texture;
        return D3D_OK;
    }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, LPDWORD value) override {
        DeviceCall& c = Record(Op::GetTextureStageState);
        c.args[0] = stage;
        c.args[1] = state;
        if (value) *value = 0;
        return D3D_OK;
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) override {
        DeviceCall& c = Record(Op::SetTextureStageState);
        c.args[0] = stage;
        c.args[1] = state;
        c.args[2] = value;
        return D3D_OK;
    }
    HRESULT LightEnable(DWORD index, BOOL enable) override {
        DeviceCall& c = Record(Op::LightEnable);
        c.args[0] = index;
        c.args[1] = (DWORD)enable;
        return D3D_OK;
    }
    HRESULT GetLightEnable(DWORD index, BOOL* enabled) override {
        Record(Op::GetLightEnable).args[0] = index;
        if (enabled) *enabled = FALSE;
        return D3D_OK;
    }

private:
    // Takes the writes of calls past the room, so the methods can fill in their record without
    // checking for a full list.
    DeviceCall scratch_ = {};

    // Adds a zeroed record and returns it for the caller to fill. The reference must be used
    // before the next call to Record, since scratch_ is shared by all dropped calls.
    DeviceCall& Record(Op op) {
        if (calls.size() == calls.capacity()) {
            ++dropped;
            scratch_ = DeviceCall{};
            return scratch_;
        }
        calls.push_back(DeviceCall{});
        calls.back().op = op;
        return calls.back();
    }

    D3DMATRIX* Slot(D3DTRANSFORMSTATETYPE type) {
        // World, view and projection are 1, 2 and 3 in Direct3D, so they map to indices 0, 1 and
        // 2.
        if (type >= D3DTRANSFORMSTATE_WORLD && type <= D3DTRANSFORMSTATE_PROJECTION) return &transforms[type - 1];
        return nullptr;
    }
};
