// How many progress messages a host's window gets a second: a window that takes sent messages on the
// sender's thread counts every message of the progress kinds while the facade decodes a ten-minute M4A, MP3
// and WAV file and saves the MP3's tracks as MP3 (the posted ones are taken from the queue after the job, and
// counted with the rest). The inputs are made by ffmpeg. Prints, per job, the messages, the job's wall time
// and the messages per second; a UI takes a few hundred a second.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sonvey/sonvey.h>

namespace {

namespace fs = std::filesystem;

class CountingWindow final : public CWnd {
public:
    CountingWindow() { RunSentMessagesOnSender(); }
    LRESULT WindowProc(UINT message, WPARAM, LPARAM) override {
        if (message == WM_IMPORT_PROGRESS || message == WM_CONVERT_PROGRESS || message == WM_CONVERT_STEP) ++count;
        return 0;
    }
    long count = 0;
};

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

void Print(const char* job, long messages, double seconds) {
    std::printf("%-12s %7ld messages in %7.1f ms: %9.0f a second\n", job, messages, seconds * 1e3,
                seconds > 0 ? messages / seconds : 0.0);
}

}  // namespace

int main() {
    const fs::path folder = fs::temp_directory_path() / ("sonvey-progress-rate-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string tone =
        "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=600 -ac 2 ";
    const struct {
        const char* name;
        const char* options;
    } kInputs[] = {{"in.m4a", "-c:a aac -b:a 128k"}, {"in.mp3", "-c:a libmp3lame -b:a 192k"}, {"in.wav", ""}};
    for (const auto& input : kInputs) {
        const std::string command = tone + input.options + " '" + (folder / input.name).string() + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "facade_progress_rate: ffmpeg did not make %s\n", input.name);
            return 1;
        }
    }
    using Clock = std::chrono::steady_clock;
    for (const auto& input : kInputs) {
        CAudioImport facade;
        CSoundFileInfo info;
        info.strFilePath = (folder / input.name).string().c_str();
        info.strTempFolder = folder.string().c_str();
        if (!facade.OpenFile(info.strFilePath, &info)) return 1;
        CountingWindow wnd;
        const auto start = Clock::now();
        if (!facade.GetPCMData(&info, &wnd)) return 1;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        Pump();
        Print((std::string("decode ") + (input.name + 3)).c_str(), wnd.count, seconds);
        if (std::string(input.name) != "in.mp3") continue;
        CSoundFileInfo target = info;
        target.dwAudioFormat = AF_MP3;
        target.dwBitRate = 128;
        target.strFilePath = (folder / "out.mp3").string().c_str();
        CountingWindow saveWnd;
        const auto saveStart = Clock::now();
        if (!facade.SaveFile(&info, &target, &saveWnd)) return 1;
        const double saveSeconds = std::chrono::duration<double>(Clock::now() - saveStart).count();
        Pump();
        Print("save mp3", saveWnd.count, saveSeconds);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
