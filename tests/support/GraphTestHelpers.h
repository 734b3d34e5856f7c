// Helpers for tests that build and run filter graphs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/OutputPin.h"
#include "platform/dshow/SourceStream.h"

namespace graphtest {

// A canonical WAV file as read back by the test (not by the code under test).
struct WavFile {
    bool ok = false;
    int format = 0, channels = 0, rate = 0, bits = 0, blockAlign = 0, avgBytes = 0;
    std::uint32_t riffSize = 0, dataSize = 0;
    std::size_t fileSize = 0;
    std::vector<std::uint8_t> data;
    std::size_t Frames() const { return blockAlign ? data.size() / blockAlign : 0; }
    // Channel c of frame f as a value in [-1, 1].
    double Sample(std::size_t f, int c) const;
};
WavFile ReadWav(const std::string& path);

std::u16string U16(const std::string& utf8);

com::ComPtr<IGraphBuilder> NewGraph();
// Makes a filter by CLSID and adds it to the graph (null on failure, which the test reports).
com::ComPtr<IBaseFilter> AddFilter(IGraphBuilder* graph, const CLSID& clsid, const char16_t* name);
com::ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION dir, int index = 0);

struct RunResult {
    LONG endCode = 0;  // EC_COMPLETE, EC_USERABORT, EC_ERRORABORT; 0 when none came in time
    LONG_PTR endParam = 0;
    std::vector<LONG_PTR> progress;   // first parameters of 0x8001
    std::vector<LONG_PTR> completes;  // first parameters of 0x8002
};
// Runs the graph and takes its events until an end event (or a generous time-out, so no test hangs);
// the graph is left running.
RunResult RunToEnd(IGraphBuilder* graph, LONG msLimit = 30000);
// Takes events (without running) until an end event or the time-out.
RunResult WaitForEnd(IGraphBuilder* graph, LONG msLimit = 30000);

// Points the encoder filter at `path` with WAV output settings; a refusal fails the test.
void SetUpEncoder(IBaseFilter* encoder, const std::string& path);

// The largest sample difference between two decodings of the same file, over the frames both have.
double LargestDifference(const WavFile& a, const WavFile& b);
// The same once `b` is laid over `a` at the shift (up to maxShift frames into `a`) where they agree best,
// for decoders that trim a different number of frames at the start.
double AlignedDifference(const WavFile& a, const WavFile& b, std::size_t maxShift);

// The frequency of a clean tone on a channel, from its rising crossings with a hysteresis (so the noise of
// lossy coding near silence does not count), over the time between the first and the last crossing.
double ToneFrequency(const WavFile& wav, int channel = 0);

// Number of times the signal of channel 0 crosses zero upwards: a frequency check independent of level.
std::size_t UpwardZeroCrossings(const WavFile& wav, int channel = 0);

// A source filter whose one output pin gives 16-bit PCM tone from a streaming thread: `buffers` buffers
// of 100 ms (negative: for ever), then end of stream, or a failure (E_FAIL) at buffer `failAt` (if >= 0).
class CToneSource final : public dshow::CBaseFilter {
public:
    CToneSource(int rate, int channels, long buffers, long failAt = -1);
    ~CToneSource() override;
    int GetPinCount() override { return 1; }
    dshow::CBasePin* GetPin(int index) override;

private:
    class CPin;
    std::unique_ptr<CPin> m_pPin;
};

}  // namespace graphtest
