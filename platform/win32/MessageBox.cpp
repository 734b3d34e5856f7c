/*
 * Sends each message box to one process-wide handler, held in an atomic pointer so that it can be
 * swapped while other threads show boxes.
 */
#include "platform/win32/MessageBox.h"

#include <atomic>
#include <cstdio>

#include "platform/win32/CString.h"

namespace {
int DefaultHandler(HWND, const char16_t* text, const char16_t* caption, UINT) {
    const std::string line =
        (caption && *caption ? CString(caption).ToUtf8() + ": " : std::string()) + CString(text ? text : u"").ToUtf8();
    std::fprintf(stderr, "%s\n", line.c_str());
    return IDOK;
}
std::atomic<MessageBoxHandler> g_handler{&DefaultHandler};
}  // namespace

int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT type) {
    return g_handler.load()(owner, text, caption, type);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    MessageBoxHandler previous = g_handler.exchange(handler ? handler : &DefaultHandler);
    // The built-in handler is reported as null, and passing that null back restores it.
    return previous == &DefaultHandler ? nullptr : previous;
}
