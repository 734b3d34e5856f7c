/*
 * Takes one input through a facade object of its own, with a single CSoundFileInfo carrying the
 * state from call to call. Opening fills the record, decoding needs a successful open, and saving
 * needs a successful decode; 1 is the result that lets the next step run. Whatever track list ends
 * up in the record is deleted here on every path.
 */
#include "HostJob.h"

#include <cstdio>
#include <cstdlib>

#include "FuzzScratch.h"
#include "facade/AudioImport.h"
#include "platform/win32/Library.h"
#include "tracks/TrackList.h"

namespace fuzzsupport {

namespace {

// With SONVEY_FUZZ_TRACE set, each facade call's result goes to standard error, so that a replay shows how
// far each stored input gets.
bool Tracing() {
    static const bool on = std::getenv("SONVEY_FUZZ_TRACE") != nullptr;
    return on;
}

void Trace(const char* call, int result) {
    if (Tracing()) std::fprintf(stderr, "%s: %d\n", call, result);
}

}  // namespace

// The static handle is loaded on the first call and never freed, so a codec object's own unload
// cannot drop the last reference.
void HoldEncoderLibrary() {
    static const HMODULE library = LoadLibraryW(CString(u"lame_enc.dll"));
    (void)library;
}

CProgressWindow& ThreadWindow() {
    static CProgressWindow* window = new CProgressWindow();  // never destroyed: windows outlive the inputs
    return *window;
}

void RunHostJob(const std::string& path, const SaveTarget& save, CProgressWindow* wnd) {
    CAudioImport facade;
    CSoundFileInfo info;
    info.strFilePath = path;
    info.strTempFolder = TempFolder();
    const int opened = facade.OpenFile(CString(path), &info);
    Trace("OpenFile", opened);
    if (wnd) wnd->Begin();
    const int decoded = opened == 1 ? facade.GetPCMData(&info, wnd) : 0;
    if (opened == 1) Trace("GetPCMData", decoded);
    if (decoded == 1 && Tracing())
        std::fprintf(stderr, "  %d tracks, %u frames, %u Hz, %u channels, %u bits\n",
                     info.pTrackList ? info.pTrackList->GetCount() : -1, info.dwFrames, info.wfx.nSamplesPerSec,
                     info.wfx.nChannels, info.wfx.wBitsPerSample);
    if (decoded == 1 && save.format != 0) {
        CSoundFileInfo target = info;
        target.dwAudioFormat = save.format;
        target.strFilePath = ScratchPath(save.name);
        // Both rate fields must agree. wSampleRate holds 16 bits, so 48000 fits but 96000 would
        // become 30464.
        if (save.rate) {
            target.wfx.nSamplesPerSec = save.rate;
            target.wSampleRate = static_cast<WORD>(save.rate);
        }
        if (save.channels) {
            target.wfx.nChannels = static_cast<WORD>(save.channels);
            target.wChannels = static_cast<WORD>(save.channels);
        }
        if (save.bits) target.wfx.wBitsPerSample = static_cast<WORD>(save.bits);
        if (save.bitRate) target.dwBitRate = save.bitRate;
        // Runs the decode's queued messages before resetting the bar; without the reset, a save's
        // first 10 of 100 after a full decode would count as going back and abort.
        if (wnd) wnd->Begin();
        Trace("SaveFile", facade.SaveFile(&info, &target, wnd));
    }
    // Also reached after a failed open or decode, so no message waits into the next input.
    if (wnd) wnd->Deliver();
    delete info.pTrackList;
}

void RunWaveConversion(const std::string& path, DWORD format, const std::string& name) {
    CAudioImport facade;
    CSoundFileInfo info;
    info.strFilePath = path;
    info.strTempFolder = TempFolder();
    info.dwAudioFormat = format;
    Trace("ConvertToWave", facade.ConvertToWave(&info, CString(ScratchPath(name)), nullptr, 0, 0, 0));
    delete info.pTrackList;
}

}  // namespace fuzzsupport
