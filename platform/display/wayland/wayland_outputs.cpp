// The wayland backend's outputs: the desktop mode is the first output's
// current mode in pixels (a scale-2 4K output is still 3840x2160), and the
// full-screen window covers every other output with a black full-screen
// surface of its own (a layer surface where the layer shell is offered, with
// no keyboard), redone as outputs come and go.
#include "display/wayland/wayland_internal.h"

#include <algorithm>

namespace wl {

namespace {

void OnGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {}

void OnMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t refresh) {
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    Output* o = static_cast<Output*>(data);
    o->width = width;
    o->height = height;
    o->refreshMhz = refresh;
}

void OnDone(void* data, wl_output*) {
    static_cast<Output*>(data)->done = true;
    g->outputsChanged = true;
}

void OnScale(void* data, wl_output*, int32_t factor) { static_cast<Output*>(data)->scale = std::max(1, factor); }

// Version 3: no name or description events.
const wl_output_listener kOutput = {OnGeometry, OnMode, OnDone, OnScale, nullptr, nullptr};

bool Usable(const Output* o) { return o->width > 0 && o->height > 0; }

}  // namespace

void BindOutput(uint32_t name, uint32_t version) {
    auto o = std::make_unique<Output>();
    o->name = name;
    o->output = static_cast<wl_output*>(wl_registry_bind(g->registry, name, &wl_output_interface, std::min(version, 3u)));
    wl_output_add_listener(o->output, &kOutput, o.get());
    g->outputs.push_back(std::move(o));
}

bool DropOutput(uint32_t name) {
    State& s = *g;
    auto it = std::find_if(s.outputs.begin(), s.outputs.end(), [&](auto& o) { return o->name == name; });
    if (it == s.outputs.end()) return false;
    Output* gone = it->get();
    for (auto& [id, surface] : s.surfaces) {
        if (surface->on == gone) surface->on = nullptr;
        if (surface->coverOutput == gone) surface->coverOutput = nullptr;
    }
    wl_output_destroy(gone->output);
    s.outputs.erase(it);
    return true;
}

Output* FirstOutput() {
    for (auto& o : g->outputs)
        if (Usable(o.get())) return o.get();
    return nullptr;
}

Output* OutputOf(wl_output* output) {
    for (auto& o : g->outputs)
        if (o->output == output) return o.get();
    return nullptr;
}

display::DesktopMode DesktopMode() {
    Output* o = FirstOutput();
    if (!o) return display::DesktopMode{640, 480, 32};
    return display::DesktopMode{o->width, o->height, 32};
}

int RefreshHz() {
    Output* o = FirstOutput();
    int hz = o ? (o->refreshMhz + 500) / 1000 : 0;
    return hz > 0 ? hz : 60;
}

void UpdateCovers() {
    State& s = *g;
    Surface* saver = s.fullScreen ? SurfaceOf(s.fullScreen) : nullptr;
    if (saver && saver->closed && saver->eglWindow) {
        // EGL draws on this surface and cannot be given another: the saver
        // is asked to close, as when the compositor closes a window.
        saver->closed = false;
        Event e;
        e.type = EventType::CloseRequest;
        e.window = s.fullScreen;
        s.pending.push_back(e);
    } else if (saver && saver->closed && FirstOutput()) {
        // Its output went: the court goes on the first one left, painted anew.
        Surface* again = NewLayerSurface(s.fullScreen, true, true, FirstOutput(), 0, 0);
        again->cursorHidden = saver->cursorHidden;
        DropSurface(saver);
        s.surfaces[s.fullScreen].reset(again);
        saver = again;
    }
    Output* mine = saver ? (saver->on ? saver->on : FirstOutput()) : nullptr;
    // Covers that are no longer wanted: no saver, their output gone, or the saver's own.
    for (auto it = s.surfaces.begin(); it != s.surfaces.end();) {
        Surface* c = it->second.get();
        if (c->coverFor && (!saver || c->coverFor != s.fullScreen || !c->coverOutput || c->coverOutput == mine || c->closed)) {
            DropSurface(c);
            it = s.surfaces.erase(it);
        } else {
            ++it;
        }
    }
    if (!saver) return;
    for (auto& o : s.outputs) {
        if (o.get() == mine || !Usable(o.get())) continue;
        bool covered = false;
        for (auto& [id, c] : s.surfaces) covered |= c->coverOutput == o.get();
        if (covered) continue;
        WindowId id = s.nextId++;
        Surface* c = s.layerShell ? NewLayerSurface(id, true, false, o.get(), 0, 0) : NewSurface(id, "", true, o->output, nullptr);
        c->coverFor = s.fullScreen;
        c->coverOutput = o.get();
        c->cursorHidden = saver->cursorHidden;
        s.surfaces[id].reset(c);
    }
    FlushOut();
}

}  // namespace wl
