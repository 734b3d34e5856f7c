// A host that includes X11's headers beside the library's, before them (X11_FIRST=1) or after them
// (X11_FIRST=0). Built with SONVEY_NO_GLOBAL_BOOL: BOOL is then X11's (an unsigned char, from <X11/Xmd.h>)
// and the library's is win32::BOOL; every other name of both stays as it is.
#if X11_FIRST
#include <X11/Xlib.h>
#include <X11/Xmd.h>
#endif

#include <sonvey/sonvey.h>

#if !X11_FIRST
#include <X11/Xlib.h>
#include <X11/Xmd.h>
#endif

#include <cstdio>

int main() {
    static_assert(sizeof(BOOL) == 1 && sizeof(win32::BOOL) == sizeof(int), "each BOOL is its own");
    const BOOL x11Flag = True;
    const Display* display = nullptr;
    CTrack track(nullptr, CString());
    const win32::BOOL complete = track.LastReadComplete();
    const DWORD frames = track.dwFrames;
    if (!x11Flag || display || complete != TRUE || frames != 0) {
        std::printf("x11 host: wrong results\n");
        return 1;
    }
    std::printf("x11 host: ok\n");
    return 0;
}
