// A second program on this platform: a top-level window of class
// "PlonkadePeer" titled "Peer Window". Prints its handle, then waits for
// WM_USER + 7 (posted from another process) and prints what it carried.
#include <stdio.h>
#include <windows.h>

static LRESULT CALLBACK PeerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER + 7) {
        printf("got %lu %ld\n", (unsigned long)wParam, (long)lParam);
        fflush(stdout);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

int main() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = PeerProc;
    wc.lpszClassName = "PlonkadePeer";
    if (!RegisterClassA(&wc)) return 2;
    HWND h = CreateWindowExA(0, "PlonkadePeer", "Peer Window", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 120, 90, nullptr,
                             nullptr, nullptr, nullptr);
    if (!h) return 3;
    printf("%lu\n", (unsigned long)(uintptr_t)h);
    fflush(stdout);
    SetTimer(h, 1, 20000, nullptr);  // gives up after 20 s if nobody posts
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
        if (m.message == WM_TIMER) break;
        DispatchMessageA(&m);
    }
    return 0;
}
