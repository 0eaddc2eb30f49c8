// The tests' pointer: moves and clicks a virtual pointer
// (zwlr_virtual_pointer_v1) on the compositor's seat.
//
// usage: wayland_pointer STEP...   STEP: move:X,Y | click:X,Y | sleep:SECONDS
// Positions are in the first output's pixels.
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client.h"

namespace {

wl_seat* g_seat = nullptr;
wl_output* g_output = nullptr;
zwlr_virtual_pointer_manager_v1* g_manager = nullptr;
uint32_t g_managerVersion = 0;
int g_width = 0, g_height = 0;

void OnMode(void*, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    if (flags & WL_OUTPUT_MODE_CURRENT) g_width = width, g_height = height;
}
void OnGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {}
void OnDone(void*, wl_output*) {}
void OnScale(void*, wl_output*, int32_t) {}
const wl_output_listener kOutput = {OnGeometry, OnMode, OnDone, OnScale, nullptr, nullptr};

void OnGlobal(void*, wl_registry* r, uint32_t name, const char* interface, uint32_t version) {
    if (!strcmp(interface, wl_seat_interface.name) && !g_seat) {
        g_seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 1));
    } else if (!strcmp(interface, wl_output_interface.name) && !g_output) {
        g_output = static_cast<wl_output*>(wl_registry_bind(r, name, &wl_output_interface, 2));
        wl_output_add_listener(g_output, &kOutput, nullptr);
    } else if (!strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name)) {
        g_managerVersion = version < 2 ? version : 2;
        g_manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, g_managerVersion));
    }
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

uint32_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

void Pause(double seconds) {
    timespec ts{(time_t)seconds, (long)((seconds - (time_t)seconds) * 1e9)};
    nanosleep(&ts, nullptr);
}

[[noreturn]] void Fail(const char* what) {
    fprintf(stderr, "wayland_pointer: %s\n", what);
    exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) Fail("usage: wayland_pointer move:X,Y | click:X,Y | sleep:SECONDS ...");
    wl_display* dpy = wl_display_connect(nullptr);
    if (!dpy) Fail("cannot connect to the Wayland compositor");
    wl_registry* registry = wl_display_get_registry(dpy);
    wl_registry_add_listener(registry, &kRegistry, nullptr);
    wl_display_roundtrip(dpy);
    wl_display_roundtrip(dpy);
    if (!g_manager || !g_seat) Fail("the compositor offers no zwlr_virtual_pointer_manager_v1 or no seat");
    if (g_width <= 0 || g_height <= 0) Fail("the compositor has no output");
    // Version 2 ties the positions to the first output, not the whole desktop.
    zwlr_virtual_pointer_v1* p =
        g_managerVersion >= 2 && g_output
            ? zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(g_manager, g_seat, g_output)
            : zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g_manager, g_seat);
    for (int i = 1; i < argc; ++i) {
        const char* step = argv[i];
        if (!strncmp(step, "sleep:", 6)) {
            Pause(atof(step + 6));
            continue;
        }
        int x, y;
        const bool click = !strncmp(step, "click:", 6);
        if ((!click && strncmp(step, "move:", 5)) || sscanf(strchr(step, ':') + 1, "%d,%d", &x, &y) != 2) {
            fprintf(stderr, "wayland_pointer: no such step: %s\n", step);
            return 1;
        }
        zwlr_virtual_pointer_v1_motion_absolute(p, NowMs(), (uint32_t)x, (uint32_t)y, (uint32_t)g_width, (uint32_t)g_height);
        zwlr_virtual_pointer_v1_frame(p);
        if (click) {
            wl_display_roundtrip(dpy);
            Pause(0.05);
            zwlr_virtual_pointer_v1_button(p, NowMs(), BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
            zwlr_virtual_pointer_v1_frame(p);
            wl_display_roundtrip(dpy);
            Pause(0.05);
            zwlr_virtual_pointer_v1_button(p, NowMs(), BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(p);
        }
        if (wl_display_roundtrip(dpy) < 0) Fail("lost the connection to the compositor");
        Pause(0.05);
    }
    Pause(0.2);
    zwlr_virtual_pointer_v1_destroy(p);
    wl_display_roundtrip(dpy);
    zwlr_virtual_pointer_manager_v1_destroy(g_manager);
    if (g_output) wl_output_destroy(g_output);
    wl_seat_destroy(g_seat);
    wl_registry_destroy(registry);
    wl_display_disconnect(dpy);
    return 0;
}
