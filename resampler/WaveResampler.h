// CWaveResampler: turns one PCM WAV file into another with a chosen sample rate and sample width; the
// channel count stays the same. One object serves one conversion; progress goes to the host window as
// WM_IMPORT_PROGRESS (wParam 1000, lParam 0..990), sent synchronously.
#pragma once

#include <cstdio>

#include <sonvey/platform/win32/CString.h>
#include <sonvey/platform/win32/Window.h>
#include <sonvey/record/SonveyExport.h>

// The dither of SetDither.
#define RESAMPLER_DITHER_NONE 0    // rounded as they are (the default)
#define RESAMPLER_DITHER_TPDF 1    // triangular noise of two least significant bits peak to peak
#define RESAMPLER_DITHER_SHAPED 2  // the same noise, with the error shaped towards the top of the band

class SONVEY_API CWaveResampler : public CWnd {
    DECLARE_DYNAMIC(CWaveResampler)
public:
    CWaveResampler();
    ~CWaveResampler() override;

    // The most channels a rate change takes. Every channel of a rate change holds its own work buffers of
    // the long filter, about 6 MB whatever the file's length, so 64 channels stay below 400 MB; a file of
    // more channels is refused before anything is written. A conversion at the same rate takes any count.
    static constexpr int kMaxRateChannels = 64;

    // The window that receives the progress messages (null: none). Not owned.
    void SetHostWindow(CWnd* pHostWindow);

    // Converts inputPath (integer PCM of 8 to 32 bits or IEEE float of 32 or 64 bits, in the plain or the
    // extensible format record) into outputPath: outputRate in Hz (-1 keeps the input rate), channels the
    // channel count of the input (the header's count is not read), outputBytesPerSample 1 to 3 (-1: 2 for
    // 8- and 16-bit input, 3 for wider input). 1 on success; 0 on failure, leaving no output file, also when
    // the rate changes and channels is above kMaxRateChannels.
    int ResampleFile(const CString& strInputPath, const CString& strOutputPath, int nOutputRate, int nChannels,
                     int nOutputBytesPerSample);

    // The three conversion paths. The input stands at the first byte of the data body, the output just
    // after the 44-byte header. 1 on success, 0 when the rate ratio or the channel count is refused or a write
    // fails.
    int ConvertSameRate(std::FILE* pIn, std::FILE* pOut, int nChannels, int nInBytes, int nOutBytes, DWORD dwFrames);
    int ConvertUp(std::FILE* pIn, std::FILE* pOut, int nChannels, int nInBytes, int nOutBytes, int nInRate,
                  int nOutRate, DWORD dwFrames);
    int ConvertDown(std::FILE* pIn, std::FILE* pOut, int nChannels, int nInBytes, int nOutBytes, int nInRate,
                    int nOutRate, DWORD dwFrames);

    // The dither every conversion of the process adds where it reduces the width: an output of fewer bytes
    // than integer input, or any output of float input. Each channel's noise comes from a generator of a
    // fixed seed, so a conversion gives the same bytes every time. RESAMPLER_DITHER_NONE until set; another
    // value is taken as none.
    static void SetDither(int nDither);

    // Progress bookkeeping, shared by every instance in the process: reset at the start of each path;
    // fraction 0..1 of the work done.
    static void ResetProgress();
    void ReportProgress(double fraction);

private:
    CWnd* m_pHostWindow;
};
