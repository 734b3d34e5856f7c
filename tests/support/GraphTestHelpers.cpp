// Test doubles and graph helpers shared by the filter-graph, filter and toolkit tests.
#include "support/GraphTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/com/ClassRegistry.h"
#include "platform/dshow/FilterClsids.h"
#include "platform/dshow/GraphUtil.h"
#include "platform/dshow/StreamInterfaces.h"
#include "platform/filters/EncoderInterfaces.h"
#include "platform/win32/CString.h"
#include "support/TestFiles.h"

namespace graphtest {

namespace {
// Reads n bytes, at most 4, from the highest down, so that the first one ends up lowest: 44 AC
// gives 0xAC44, or 44,100. Nothing is checked against the size of b; callers must do that first.
std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + i];
    return v;
}
}  // namespace

// Accepts only the plain layout with a 44-byte header, where "data" follows directly on a 16-byte
// format block. An unreadable file does not throw but yields ok false. When the data is cut short,
// ok is also false, yet the header fields and fileSize are filled for tests to look at.
WavFile ReadWav(const std::string& path) {
    WavFile w;
    std::vector<std::uint8_t> b;
    try {
        b = testsupport::ReadBytes(path);
    } catch (...) {
        return w;
    }
    w.fileSize = b.size();
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVEfmt ", 8) != 0 ||
        std::memcmp(b.data() + 36, "data", 4) != 0)
        return w;
    w.riffSize = Le(b, 4, 4);
    w.format = static_cast<int>(Le(b, 20, 2));
    w.channels = static_cast<int>(Le(b, 22, 2));
    w.rate = static_cast<int>(Le(b, 24, 4));
    w.avgBytes = static_cast<int>(Le(b, 28, 4));
    w.blockAlign = static_cast<int>(Le(b, 32, 2));
    w.bits = static_cast<int>(Le(b, 34, 2));
    w.dataSize = Le(b, 40, 4);
    // The sum is made in size_t so that a huge dataSize does not wrap around in 32 bits on a
    // 64-bit build. Bytes after the data are allowed and left out.
    if (44 + static_cast<std::size_t>(w.dataSize) > b.size()) return w;
    w.data.assign(b.begin() + 44, b.begin() + 44 + w.dataSize);
    w.ok = true;
    return w;
}

// Scales a sample to [-1, 1). The offset is frame times blockAlign plus the channel's bytes: in
// 16-bit stereo, frame 10 of channel 1 is at 10 * 4 + 2 = 42. Neither f nor c is checked, so
// callers stay below Frames() and channels.
double WavFile::Sample(std::size_t f, int c) const {
    const std::size_t at = f * blockAlign + static_cast<std::size_t>(c) * (bits / 8);
    switch (bits) {
    // 8-bit WAV samples are unsigned with silence at 128, unlike the wider ones.
    case 8: return (data[at] - 128) / 128.0;
    case 16: return static_cast<std::int16_t>(data[at] | data[at + 1] << 8) / 32768.0;
    case 24: {
        std::int32_t v = data[at] | data[at + 1] << 8 | data[at + 2] << 16;
        // Carries the sign of bit 23 into the 32-bit value: 0xFFFFFF becomes -1.
        if (v & 0x800000) v -= 0x1000000;
        return v / 8388608.0;
    }
    // Every other depth is read as a 32-bit integer; the format field is not consulted.
    default: {
        std::int32_t v = static_cast<std::int32_t>(Le(data, at, 4));
        return v / 2147483648.0;
    }
    }
}

std::u16string U16(const std::string& utf8) { return CString(utf8).Str(); }

com::ComPtr<IGraphBuilder> NewGraph() {
    com::ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(graph.ReleaseAndGetAddressOf()));
    return graph;
}

com::ComPtr<IBaseFilter> AddFilter(IGraphBuilder* graph, const CLSID& clsid, const char16_t* name) {
    com::ComPtr<IBaseFilter> filter;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(filter.ReleaseAndGetAddressOf()))))
        return nullptr;
    if (FAILED(graph->AddFilter(filter.Get(), name))) return nullptr;
    return filter;
}

// The index counts only pins of the given direction, from 0; one out of range gives null.
com::ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION dir, int index) {
    auto pins = dshow::PinsOf(filter, dir);
    if (index < 0 || static_cast<std::size_t>(index) >= pins.size()) return nullptr;
    return pins[static_cast<std::size_t>(index)];
}

