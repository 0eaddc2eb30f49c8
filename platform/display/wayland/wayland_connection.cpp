// The wayland backend: windows, input and presentation on a Wayland
// compositor. This file holds the connection, the registry and the event
// loop; the table at its end is the backend.
//
// Globals used: wl_compositor, wl_shm (XRGB8888, and RGB565 where offered),
// xdg_wm_base, wl_seat, wl_output, and wp_viewporter where offered (without
// it a frame smaller than its window is scaled here, as on x11); where
// offered, zwlr_layer_shell_v1 for the full-screen window (overlay layer
// surfaces, wayland_window.cpp) and zwlr_input_inhibit_manager_v1, whose
// inhibitor is held while it is shown: no other client gets input then.
//
// A lost connection ends the process with 255 and one line, as a lost X
// display does: nothing can be shown or read any more.
#include "display/wayland/wayland_internal.h"

#include <errno.h>

#include "kernel/platform_internal.h"

namespace wl {

State* g = nullptr;

void Lost() {
    fprintf(stderr, "plonkade: lost the connection to the Wayland compositor\n");
    _exit(255);
}

void FlushOut() {
    while (wl_display_flush(g->dpy) < 0) {
        if (errno != EAGAIN) Lost();
        pollfd p{wl_display_get_fd(g->dpy), POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0) Lost();
    }
}

int64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void Pump(int timeoutMs, int wakeFd) {
    State& s = *g;
    while (wl_display_prepare_read(s.dpy) != 0)
        if (wl_display_dispatch_pending(s.dpy) < 0) Lost();
    FlushOut();
    pollfd p[2] = {{wl_display_get_fd(s.dpy), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int n = poll(p, wakeFd >= 0 ? 2 : 1, timeoutMs);
    if (n > 0 && (p[0].revents & (POLLIN | POLLERR | POLLHUP))) {
        if (wl_display_read_events(s.dpy) < 0) Lost();
    } else {
        wl_display_cancel_read(s.dpy);
    }
    if (wl_display_dispatch_pending(s.dpy) < 0) Lost();
}

namespace {

void OnShmFormat(void*, wl_shm*, uint32_t format) {
    if (format == WL_SHM_FORMAT_RGB565) g->has565 = true;
}
const wl_shm_listener kShm = {OnShmFormat};

void OnPing(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBase = {OnPing};

void OnGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    State& s = *g;
    auto bind = [&](const wl_interface* iface, uint32_t most) {
        return wl_registry_bind(registry, name, iface, std::min(version, most));
    };
    if (!strcmp(interface, wl_compositor_interface.name)) {
        s.compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    } else if (!strcmp(interface, wl_shm_interface.name)) {
        s.shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
        wl_shm_add_listener(s.shm, &kShm, nullptr);
    } else if (!strcmp(interface, xdg_wm_base_interface.name)) {
        s.wmBase = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
        xdg_wm_base_add_listener(s.wmBase, &kWmBase, nullptr);
    } else if (!strcmp(interface, wp_viewporter_interface.name)) {
        s.viewporter = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
    } else if (!strcmp(interface, zwlr_layer_shell_v1_interface.name)) {
        s.layerShell = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 4));
        s.layerShellVersion = std::min(version, 4u);
    } else if (!strcmp(interface, zwlr_input_inhibit_manager_v1_interface.name)) {
        s.inhibitManager = static_cast<zwlr_input_inhibit_manager_v1*>(bind(&zwlr_input_inhibit_manager_v1_interface, 1));
    } else if (!strcmp(interface, wl_seat_interface.name)) {
        if (!s.seat) BindSeat(name, version);
    } else if (!strcmp(interface, wl_output_interface.name)) {
        BindOutput(name, version);
    }
}

void OnGlobalRemove(void*, wl_registry*, uint32_t name) {
    if (DropOutput(name)) g->outputsChanged = true;
}

const wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

void Roundtrip() {
    if (wl_display_roundtrip(g->dpy) < 0) Lost();
}

}  // namespace

bool Open(const char*) {
    const char* name = getenv("WAYLAND_DISPLAY");
    wl_display* dpy = wl_display_connect(nullptr);
    if (!dpy) {
        fprintf(stderr, "plonkade: cannot connect to the Wayland compositor '%s'\n",
                name && *name ? name : "wayland-0 (WAYLAND_DISPLAY is not set)");
        return false;
    }
    g = new State;
    State& s = *g;
    s.dpy = dpy;
    s.nextId = kFirstId;
    s.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    s.registry = wl_display_get_registry(dpy);
    wl_registry_add_listener(s.registry, &kRegistry, nullptr);
    Roundtrip();  // the globals
    Roundtrip();  // what they send when bound: formats, output modes, seat capabilities
    const char* missing = !s.compositor ? "wl_compositor" : !s.shm ? "wl_shm" : !s.wmBase ? "xdg_wm_base" : nullptr;
    if (missing) {
        fprintf(stderr, "plonkade: the Wayland compositor '%s' does not offer %s, which the saver needs to show "
                        "windows\n", name ? name : "", missing);
        Close();
        return false;
    }
    if (!FirstOutput()) {
        fprintf(stderr, "plonkade: the Wayland compositor '%s' has no output to show anything on\n", name ? name : "");
        Close();
        return false;
    }
    // Where the pointer is taken to be until it enters one of our surfaces.
    s.pointerX = DesktopMode().width / 2;
    s.pointerY = DesktopMode().height / 2;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) s.runtimeDir = std::string(runtime) + "/plonkade-" + (name && *name ? name : "wayland-0");
    return true;
}

