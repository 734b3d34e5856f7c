// The host window and the thread message queues.
//
// A CWnd gets its handle when constructed and belongs to the thread that constructed it. SendMessageW runs
// the window procedure on that thread: at once when called there, otherwise the message is queued for the
// owning thread and the caller blocks until that thread's message pump (PeekMessageW or GetMessageW) has run
// it. PostMessageW queues the message and returns at once; the owner takes it with PeekMessageW or
// GetMessageW and runs it with DispatchMessageW. A null or destroyed window handle means no message.
// A window whose procedure is safe on any thread may say so (RunSentMessagesOnSender): messages sent to it
// from other threads then run at once on the sender's thread, without the two thread switches of a round
// trip through the owner's pump.
//
// Progress as calls. The library's jobs (CAudioImport's calls) report progress to the window they are given
// with WM_IMPORT_PROGRESS (wParam the whole, lParam the part done), WM_CONVERT_PROGRESS and WM_CONVERT_STEP,
// and a stop with WM_IMPORT_ABORTED; some jobs send them, others post them. A host that wants them as calls
// of its own code on the thread that runs the job, with no message pump anywhere, takes both kinds on the
// sender's thread and overrides WindowProc:
//
//     class CProgressWindow : public CWnd {
//     public:
//         CProgressWindow() {
//             RunSentMessagesOnSender();
//             RunPostedMessagesOnPoster();
//         }
//         LRESULT WindowProc(UINT message, WPARAM whole, LPARAM done) override {
//             if (message == WM_IMPORT_PROGRESS && whole) m_share.store(double(done) / double(whole));
//             return 0;
//         }
//         std::atomic<double> m_share{0.0};
//     };
//
//     CProgressWindow wnd;                  // on any thread; the job may run on another
//     facade.GetPCMData(&info, &wnd);       // wnd.WindowProc runs on this thread, inside the call
//
// WindowProc then runs on the job's thread while the job waits for it, so it should be quick and keep only
// state that is safe to share (an atomic, a flag, a queue of its own to a UI thread). Readings come at most
// about 200 a second (the first and the last of a job always), never past their whole and never backwards
// within a job; a job that succeeds ends with its whole done.
#pragma once

#include <sonvey/platform/win32/BaseTypes.h>
#include <sonvey/platform/win32/RuntimeClass.h>

#define WM_NULL 0x0000u
#define WM_QUIT 0x0012u

#ifndef INFINITE
#define INFINITE 0xFFFFFFFFu
#endif
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define QS_POSTMESSAGE 0x0008u
#define QS_SENDMESSAGE 0x0040u
#define QS_ALLINPUT 0x04FFu

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class WINAPI_EXPORT CObject {
public:
    virtual ~CObject() = default;
    static const CRuntimeClass classCObject;
    virtual const CRuntimeClass* GetRuntimeClass() const { return &classCObject; }
    bool IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }
};

class WINAPI_EXPORT CWnd : public CObject {
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The window procedure: hosts override it to receive the library's messages.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    HWND GetSafeHwnd() const { return m_hWnd; }
    // From now on, a message sent from another thread runs at once on that thread instead of waiting for
    // the owner's pump. For windows whose procedure only keeps thread-safe state (a progress reading, a
    // flag); posted messages still wait in the owner's queue and run on the owner's thread. The owner must
    // not destroy the window while another thread may still send to it.
    void RunSentMessagesOnSender();
    // From now on, a message posted to this window runs at once on the posting thread, inside PostMessageW,
    // instead of waiting in the owner's queue: for a window that takes progress as calls and has no message
    // pump (see "Progress as calls" above). The same cautions hold as for RunSentMessagesOnSender.
    void RunPostedMessagesOnPoster();

    HWND m_hWnd;
};

WINAPI_EXPORT LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
WINAPI_EXPORT win32::BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Runs the messages sent to this thread's windows, then looks for a posted message for hwnd (null: any
// window of the thread) with a number in [filterMin, filterMax] (both 0: any). TRUE when one was found.
WINAPI_EXPORT win32::BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Waits for a posted message as PeekMessageW with PM_REMOVE would find it, running sent messages meanwhile.
// FALSE for WM_QUIT, -1 for a null msg.
WINAPI_EXPORT win32::BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
// Blocks the calling thread until a message is sent to one of its windows or posted to its queue; returns
// at once when one is already waiting. Sent messages are not run here: the PeekMessageW or GetMessageW that
// follows runs them. TRUE always.
WINAPI_EXPORT win32::BOOL WaitMessage();
// WaitMessage with a time limit and a choice of what wakes the thread: QS_SENDMESSAGE a message sent to one
// of its windows, QS_POSTMESSAGE one posted to its queue (QS_ALLINPUT both). A post that the waiting thread
// did not ask for does not wake it (nor cost the poster a wake-up); it waits in the queue. This platform has
// no waitable handles, so count must be 0 (handles is ignored). WAIT_OBJECT_0 when a message of the asked
// kind waits, WAIT_TIMEOUT when `milliseconds` passed first (INFINITE: no limit).
WINAPI_EXPORT DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, win32::BOOL waitAll,
                                              DWORD milliseconds, DWORD wakeMask);
// Runs the window procedure of msg->hwnd; 0 when the window no longer exists.
WINAPI_EXPORT LRESULT DispatchMessageW(const MSG* msg);
// Posts WM_QUIT to the calling thread's queue.
WINAPI_EXPORT void PostQuitMessage(int exitCode);
// TRUE when hwnd names a live window.
WINAPI_EXPORT win32::BOOL IsWindow(HWND hwnd);

namespace win32 {

// A message to a host's window, which may be null: with no window there is nobody to tell.
inline void SendToWindow(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (wnd) SendMessageW(wnd->m_hWnd, message, wParam, lParam);
}
inline void PostToWindow(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (wnd) PostMessageW(wnd->m_hWnd, message, wParam, lParam);
}

}  // namespace win32