// Collects progress and completion reports until the graph ends or the limit passes. On a timeout
// endCode and endParam keep their initial values. Events are consumed, so a second call sees only
// later ones. The limit is checked between waits of up to 50 ms and can be overrun by about that
// much.
RunResult WaitForEnd(IGraphBuilder* graph, LONG msLimit) {
    RunResult r;
    com::ComPtr<IMediaEvent> events;
    com::ComPtr<IGraphBuilder>(graph).As(&events);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(msLimit);
    while (std::chrono::steady_clock::now() < deadline) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (events->GetEvent(&code, &p1, &p2, 50) != S_OK) continue;
        // Every event taken has to be released, also those ignored below. p1 is used afterwards
        // only as a number, not as a pointer to what was released.
        events->FreeEventParams(code, p1, p2);
        if (code == 0x8001)
            r.progress.push_back(p1);
        else if (code == 0x8002)
            r.completes.push_back(p1);
        else if (code == EC_COMPLETE || code == EC_USERABORT || code == EC_ERRORABORT) {
            r.endCode = code;
            r.endParam = p1;
            break;
        }
    }
    return r;
}

RunResult RunToEnd(IGraphBuilder* graph, LONG msLimit) {
    com::ComPtr<IMediaControl> control;
    com::ComPtr<IGraphBuilder>(graph).As(&control);
    if (FAILED(control->Run())) return RunResult{};
    return WaitForEnd(graph, msLimit);
}

// A failed ASSERT returns from this helper only, so a caller that must not go on has to check
// HasFatalFailure itself.
void SetUpEncoder(IBaseFilter* encoder, const std::string& path) {
    com::ComPtr<IFileSinkFilter> sink;
    com::ComPtr<IEncoderSettings> settings;
    ASSERT_EQ(com::ComPtr<IBaseFilter>(encoder).As(&sink), S_OK);
    ASSERT_EQ(com::ComPtr<IBaseFilter>(encoder).As(&settings), S_OK);
    ASSERT_EQ(sink->SetFileName(U16(path).c_str(), nullptr), S_OK);
    const EncoderSettings wav{5, 0, 3, 0, 1};
    ASSERT_EQ(settings->SetSettings(&wav), S_OK);
}

// Compares only the frames both files have, so a difference in length goes unnoticed and no common
// frames give 0. The channel count comes from a; b needs at least as many.
double LargestDifference(const WavFile& a, const WavFile& b) {
    double worst = 0;
    const std::size_t frames = std::min(a.Frames(), b.Frames());
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < a.channels; ++c) worst = std::max(worst, std::fabs(a.Sample(f, c) - b.Sample(f, c)));
    return worst;
}

// Finds how many frames a lags behind b, from 0 to maxShift, then compares them at that shift. The
// search matches frames 2000 to 3999 of b's first channel, away from the start. If a begins with
// 1,105 extra frames, b's frame 2000 meets a's frame 3105. Files too short for the search give
// 1.0, a large difference that a test's tolerance would reject.
double AlignedDifference(const WavFile& a, const WavFile& b, std::size_t maxShift) {
    const std::size_t probeFrom = 2000, probeLength = 2000;
    if (b.Frames() < probeFrom + probeLength || a.Frames() < maxShift + probeFrom + probeLength) return 1.0;
    std::size_t bestShift = 0;
    double best = 1e9;
    for (std::size_t shift = 0; shift <= maxShift; ++shift) {
        double worst = 0;
        // Stopping once worst reaches best skips hopeless shifts early. Of equally good shifts the
        // smallest wins, which matters for a periodic tone.
        for (std::size_t f = probeFrom; f < probeFrom + probeLength && worst < best; ++f)
            worst = std::max(worst, std::fabs(a.Sample(f + shift, 0) - b.Sample(f, 0)));
        if (worst < best) {
            best = worst;
            bestShift = shift;
        }
    }
    // The second pass covers the whole overlap and all channels, including the start that the
    // search left out.
    double worst = 0;
    for (std::size_t f = 0; f + bestShift < a.Frames() && f < b.Frames(); ++f)
        for (int c = 0; c < a.channels; ++c)
            worst = std::max(worst, std::fabs(a.Sample(f + bestShift, c) - b.Sample(f, c)));
    return worst;
}