void Close() {
    if (!g) return;
    State& s = *g;
    while (!s.topLevels.empty()) DestroyWindow(s.topLevels.back());
    for (auto& [id, surface] : s.surfaces) DropSurface(surface.get());
    s.surfaces.clear();
    DropInput();
    for (auto& o : s.outputs) wl_output_destroy(o->output);
    if (s.viewporter) wp_viewporter_destroy(s.viewporter);
    if (s.inhibitor) zwlr_input_inhibitor_v1_destroy(s.inhibitor);
    if (s.inhibitManager) zwlr_input_inhibit_manager_v1_destroy(s.inhibitManager);
    if (s.layerShell) {
        if (s.layerShellVersion >= 3) zwlr_layer_shell_v1_destroy(s.layerShell);
        else wl_proxy_destroy(reinterpret_cast<wl_proxy*>(s.layerShell));
    }
    if (s.wmBase) xdg_wm_base_destroy(s.wmBase);
    if (s.shm) wl_shm_destroy(s.shm);
    if (s.compositor) wl_compositor_destroy(s.compositor);
    wl_registry_destroy(s.registry);
    wl_display_flush(s.dpy);
    wl_display_disconnect(s.dpy);
    if (s.xkb) xkb_context_unref(s.xkb);
    delete g;
    g = nullptr;
}

void Flush() {
    if (!g) return;
    CommitDirty();
    FlushOut();
}

bool PollEvent(Event* out) {
    State& s = *g;
    if (s.pending.empty()) {
        CommitDirty();
        Pump(0);
        NoteFocus();
        if (s.outputsChanged) {
            s.outputsChanged = false;
            UpdateCovers();
        }
    }
    if (s.pending.empty()) return false;
    *out = s.pending.front();
    s.pending.pop_front();
    return true;
}

void WaitEvents(int timeoutMs, int wakeFd) {
    State& s = *g;
    if (!s.pending.empty()) return;
    CommitDirty();
    Pump(timeoutMs, wakeFd);
}

namespace {

// The full-screen surface has the seat's focus, and holds the input
// inhibitor where there is one (wayland_window.cpp); nothing more to take.
bool GrabInput(WindowId) { return true; }
void UngrabInput() {}
void WarpPointer(int, int) {}  // Wayland clients cannot move the pointer

const display::Backend kBackend = {
    "wayland",
    Open,
    Close,
    DesktopMode,
    RefreshHz,
    WaitForRefresh,
    CreateWindow,
    DestroyWindow,
    MapWindow,
    MoveWindow,
    WindowExists,
    SetTitle,
    SetClassProperty,
    nullptr,  // setIcon: the compositor takes icons from the desktop entry of the app id
    SetBackground,
    ClientSize,
    ScreenOrigin,
    Present,
    Present565,
    FillRect,
    PollEvent,
    WaitEvents,
    SetCursorVisible,
    QueryPointer,
    nullptr,  // windowAt: events name their window
    WarpPointer,
    GrabInput,
    UngrabInput,
    RaiseAndFocus,
    nullptr,  // setFocus: only the compositor moves the keyboard focus
    FocusedTopLevel,
    FindTopLevel,
    nullptr,  // postForeign: no messages between processes here
    nullptr,  // beep
    nullptr,  // hasInputMethod
    nullptr,  // setInputMethodEnabled
    nullptr,  // setGrabLock
    Flush,
    nullptr,  // scanOut: every frame is copied into a shared buffer
    nullptr,  // releaseScanOut
    GlNativeDisplay,
    GlWindowVisual,
    PresentRows,
    nullptr,  // glGuard: a dead compositor connection makes EGL calls fail, not hang
    PresentFit,
    GlPlatform,
    GlNativeWindow,
};

}  // namespace

}  // namespace wl

namespace display {
const Backend* WaylandBackend() { return &wl::kBackend; }
}  // namespace display
