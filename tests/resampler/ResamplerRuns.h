// Runs of the WAV resampler for its tests, and a host window that records the progress it reports.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "record/SoundFileInfo.h"
#include "resampler/WaveResampler.h"

namespace resamplertest {

// Records the progress messages it receives as (wParam, lParam).
class ProgressWindow : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_IMPORT_PROGRESS) positions.push_back({static_cast<long>(wParam), static_cast<long>(lParam)});
        return 0;
    }
    std::vector<std::pair<long, long>> positions;
};

// Resamples `in` into `out` with a fresh resampler, reporting to `window` if one is given.
inline int Resample(const std::string& in, const std::string& out, int rate, int channels, int bytes,
                    CWnd* window = nullptr) {
    CWaveResampler r;
    r.SetHostWindow(window);
    return r.ResampleFile(CString(in), CString(out), rate, channels, bytes);
}

}  // namespace resamplertest
