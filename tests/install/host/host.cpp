// A host program as one built for the library would be: one header, the exported classes and routines.
#include <sonvey/sonvey.h>

#include <cstdio>

class HostWindow : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override { return 0; }
};

int main() {
    CAudioImport facade;
    CSoundFileInfo info;
    info.strTempFolder = "/tmp";
    HostWindow window;
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    const int opened = facade.OpenFile(CString(u"/no/such/file.flac"), &info);
    const CString name = MakeUniqueFileName(info.strTempFolder, CString(u"save"), CString(u"wav"));
    Dump2Notepad2(u"%d", opened);
    if (opened != 0 || facade.m_nErrorCode != 1 || name.GetLength() == 0) {
        std::puts("host: unexpected results");
        return 1;
    }
    // The other exported classes link: a track list, the tag library's tag object and the resampler.
    CTrackList list;
    CTamID3Tag tag;
    CWaveResampler resampler;
    resampler.SetHostWindow(&window);
    if (list.GetCount() != 0 || resampler.ResampleFile(CString(u"/no/such.wav"), CString(u"/tmp/none.wav"), 44100, 2, 2) != 0) {
        std::puts("host: unexpected results from the track list or the resampler");
        return 1;
    }
    std::printf("host: ok, first free name %s\n", name.ToUtf8().c_str());
    return 0;
}
