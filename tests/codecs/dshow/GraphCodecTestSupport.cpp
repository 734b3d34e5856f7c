#include "tests/codecs/dshow/GraphCodecTestSupport.h"

#include <mutex>

#include "platform/win32/MessageBox.h"

namespace codectest {

namespace {
std::mutex g_lock;
std::vector<std::u16string> g_texts;
MessageBoxHandler g_previous = nullptr;

int Keep(HWND, const char16_t* text, const char16_t*, UINT) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_texts.emplace_back(text ? text : u"");
    return IDOK;
}
}  // namespace

StopFromAnotherThread::StopFromAnotherThread(CImportAudio& codec)
    : m_thread([this, &codec] {
          while (!m_trigger.load()) std::this_thread::yield();
          codec.SetStopProcess();
      }) {}

StopFromAnotherThread::~StopFromAnotherThread() {
    m_trigger.store(true);
    m_thread.join();
}

StoppedDecode DecodeWithStop(CImportAudio& codec, CSoundFileInfo* info) {
    StoppedDecode run;
    testsupport::RecordingWindow wnd;
    const auto start = std::chrono::steady_clock::now();
    {
        StopFromAnotherThread stopper(codec);
        wnd.onMessage = [&stopper](const testsupport::RecordingWindow::Message& m) {
            if (m.message == WM_IMPORT_PROGRESS) stopper.Trigger();
        };
        run.result = codec.GetPCMData(info, &wnd, 1);
    }
    run.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    run.aborted = wnd.Messages(WM_IMPORT_ABORTED);
    return run;
}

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
