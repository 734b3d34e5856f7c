// "WAV Parser": pulls a RIFF WAVE byte stream from the filter upstream (IAsyncReader) and delivers its PCM
// samples on a streaming thread of its own.
//
// The header is read when the input connects: chunks other than "fmt " and "data" are skipped; PCM (8, 16,
// 24, 32 bits) and float (32, 64 bits) are understood, also in the extensible layout; the data runs to the
// size its chunk gives, or to the end of the file when the size is unset or larger than the file. The output
// offers PCM in the file's format, and float as 16-bit PCM (scaled to the 16-bit range and clipped), one
// sample of about a quarter of a second at a time.
#pragma once

#include <memory>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BasePin.h"
#include "platform/dshow/SampleInterfaces.h"
#include "platform/dshow/SourceStream.h"

namespace dshow {

// Where the audio of a WAV file lies and what it is.
struct WaveLayout {
    WAVEFORMATEX wfx;      // what the output delivers
    WAVEFORMATEX wfxFile;  // what the file holds (the same, except for float files)
    LONGLONG llDataStart;
    LONGLONG llDataLength;
};

// Reads the header of a WAV stream through a reader. VFW_E_INVALID_FILE_FORMAT for anything that is not a
// readable RIFF WAVE header, VFW_E_UNSUPPORTED_STREAM for audio other than PCM and float.
HRESULT ParseWaveHeader(IAsyncReader* reader, WaveLayout* layout);

class CWavParser final : public CBaseFilter {
public:
    CWavParser();
    ~CWavParser() override;

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int index) override;

private:
    class CInputPin;
    class COutputPin;

    std::unique_ptr<CInputPin> m_pInput;
    std::unique_ptr<COutputPin> m_pOutput;
    // Set when the input connects, read by the output's thread while the filter runs.
    com::ComPtr<IAsyncReader> m_pReader;
    WaveLayout m_layout{};
    bool m_bHaveLayout = false;
};

}  // namespace dshow
