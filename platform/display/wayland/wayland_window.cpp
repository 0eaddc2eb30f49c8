// The wayland backend's windows. A top-level window is an xdg_toplevel
// (app id "plonkade") while it is shown, but where the compositor offers
// the layer shell a full-screen window is an overlay layer surface (over
// everything, with the keyboard to itself) on the first output, and a
// window it owns (the password dialog) a layer surface centred above it; its child windows live only in
// the window tree and are composed into its buffer. A window that may not
// change size (a dialog) tells the compositor so with min = max size; a
// full-screen window asks to be full screen; an owned window names its
// owner's toplevel as its parent, so the compositor keeps it above (the
// password dialog over the full-screen surface).
//
// Single instance: Wayland shows no client another client's windows, so
// each top-level window of ours with a class is recorded as a file,
// $XDG_RUNTIME_DIR/plonkade-$WAYLAND_DISPLAY/PID-ID holding its class and
// title, locked (flock) for as long as the window lives. Another of our
// processes on the same compositor finds it there; a file nobody holds
// locked is left over from a process that died, and is removed.
#include "display/wayland/wayland_internal.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>

namespace wl {

namespace {

struct TopInfo {
    std::string title, className;
    bool fullScreen = false;
    bool fixedSize = false;
    WindowId owner = 0;
    int recordFd = -1;
    std::string recordPath;
};

std::map<WindowId, TopInfo> g_tops;
std::map<WindowId, std::string> g_foreign;  // foreign ids handed out, and their records
WindowId g_nextForeign = 1;
bool g_saidNoPreview = false;

TopInfo* Info(WindowId id) {
    auto it = g_tops.find(id);
    return it == g_tops.end() ? nullptr : &it->second;
}

void WriteRecord(WindowId id, TopInfo& t) {
    if (t.className.empty() || g->runtimeDir.empty()) return;
    if (t.recordFd < 0) {
        mkdir(g->runtimeDir.c_str(), 0700);
        t.recordPath = g->runtimeDir + "/" + std::to_string(getpid()) + "-" + std::to_string(id);
        t.recordFd = open(t.recordPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (t.recordFd < 0) {
            fprintf(stderr, "plonkade: cannot record the window in %s (%s); another start may not see it\n",
                    t.recordPath.c_str(), strerror(errno));
            return;
        }
        flock(t.recordFd, LOCK_EX);
    }
    std::string text = t.className + "\n" + t.title + "\n";
    if (ftruncate(t.recordFd, 0) != 0 || pwrite(t.recordFd, text.data(), text.size(), 0) != (ssize_t)text.size())
        fprintf(stderr, "plonkade: cannot record the window in %s (%s); another start may not see it\n",
                t.recordPath.c_str(), strerror(errno));
}

void DropRecord(TopInfo& t) {
    if (t.recordFd < 0) return;
    unlink(t.recordPath.c_str());
    close(t.recordFd);
    t.recordFd = -1;
}

// The class and title of another live process's record; false when the
// record is gone or left over (then removed).
bool ReadLiveRecord(const std::string& path, std::string* cls, std::string* title) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
        unlink(path.c_str());
        close(fd);
        return false;
    }
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return false;
    buf[n] = 0;
    char* nl = strchr(buf, '\n');
    if (!nl) return false;
    *nl = 0;
    char* end = strchr(nl + 1, '\n');
    if (end) *end = 0;
    *cls = buf;
    *title = nl + 1;
    return true;
}

void OnEnter(void* data, wl_surface*, wl_output* output) {
    Surface* s = static_cast<Surface*>(data);
    s->on = OutputOf(output);
    if (s->id == g->fullScreen) g->outputsChanged = true;
}
void OnLeave(void*, wl_surface*, wl_output*) {}
const wl_surface_listener kSurface = {OnEnter, OnLeave};

void Configured(Surface* s) {
    bool first = !s->configured;
    s->configured = true;
    if (s->coverFor) {
        CommitBlack(s);
        return;
    }
    if (first || !s->direct) s->dirty = true;
    // Shown for the first time: painted anew, as an X server's Expose asks.
    display::TreeWindow* w = first ? Find(s->id) : nullptr;
    if (!w) return;
    Event e;
    e.type = EventType::Exposed;
    e.window = s->id;
    e.width = w->width;
    e.height = w->height;
    g->pending.push_back(e);
}

void OnXdgConfigure(void* data, xdg_surface* xs, uint32_t serial) {
    xdg_surface_ack_configure(xs, serial);
    Configured(static_cast<Surface*>(data));
}
const xdg_surface_listener kXdgSurface = {OnXdgConfigure};

void OnLayerConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width, uint32_t height) {
    Surface* s = static_cast<Surface*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    if (s->fullScreen) {
        s->logicalW = (int)width;
        s->logicalH = (int)height;
    }
    Configured(s);
}

