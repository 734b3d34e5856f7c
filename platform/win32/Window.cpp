/*
 * Carries window messages between threads, using a table of windows and one message queue per
 * thread. A message sent to a window of the same thread is a plain call; one sent to another
 * thread is queued, and the sender blocks until the owner runs it, which happens while the owner
 * fetches messages or waits in a send of its own. Posted messages stay queued until the owner
 * takes them with PeekMessageW or GetMessageW and passes them to DispatchMessageW. A window can
 * opt out of either queue and have its procedure run on the calling thread.
 */
#include "platform/win32/Window.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

// The root of the class records: its null base ends the walk in IsDerivedFrom.
const CRuntimeClass CObject::classCObject = {"CObject", nullptr};
IMPLEMENT_DYNAMIC(CWnd, CObject)

namespace {

// A message sent from another thread, waiting for the owner to run it.
struct SentMessage {
    MSG msg;
    LRESULT result = 0;
    // Set under the registry's mutex together with the result; the sender reads the result only
    // after seeing this true.
    bool done = false;
};

// Sent and posted messages are kept apart because sent ones run first and ignore the filters of a
// fetch.
struct ThreadQueue {
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    // What wakes the owner while it waits for messages (QS_ flags); 0 when it does not wait for any.
    UINT waitMask = 0;
};

struct WindowEntry {
    CWnd* wnd;
    // The thread that constructed the window; its queue receives the window's messages.
    std::thread::id owner;
    bool anyThread = false;      // sent messages run on the sender's thread
    bool postsOnPoster = false;  // posted messages run at once on the poster's thread
};

// All windows and queues live under one lock; the window procedures run outside it.
struct Registry {
    std::mutex mutex;
    // Shared by every waiting thread, so each waiter checks its own condition again after waking,
    // and notifiers must use notify_all: notify_one could wake the wrong thread.
    std::condition_variable changed;
    std::unordered_map<HWND, WindowEntry> windows;
    std::unordered_map<std::thread::id, ThreadQueue> queues;
    // Only counts up, so an old handle finds no window instead of a newer one.
    std::uintptr_t nextHandle = 0x1000;
};

Registry& Reg() {
    static Registry* registry = new Registry;  // never destroyed: windows may outlive static destruction order
    return *registry;
}

CWnd* FindWindowLocked(Registry& r, HWND hwnd, std::thread::id* owner = nullptr, bool* anyThread = nullptr) {
    const auto it = r.windows.find(hwnd);
    if (it == r.windows.end()) return nullptr;
    if (owner) *owner = it->second.owner;
    if (anyThread) *anyThread = it->second.anyThread;
    return it->second.wnd;
}

// Runs every message that other threads have sent to this thread's windows. Called with the lock held;
// releases it around each window procedure.
void RunSentMessages(Registry& r, std::unique_lock<std::mutex>& lock) {
    auto& queue = r.queues[std::this_thread::get_id()];
    while (!queue.sent.empty()) {
        // The copied pointer keeps the item alive while its procedure runs. It leaves the queue
        // first, so a fetch or send made inside that procedure does not run it a second time.
        auto item = queue.sent.front();
        queue.sent.pop_front();
        CWnd* wnd = FindWindowLocked(r, item->msg.hwnd);
        LRESULT result = 0;
        if (wnd) {
            lock.unlock();
            result = wnd->WindowProc(item->msg.message, item->msg.wParam, item->msg.lParam);
            lock.lock();
        }
        item->result = result;
        item->done = true;
        r.changed.notify_all();
    }
}

bool Matches(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
    if (hwnd && m.hwnd != hwnd) return false;
    // 0 and 0 mean no range. Otherwise both ends belong to it: 5 to 7 accepts 5, 6 and 7.
    if (lo == 0 && hi == 0) return true;
    return m.message >= lo && m.message <= hi;
}

bool TakePosted(Registry& r, MSG* msg, HWND hwnd, UINT lo, UINT hi, bool remove) {
    auto& posted = r.queues[std::this_thread::get_id()].posted;
    for (auto it = posted.begin(); it != posted.end(); ++it) {
        // WM_QUIT passes every filter but keeps its place: a matching message posted before it is
        // taken first.
        if (it->message != WM_QUIT && !Matches(*it, hwnd, lo, hi)) continue;
        *msg = *it;
        if (remove) posted.erase(it);
        return true;
    }
    return false;
}

}  // namespace

CWnd::CWnd() {
    auto& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    m_hWnd = reinterpret_cast<HWND>(r.nextHandle++);
    r.windows[m_hWnd] = WindowEntry{this, std::this_thread::get_id()};
}

// Removes the window along with whatever is still queued for it, so that no message is left naming
// a dead handle and no sender stays blocked on it.
CWnd::~CWnd() {
    auto& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.windows.find(m_hWnd);
    if (it == r.windows.end()) return;
    auto& queue = r.queues[it->second.owner];
    std::erase_if(queue.posted, [this](const MSG& m) { return m.hwnd == m_hWnd; });
    // Senders still waiting for this window get 0.
    std::erase_if(queue.sent, [this](const std::shared_ptr<SentMessage>& s) {
        if (s->msg.hwnd != m_hWnd) return false;
        s->done = true;
        return true;
    });
    // Copied because erasing the entry invalidates the iterator, while the owner is still needed
    // below.
    const std::thread::id owner = it->second.owner;
    r.windows.erase(it);
    // Drop the owner's queue once it has no window and nothing queued, so finished threads leave nothing.
    const bool ownsMore =
        std::any_of(r.windows.begin(), r.windows.end(), [owner](const auto& w) { return w.second.owner == owner; });
    if (!ownsMore && queue.posted.empty() && queue.sent.empty()) r.queues.erase(owner);
    // Wakes the senders whose messages were marked done above.
    r.changed.notify_all();
}