// A crossing counts only after the signal has gone below -0.05 and then above 0.05, so noise
// around zero adds none, and a tone that stays within those bounds gives 0. The first crossing
// only sets the start, so crossings equals whole periods: at 8,000 Hz, crossings at frames 10, 30
// and 50 give 2 * 8000 / 40 = 400 Hz.
double ToneFrequency(const WavFile& wav, int channel) {
    constexpr double kHysteresis = 0.05;
    bool armed = false;
    long first = -1, last = -1, crossings = 0;
    for (std::size_t f = 0; f < wav.Frames(); ++f) {
        const double v = wav.Sample(f, channel);
        if (v < -kHysteresis)
            armed = true;
        else if (armed && v > kHysteresis) {
            armed = false;
            if (first < 0)
                first = static_cast<long>(f);
            else
                ++crossings;
            last = static_cast<long>(f);
        }
    }
    return crossings > 0 && wav.rate > 0 ? crossings * static_cast<double>(wav.rate) / static_cast<double>(last - first)
                                         : 0.0;
}

// There is no hysteresis here, so each small wobble through zero counts. A sample of exactly 0
// belongs to the upper side: -1, 0, 1 is one crossing.
std::size_t UpwardZeroCrossings(const WavFile& wav, int channel) {
    std::size_t n = 0;
    double prev = 0;
    for (std::size_t f = 0; f < wav.Frames(); ++f) {
        const double v = wav.Sample(f, channel);
        if (f > 0 && prev < 0 && v >= 0) ++n;
        prev = v;
    }
    return n;
}

// Produces a 440 Hz tone in 16-bit buffers of a tenth of a second. A negative buffers means no
// end, and a negative failAt means no failure.
class CToneSource::CPin final : public dshow::CSourceStream {
public:
    CPin(CToneSource* filter, int rate, int channels, long buffers, long failAt)
        : CSourceStream(filter, u"Output"), m_rate(rate), m_channels(channels), m_buffers(buffers), m_failAt(failAt) {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override {
        // Only the pin's single offered type is accepted, because FillBuffer writes exactly that
        // format.
        dshow::CMediaType own;
        GetMediaType(0, &own);
        return mt && dshow::SameMediaType(*mt, own) ? S_OK : S_FALSE;
    }
    HRESULT GetMediaType(int position, dshow::CMediaType* mt) override {
        if (position != 0) return VFW_S_NO_MORE_ITEMS;
        *mt = dshow::MakeAudioMediaType(
            dshow::MakePcmFormat(static_cast<WORD>(m_channels), static_cast<DWORD>(m_rate), 16));
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override {
        // Asks for three buffers, each holding what FillBuffer writes at once: at 44,100 Hz
        // stereo, 4410 * 2 * 2 = 17,640 bytes. Both sizes must change together, as FillBuffer does
        // not check the buffer's length.
        ALLOCATOR_PROPERTIES want{3, m_rate / 10 * m_channels * 2, 1, 0}, got{};
        return allocator->SetProperties(&want, &got);
    }

protected:
    HRESULT OnThreadStart() override {
        // Each run starts again from the first buffer, so the length and the failure point apply
        // anew.
        m_done = 0;
        return S_OK;
    }
    HRESULT FillBuffer(IMediaSample* sample) override {
        // Tested before the end of the stream, so failAt equal to buffers still fails; 0 fails
        // before any buffer is sent.
        if (m_failAt >= 0 && m_done == m_failAt) return E_FAIL;
        if (m_buffers >= 0 && m_done >= m_buffers) return S_FALSE;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        auto* s = reinterpret_cast<std::int16_t*>(p);
        const long frames = m_rate / 10;
        for (long f = 0; f < frames; ++f) {
            // Time is counted from the start of the run, so the sine continues smoothly between
            // buffers: at 44,100 Hz, buffer 2 begins at 8820 / 44100 = 0.2 s.
            const double t = static_cast<double>(m_done * frames + f) / m_rate;
            for (int c = 0; c < m_channels; ++c)
                s[f * m_channels + c] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * t));
        }
        sample->SetActualDataLength(static_cast<LONG>(frames * m_channels * 2));
        ++m_done;
        return S_OK;
    }

private:
    int m_rate, m_channels;
    long m_buffers, m_failAt;
    long m_done = 0;
};

static const CLSID kToneSourceClsid = com::MakeGuid("7A5E0C01-1111-4E6F-9A0B-00C0FFEE0001");

CToneSource::CToneSource(int rate, int channels, long buffers, long failAt)
    : CBaseFilter(kToneSourceClsid), m_pPin(std::make_unique<CPin>(this, rate, channels, buffers, failAt)) {}

// Defined here, where CPin is a complete type, since the unique_ptr needs that to delete it.
CToneSource::~CToneSource() = default;

// The pin stays owned by the filter; the caller gets a plain pointer that is valid only while the
// filter lives.
dshow::CBasePin* CToneSource::GetPin(int index) { return index == 0 ? m_pPin.get() : nullptr; }

}  // namespace graphtest