// Its output went: UpdateCovers puts the surface up anew elsewhere.
void OnLayerClosed(void* data, zwlr_layer_surface_v1*) {
    static_cast<Surface*>(data)->closed = true;
    g->outputsChanged = true;
}
const zwlr_layer_surface_v1_listener kLayerSurface = {OnLayerConfigure, OnLayerClosed};

void OnToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    Surface* s = static_cast<Surface*>(data);
    s->logicalW = width;
    s->logicalH = height;
}

void OnToplevelClose(void* data, xdg_toplevel*) {
    Surface* s = static_cast<Surface*>(data);
    Event e;
    e.type = EventType::CloseRequest;
    e.window = s->coverFor ? s->coverFor : s->id;
    g->pending.push_back(e);
}
// xdg_wm_base version 2: no bounds or capabilities events.
const xdg_toplevel_listener kToplevel = {OnToplevelConfigure, OnToplevelClose, nullptr, nullptr};

void DestroyTree(WindowId id) {
    State& s = *g;
    display::TreeWindow* w = Find(id);
    if (!w) return;
    std::vector<WindowId> children = w->children;
    for (WindowId c : children) DestroyTree(c);
    s.tree.windows.erase(id);
}

void MarkDirty(display::TreeWindow* w) {
    if (Surface* s = SurfaceOf(TopLevelOf(w)->id)) s->dirty = true;
}

void SetFixedSize(Surface* s, const TopInfo& t, int width, int height) {
    if (!s || !s->toplevel || !t.fixedSize) return;
    xdg_toplevel_set_min_size(s->toplevel, width, height);
    xdg_toplevel_set_max_size(s->toplevel, width, height);
}

}  // namespace

Surface* SurfaceOf(WindowId topLevel) {
    auto it = g->surfaces.find(topLevel);
    return it == g->surfaces.end() ? nullptr : it->second.get();
}

display::TreeWindow* Find(WindowId id) { return g->tree.Find(id); }

display::TreeWindow* TopLevelOf(display::TreeWindow* w) {
    while (w->parent)
        if (display::TreeWindow* p = Find(w->parent)) w = p;
        else break;
    return w;
}

Surface* NewSurface(WindowId id, const char* title, bool fullScreen, wl_output* output, Surface* parent) {
    State& st = *g;
    Surface* s = new Surface;
    s->id = id;
    s->fullScreen = fullScreen;
    s->surface = wl_compositor_create_surface(st.compositor);
    wl_surface_add_listener(s->surface, &kSurface, s);
    s->xdgSurface = xdg_wm_base_get_xdg_surface(st.wmBase, s->surface);
    xdg_surface_add_listener(s->xdgSurface, &kXdgSurface, s);
    s->toplevel = xdg_surface_get_toplevel(s->xdgSurface);
    xdg_toplevel_add_listener(s->toplevel, &kToplevel, s);
    xdg_toplevel_set_app_id(s->toplevel, "plonkade");
    if (title && *title) xdg_toplevel_set_title(s->toplevel, title);
    if (parent && parent->toplevel) xdg_toplevel_set_parent(s->toplevel, parent->toplevel);
    if (fullScreen) xdg_toplevel_set_fullscreen(s->toplevel, output);
    if (st.viewporter && fullScreen) s->viewport = wp_viewporter_get_viewport(st.viewporter, s->surface);
    wl_surface_commit(s->surface);
    return s;
}

