// The in-house encoder filter "Tamrel Encoder": the end of every graph that writes a file.
//
// It takes PCM on its one input pin and writes the file named by IFileSinkFilter in the output kind chosen
// by IEncoderSettings: kind 5 a WAV file at the format it was connected with, kind 3 AAC in ADTS, kind 2 an
// M4A file, kind 4 AMR narrow-band ("#!AMR\n"), each converting the PCM it takes to what its codec needs; the
// bit rate (kinds 2, 3) and the AMR mode (kind 4) come from IEncoderBitrate. While it writes it puts
// EC_ENCODER_PROGRESS (0x8001) on the graph's queue for every 100 ms of audio written (positions 100, 200,
// and on); when it completes its
// file, at the end of its input stream or on EndOfInput, EC_ENCODER_COMPLETE (0x8002) and then EC_COMPLETE
// follow; a stop position set beforehand (IEncoderStopPosition) completes it there, to the frame. A WAV file
// told to expect more than the 32-bit sizes hold (IEncoderOutputLength) is written as RF64. A write
// failure puts EC_ERRORABORT. A run stopped before its end leaves a file that is valid with
// what was written.
//
// Kinds 2 to 4 are written on a thread of the encoder's own (CEncoderThread), fed through a small queue by the
// thread that delivers the samples, so that the work upstream (decoding) and the encoding overlap; the events
// come from that thread, after the audio they count is written, and a stop drops what is still queued. Kind 5
// writes on the delivering thread.
#pragma once

#include <memory>
#include <string>

#include "platform/dshow/BaseRenderer.h"
#include "platform/dshow/StreamInterfaces.h"
#include "platform/filters/EncoderInterfaces.h"
#include "platform/filters/EncoderOutput.h"
#include "platform/filters/EncoderThread.h"

namespace filters {

class CTamrelEncoder final : public dshow::CBaseRenderer,
                             public IFileSinkFilter,
                             public IEncoderSettings,
                             public IEncoderBitrate,
                             public IEncoderControl,
                             public IEncoderStopPosition,
                             public IEncoderOutputLength {
public:
    CTamrelEncoder();
    ~CTamrelEncoder() override;
    COM_DECLARE_IUNKNOWN

    // IFileSinkFilter (the media type is not used); only while stopped. With kind 4 a name ending in ".qcp"
    // (any case) gives the QCP layout, QCELP-13K, as the coding code ENCODER_CODING_QCP does under any name.
    HRESULT SetFileName(LPCWSTR fileName, const AM_MEDIA_TYPE* pmt) override;
    HRESULT GetCurFile(WCHAR** fileName, AM_MEDIA_TYPE* pmt) override;
    // Kinds 2 to 5; others are E_INVALIDARG.
    HRESULT SetSettings(const EncoderSettings* settings) override;
    // Field 1 in bit/s for kinds 2 and 3 (zero or less: 64 kbit/s per channel); field 2 the AMR mode 0 to 7
    // for kind 4 (other values: 7); for kind 4 in the QCP layout field 1 (14000: every frame at full rate,
    // other values: a variable rate). Each kind reads only its field.
    HRESULT SetBitrate(const EncoderBitrate* bitrate) override;
    // Completes the file with the input received so far (what is queued is written first) and waits for it;
    // S_FALSE when it was complete already, VFW_E_WRONG_STATE when not running.
    HRESULT EndOfInput() override;
    // Kept for every later run until changed; VFW_E_NOT_STOPPED while running.
    HRESULT SetStopPosition(DWORD positionMs) override;
    // Read by kind 5 only (the reserved WAV header where the bytes pass the 32-bit sizes); VFW_E_NOT_STOPPED
    // while running.
    HRESULT SetExpectedBytes(unsigned long long bytes) override;

    // Lets a delivery waiting for room in the queue go before the base stops the filter.
    HRESULT Stop() override;

protected:
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override;

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
    HRESULT OnEndOfStream() override;
    HRESULT OnStartRendering() override;
    void OnStopRendering() override;

private:
    // On the encoder thread.
    HRESULT WriteOutput(const BYTE* data, std::size_t bytes);
    HRESULT CompleteOutput();

    std::unique_ptr<CEncoderOutput> MakeOutput() const;
    LONG_PTR PositionMs() const;

    std::u16string m_fileName;
    EncoderSettings m_settings{};
    bool m_bHaveSettings = false;
    EncoderBitrate m_bitrate{0, 7};  // until SetBitrate: the AAC encoder's choice, AMR at 12.2 kbit/s
    DWORD m_dwStopMs = 0;
    unsigned long long m_ullExpectedBytes = 0;

    // Run state of the delivering side, under the receive lock.
    WAVEFORMATEX m_wfx{};       // fixed before the encoder thread starts
    bool m_bStreaming = false;  // the output is open and takes input
    bool m_bInputEnded = false;
    unsigned long long m_ullAccepted = 0;
    // The input bytes after which the file is complete (whole frames); 0: no stop position.
    unsigned long long m_ullStopBytes = 0;

    // Run state of the encoder thread while it runs; set up before it starts, finished after it has ended.
    std::unique_ptr<CEncoderOutput> m_pOutput;
    unsigned long long m_ullBytes = 0;
    LONG_PTR m_llLastProgressMs = 0;

    CEncoderThread m_thread;
};

}  // namespace filters
