// The turn a codec gives a host's window between blocks of work. A host with a window runs its message pump
// on another thread; a pause of a millisecond per block would cost it more than the work, so the pause is
// taken at most once per 50 ms of work on the calling thread. Without a window there is nobody to give a turn.
#pragma once

#include "platform/win32/Window.h"

class HostTurn {
public:
    // Called between two blocks of work: pauses for 1 ms when a window is given and 50 ms of work have
    // passed on this thread since the last pause.
    static void Give(CWnd* wnd);
};