Surface* NewLayerSurface(WindowId id, bool fullScreen, bool keyboard, Output* output, int width, int height) {
    State& st = *g;
    Surface* s = new Surface;
    s->id = id;
    s->fullScreen = fullScreen;
    s->on = output;
    s->surface = wl_compositor_create_surface(st.compositor);
    wl_surface_add_listener(s->surface, &kSurface, s);
    s->layer = zwlr_layer_shell_v1_get_layer_surface(st.layerShell, s->surface, output ? output->output : nullptr,
                                                      ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "plonkade");
    zwlr_layer_surface_v1_add_listener(s->layer, &kLayerSurface, s);
    if (fullScreen) {
        zwlr_layer_surface_v1_set_anchor(s->layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                       ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_exclusive_zone(s->layer, -1);  // over panels too, not beside them
        if (st.viewporter) s->viewport = wp_viewporter_get_viewport(st.viewporter, s->surface);
    } else {
        zwlr_layer_surface_v1_set_size(s->layer, (uint32_t)std::max(1, width), (uint32_t)std::max(1, height));
    }
    // Exclusive: the compositor gives it the keyboard and takes it away from no one else.
    zwlr_layer_surface_v1_set_keyboard_interactivity(s->layer, keyboard ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
                                                                        : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    wl_surface_commit(s->surface);
    return s;
}

void LowerFullScreen(bool lower) {
    State& st = *g;
    Surface* s = st.fullScreen ? SurfaceOf(st.fullScreen) : nullptr;
    if (!s || !s->layer || st.layerShellVersion < 2) return;
    zwlr_layer_surface_v1_set_layer(s->layer, lower ? ZWLR_LAYER_SHELL_V1_LAYER_TOP : ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY);
    wl_surface_commit(s->surface);
}

void DropSurface(Surface* s) {
    State& st = *g;
    if (st.keyFocus == s) st.keyFocus = nullptr;
    if (st.pointerOn == s) st.pointerOn = nullptr;
    if (st.paced == s) st.paced = nullptr;
    if (s->frame) wl_callback_destroy(s->frame);
    DropGlWindow(s);
    if (s->viewport) wp_viewport_destroy(s->viewport);
    if (s->layer) zwlr_layer_surface_v1_destroy(s->layer);
    if (s->toplevel) xdg_toplevel_destroy(s->toplevel);
    if (s->xdgSurface) xdg_surface_destroy(s->xdgSurface);
    if (s->surface) wl_surface_destroy(s->surface);
    FreeBuffers(s);
    s->frame = nullptr;
    s->viewport = nullptr;
    s->toplevel = nullptr;
    s->layer = nullptr;
    s->xdgSurface = nullptr;
    s->surface = nullptr;
}

WindowId CreateWindow(const display::WindowDesc& d) {
    State& s = *g;
    if (d.parent && !Find(d.parent)) return 0;
    if (d.width < 0 || d.height < 0 || d.width > 32767 || d.height > 32767) return 0;
    auto w = display::NewTreeWindow(s.nextId++, d);
    WindowId id = w->id;
    if (d.parent) {
        Find(d.parent)->children.push_back(id);
    } else {
        s.topLevels.push_back(id);
        TopInfo& t = g_tops[id];
        t.title = d.title ? d.title : "";
        t.className = d.className ? d.className : "";
        t.fullScreen = d.fullScreen;
        t.fixedSize = !d.fullScreen && (d.dialog || (!d.sizable && !d.maximizeBox));
        t.owner = d.owner;
        WriteRecord(id, t);
    }
    s.tree.windows[id] = std::move(w);
    return id;
}

void DestroyWindow(WindowId id) {
    State& s = *g;
    display::TreeWindow* w = Find(id);
    if (!w) return;
    if (w->parent) {
        display::TreeWindow* top = TopLevelOf(w);
        if (w->mapped) MarkDirty(top);
        s.tree.Unlink(w);
        DestroyTree(id);
        return;
    }
    MapWindow(id, false);
    if (TopInfo* t = Info(id)) DropRecord(*t);
    g_tops.erase(id);
    s.topLevels.erase(std::remove(s.topLevels.begin(), s.topLevels.end(), id), s.topLevels.end());
    DestroyTree(id);
}

void MapWindow(WindowId id, bool visible) {
    State& s = *g;
    display::TreeWindow* w = Find(id);
    if (!w || w->mapped == visible) return;
    w->mapped = visible;
    if (w->parent) {
        MarkDirty(w);
        return;
    }
    TopInfo* t = Info(id);
    Surface* saver = s.fullScreen ? SurfaceOf(s.fullScreen) : nullptr;
    // A window of ours over a full-screen layer surface (the password
    // dialog) is a layer surface too, above it and with the keyboard: an
    // xdg_toplevel would be under the overlay layer and never get a key.
    const bool overSaver = !t->fullScreen && saver && saver->layer && t->owner == s.fullScreen;
    if (visible) {
        TopInfo* owner = t->owner ? Info(t->owner) : nullptr;
        Surface* parent = owner ? SurfaceOf(t->owner) : nullptr;
        Surface* surface;
        if (t->fullScreen && s.layerShell) {
            surface = NewLayerSurface(id, true, true, FirstOutput(), 0, 0);
        } else if (overSaver) {
            LowerFullScreen(true);
            surface = NewLayerSurface(id, false, true, saver->on, w->width, w->height);
        } else {
            surface = NewSurface(id, t->title.c_str(), t->fullScreen, nullptr, parent);
            SetFixedSize(surface, *t, w->width, w->height);
        }
        s.surfaces[id].reset(surface);
        if (t->fullScreen) {
            s.fullScreen = id;
            if (s.inhibitManager && !s.inhibitor) s.inhibitor = zwlr_input_inhibit_manager_v1_get_inhibitor(s.inhibitManager);
        }
    } else {
        if (Surface* surface = SurfaceOf(id)) DropSurface(surface);
        s.surfaces.erase(id);
        if (overSaver) LowerFullScreen(false);
        if (s.fullScreen == id) {
            s.fullScreen = 0;
            if (s.inhibitor) zwlr_input_inhibitor_v1_destroy(s.inhibitor);
            s.inhibitor = nullptr;
        }
    }
    if (t->fullScreen) UpdateCovers();
    FlushOut();
}

void MoveWindow(WindowId id, int x, int y, int width, int height) {
    display::TreeWindow* w = Find(id);
    if (!w || width < 0 || height < 0 || width > 32767 || height > 32767) return;
    w->x = x;
    w->y = y;
    if (width != w->width || height != w->height) {
        w->width = width;
        w->height = height;
        display::ResetPixels(w);
        if (!w->parent) {
            Surface* s = SurfaceOf(id);
            if (TopInfo* t = Info(id)) SetFixedSize(s, *t, width, height);
            if (s && s->layer && !s->fullScreen) zwlr_layer_surface_v1_set_size(s->layer, width, height);
        }
    }
    MarkDirty(w);
}

bool WindowExists(WindowId id) {
    if (Find(id)) return true;
    auto it = g_foreign.find(id);
    if (it != g_foreign.end()) {
        std::string cls, title;
        return ReadLiveRecord(it->second, &cls, &title);
    }
    if ((id < kFirstId || id >= g->nextId) && !g_saidNoPreview) {
        g_saidNoPreview = true;
        fprintf(stderr, "plonkade: a preview needs an X display: on Wayland there are no window ids of other "
                        "programs to draw in\n");
    }
    return false;
}

void SetTitle(WindowId id, const char* title) {
    TopInfo* t = Info(id);
    if (!t) return;
    t->title = title ? title : "";
    WriteRecord(id, *t);
    if (Surface* s = SurfaceOf(id); s && s->toplevel) xdg_toplevel_set_title(s->toplevel, t->title.c_str());
}

void SetClassProperty(WindowId id, const char* className) {
    TopInfo* t = Info(id);
    if (!t) return;
    t->className = className ? className : "";
    WriteRecord(id, *t);
}

void SetBackground(WindowId id, bool has, uint32_t xrgb) {
    display::TreeWindow* w = Find(id);
    if (!w) return;
    w->hasBackground = has;
    w->background = xrgb;
    if (!w->opaque && has) {
        display::ResetPixels(w);
        MarkDirty(w);
    }
}

bool ClientSize(WindowId id, int* width, int* height) {
    display::TreeWindow* w = Find(id);
    if (!w) return false;
    *width = w->width;
    *height = w->height;
    return true;
}

bool ScreenOrigin(WindowId id, int* x, int* y) {
    display::TreeWindow* w = Find(id);
    return w && g->tree.Origin(w, x, y);
}

// No client raises itself on Wayland; the compositor keeps an owned
// window above its owner.
void RaiseAndFocus(WindowId) {}

WindowId FindTopLevel(const char* className, const char* title) {
    State& s = *g;
    if (s.runtimeDir.empty()) return 0;
    DIR* dir = opendir(s.runtimeDir.c_str());
    if (!dir) return 0;
    const std::string mine = std::to_string(getpid()) + "-";
    WindowId found = 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.' || !strncmp(e->d_name, mine.c_str(), mine.size())) continue;
        std::string path = s.runtimeDir + "/" + e->d_name, cls, text;
        if (!ReadLiveRecord(path, &cls, &text)) continue;
        if (className && strcasecmp(cls.c_str(), className) != 0) continue;
        if (title && strcasecmp(text.c_str(), title) != 0) continue;
        for (auto& [id, p] : g_foreign)
            if (p == path) found = id;
        if (!found) {
            found = kForeignBit | g_nextForeign++;
            g_foreign[found] = path;
        }
        break;
    }
    closedir(dir);
    return found;
}

}  // namespace wl
