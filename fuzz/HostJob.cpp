#include "HostJob.h"

#include "FuzzScratch.h"
#include "interface/facade/AudioImport.h"
#include "tracks/TrackList.h"

namespace fuzzsupport {

void RunHostJob(const std::string& path, const SaveTarget& save) {
    CAudioImport facade;
    CSoundFileInfo info;
    info.strFilePath = path;
    info.strTempFolder = TempFolder();
    if (facade.OpenFile(CString(path), &info) == 1 && facade.GetPCMData(&info, nullptr) == 1 && save.format != 0) {
        CSoundFileInfo target = info;
        target.dwAudioFormat = save.format;
        target.strFilePath = ScratchPath(save.name);
        if (save.rate) {
            target.wfx.nSamplesPerSec = save.rate;
            target.wSampleRate = static_cast<WORD>(save.rate);
        }
        if (save.channels) {
            target.wfx.nChannels = static_cast<WORD>(save.channels);
            target.wChannels = static_cast<WORD>(save.channels);
        }
        if (save.bits) target.wfx.wBitsPerSample = static_cast<WORD>(save.bits);
        facade.SaveFile(&info, &target, nullptr);
    }
    delete info.pTrackList;
}

}  // namespace fuzzsupport
