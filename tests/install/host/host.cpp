// A host program as one built for the library would be: one header, the exported classes and routines. It
// opens a WAV file, decodes it into tracks, edits the track list (split, remove, insert, copy), saves it and
// checks that the saved samples are exactly the edited timeline.
#include <sonvey/sonvey.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 8000;
constexpr int kSeconds = 3;

class HostWindow : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM, LPARAM) override {
        if (message == WM_IMPORT_PROGRESS) ++progress;
        return 0;
    }
    int progress = 0;
};

// Sample value of frame f, channel c: every frame of the file is told apart.
std::int16_t Sample(int f, int c) { return static_cast<std::int16_t>((f * 2 + c) % 30000 - 15000); }

void Put(std::ofstream& out, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.put(static_cast<char>(v >> (8 * i)));
}

void WriteWav(const std::string& path) {
    const std::uint32_t bytes = kRate * kSeconds * 4;
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    Put(out, 36 + bytes, 4);
    out.write("WAVEfmt ", 8);
    Put(out, 16, 4);
    Put(out, 1, 2);
    Put(out, 2, 2);
    Put(out, kRate, 4);
    Put(out, kRate * 4, 4);
    Put(out, 4, 2);
    Put(out, 16, 2);
    out.write("data", 4);
    Put(out, bytes, 4);
    for (int f = 0; f < kRate * kSeconds; ++f)
        for (int c = 0; c < 2; ++c) Put(out, static_cast<std::uint16_t>(Sample(f, c)), 2);
}

int Fail(const char* what) {
    std::printf("host: %s\n", what);
    return 1;
}

}  // namespace

int main() {
    char pattern[] = "/tmp/sonvey-host-XXXXXX";
    if (!mkdtemp(pattern)) return Fail("cannot make a folder");
    const std::string dir = pattern;
    const std::string in = dir + "/in.wav";
    const std::string out = dir + "/edited.wav";
    WriteWav(in);

    int result = 0;
    {
        CAudioImport facade;
        CSoundFileInfo info;
        info.strFilePath = in;
        info.strTempFolder = dir;
        HostWindow window;
        if (facade.OpenFile(CString(in), &info) != 1 || info.dwAudioFormat != AF_WAV ||
            info.dwFrames != kRate * kSeconds)
            return Fail("open failed");
        if (facade.GetPCMData(&info, &window) != 1 || !info.pTrackList || window.progress == 0)
            return Fail("decode failed");
        CTrackList* list = info.pTrackList;

        // Timeline edits: [0,1) [1,2) [2,3) seconds, then drop the middle, copy the first to the end and put a
        // copy of the last original second in front: [2,3) [0,1) [2,3) [0,1).
        CTrack* first = list->GetFirst();
        if (list->SplitTrack(first, 1.0) != 1) return Fail("split failed");
        CTrack* rest = first->pNext;
        if (list->SplitTrack(rest, 1.0) != 1) return Fail("second split failed");
        CTrack* last = rest->pNext;
        if (list->Remove(rest) != 1) return Fail("remove failed");
        list->Copy(list, first, first);
        list->Insert(nullptr, new CTrack(last));
        const int order[] = {2, 0, 2, 0};

        CSoundFileInfo target = info;
        target.dwAudioFormat = AF_WAV;
        target.strFilePath = out;
        target.dwFrames = list->GetTotalSampleSize();
        if (facade.SaveFile(&info, &target, &window) == 0) return Fail("save failed");

        std::ifstream saved(out, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>()};
        // Four one-second pieces of stereo 16-bit frames behind a 44-byte header.
        if (bytes.size() != 44 + static_cast<std::size_t>(4 * kRate * 4)) return Fail("saved file has the wrong size");
        std::size_t at = 44;
        for (int piece : order)
            for (int f = piece * kRate; f < (piece + 1) * kRate; ++f)
                for (int c = 0; c < 2; ++c, at += 2) {
                    const auto got = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[at]) |
                                                               static_cast<unsigned char>(bytes[at + 1]) << 8);
                    if (got != Sample(f, c)) result = Fail("saved samples differ from the edited timeline");
                    if (result) break;
                }

        // The other exported classes link: the tag library's tag object and the resampler.
        CTamID3Tag tag;
        CWaveResampler resampler;
        resampler.SetHostWindow(&window);
        if (resampler.ResampleFile(CString(dir + "/none.wav"), CString(dir + "/none-out.wav"), 44100, 2, 2) != 0)
            result = Fail("resampling a missing file did not fail");
        delete list;
        if (result == 0)
            std::printf("host: ok, decoded %u frames, saved the edited timeline of %d tracks\n", info.dwFrames, 4);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return result;
}