LRESULT CWnd::WindowProc(UINT, WPARAM, LPARAM) { return 0; }

// From here on SendMessageW calls WindowProc on whichever thread sends, so the procedure must cope
// with calls from several threads at once.
void CWnd::RunSentMessagesOnSender() {
    auto& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (const auto it = r.windows.find(m_hWnd); it != r.windows.end()) it->second.anyThread = true;
}

// From here on PostMessageW returns only after WindowProc has run, and the message never enters a
// queue.
void CWnd::RunPostedMessagesOnPoster() {
    auto& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (const auto it = r.windows.find(m_hWnd); it != r.windows.end()) it->second.postsOnPoster = true;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!hwnd) return 0;
    auto& r = Reg();
    std::unique_lock<std::mutex> lock(r.mutex);
    std::thread::id owner;
    bool anyThread = false;
    CWnd* wnd = FindWindowLocked(r, hwnd, &owner, &anyThread);
    if (!wnd) return 0;
    if (anyThread || owner == std::this_thread::get_id()) {
        // The procedure may send or post in turn, which locks the same non-recursive mutex.
        lock.unlock();
        return wnd->WindowProc(message, wParam, lParam);
    }
    // Shared by the sender and the queue: the owner may drop its reference before the sender has
    // read the result.
    auto item = std::make_shared<SentMessage>();
    item->msg = MSG{hwnd, message, wParam, lParam};
    r.queues[owner].sent.push_back(item);
    r.changed.notify_all();
    // While waiting, run what is sent to this thread's own windows, so that two threads sending to each
    // other do not block forever.
    while (!item->done) {
        RunSentMessages(r, lock);
        // Running other messages releases the lock, so this item may have finished, and its
        // notification passed, in the meantime. Waiting without this check could miss it and block
        // for good.
        if (item->done) break;
        r.changed.wait(lock);
    }
    return item->result;
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!hwnd) return FALSE;
    auto& r = Reg();
    std::unique_lock<std::mutex> lock(r.mutex);
    std::thread::id owner;
    CWnd* wnd = FindWindowLocked(r, hwnd, &owner);
    if (!wnd) return FALSE;
    if (r.windows[hwnd].postsOnPoster) {
        lock.unlock();
        wnd->WindowProc(message, wParam, lParam);
        return TRUE;
    }
    auto& queue = r.queues[owner];
    queue.posted.push_back(MSG{hwnd, message, wParam, lParam});
    // An owner that is not waiting finds the message at its next fetch. No wake-up is lost, since
    // the mask and the queue change under the same mutex.
    if (queue.waitMask & QS_POSTMESSAGE) r.changed.notify_all();
    return TRUE;
}

// Runs pending sent messages first, even if no posted one matches. Without PM_REMOVE the message
// stays queued and the next call finds it again.
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg) return FALSE;
    auto& r = Reg();
    std::unique_lock<std::mutex> lock(r.mutex);
    RunSentMessages(r, lock);
    return TakePosted(r, msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    // -1 counts as true in a plain loop condition, so callers have to tell it apart from a fetched
    // message.
    if (!msg) return -1;
    auto& r = Reg();
    std::unique_lock<std::mutex> lock(r.mutex);
    for (;;) {
        RunSentMessages(r, lock);
        if (TakePosted(r, msg, hwnd, filterMin, filterMax, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
        // The lock is held from the search above until the wait begins, so a message posted in
        // between cannot slip by unnoticed.
        r.queues[std::this_thread::get_id()].waitMask = QS_ALLINPUT;
        r.changed.wait(lock);
        r.queues[std::this_thread::get_id()].waitMask = 0;
    }
}

BOOL WaitMessage() {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
    return TRUE;
}

// Only messages and the timeout end the wait; the handles are not looked at. Messages already
// queued end it at once. Nothing is taken or run here, so the caller must fetch afterwards, or the
// next wait returns immediately.
DWORD MsgWaitForMultipleObjects(DWORD, const HANDLE*, BOOL, DWORD milliseconds, DWORD wakeMask) {
    auto& r = Reg();
    std::unique_lock<std::mutex> lock(r.mutex);
    const auto id = std::this_thread::get_id();
    const auto waiting = [&r, id, wakeMask] {
        const ThreadQueue& q = r.queues[id];
        return ((wakeMask & QS_POSTMESSAGE) && !q.posted.empty()) || ((wakeMask & QS_SENDMESSAGE) && !q.sent.empty());
    };
    r.queues[id].waitMask = wakeMask;
    bool woken = true;
    if (milliseconds == INFINITE)
        r.changed.wait(lock, waiting);
    else
        woken = r.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), waiting);
    r.queues[id].waitMask = 0;
    return woken ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    auto& r = Reg();
    std::unique_lock<std::mutex> lock(r.mutex);
    // Looked up again because the window may have gone since the message was fetched; the result
    // is then 0.
    CWnd* wnd = FindWindowLocked(r, msg->hwnd);
    lock.unlock();
    return wnd ? wnd->WindowProc(msg->message, msg->wParam, msg->lParam) : 0;
}

void PostQuitMessage(int exitCode) {
    auto& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Goes to the calling thread's own queue with no window, and the exit code travels in wParam.
    // GetMessageW returns FALSE on reaching it.
    r.queues[std::this_thread::get_id()].posted.push_back(MSG{nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0});
    r.changed.notify_all();
}

BOOL IsWindow(HWND hwnd) {
    auto& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    return FindWindowLocked(r, hwnd) ? TRUE : FALSE;
}
