/*
 * Swaps in a message-box handler that answers OK at once and stores each text under a lock, and
 * puts the earlier handler back on destruction.
 */
#include "tests/codecs/dshow/GraphCodecTestSupport.h"

#include <mutex>

#include "platform/win32/MessageBox.h"

namespace codectest {

namespace {
std::mutex g_lock;
std::vector<std::u16string> g_texts;
// A single slot, so MessageBoxes objects must not overlap: a second would overwrite the handler to
// restore.
MessageBoxHandler g_previous = nullptr;

int Keep(HWND, const char16_t* text, const char16_t*, UINT) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_texts.emplace_back(text ? text : u"");
    return IDOK;
}
}  // namespace

MessageBoxes::MessageBoxes() {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_texts.clear();
    }
    g_previous = SetMessageBoxHandler(Keep);
}

MessageBoxes::~MessageBoxes() { SetMessageBoxHandler(g_previous); }

std::vector<std::u16string> MessageBoxes::Texts() const {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_texts;
}

}  // namespace codectest
