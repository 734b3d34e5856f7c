// The first audio stream of a file that libavformat opens, decoded by libavcodec and converted by
// libswresample to 16-bit interleaved PCM at the stream's own rate and channel count.
//
// The file is read through a descriptor of the decoder's own; libavformat opens nothing else (no protocol
// and no file that a playlist or reference in the input names). A decode failure with packets still to come
// is a failure of the stream; one on the last packet (a file cut inside its last frame) ends the stream with
// the audio before it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/filters/AvHandles.h"
#include "platform/filters/FileDescriptorIo.h"
#include "platform/filters/MediaInfo.h"

namespace filters {

class CAudioFileDecoder {
public:
    CAudioFileDecoder();
    ~CAudioFileDecoder();
    CAudioFileDecoder(const CAudioFileDecoder&) = delete;
    CAudioFileDecoder& operator=(const CAudioFileDecoder&) = delete;

    // Opens the file and the decoder of its first audio stream. Description() is filled as far as the file
    // allowed, also when this fails: VFW_E_UNKNOWN_FILE_TYPE for a file libavformat does not read,
    // VFW_E_UNSUPPORTED_STREAM when there is no audio stream or its decoder does not open, the file error
    // when the file cannot be opened.
    HRESULT Open(const std::u16string& path);

    // The MediaInfo fields this system reads (the rest zero).
    const MediaInfo& Description() const { return m_info; }
    // The PCM format Read delivers (valid after a successful Open).
    const WAVEFORMATEX& Format() const { return m_wfx; }

    // Fills up to `capacity` bytes (whole frames) with PCM: S_OK with *got > 0, S_FALSE with *got 0 at the
    // end of the stream, or the failure.
    HRESULT Read(BYTE* buffer, std::size_t capacity, std::size_t* got);
    // Decodes the rest of the stream and counts its frames as Read delivers them; 0 when a failure ends the
    // stream first.
    unsigned long long CountFrames();

private:
    // Opens m_pFormat over a new I/O on m_file, with the demuxer `known` (null: the one the bytes ask for).
    HRESULT OpenFormat(const std::string& name, const AVInputFormat* known);
    HRESULT OpenStream();
    HRESULT Produce();
    HRESULT NextPacket(bool* end);
    HRESULT OnDecodeError();
    HRESULT Convert(const AVFrame* frame);
    HRESULT ConfigureConverter(const AVFrame* frame);

    CFileDescriptor m_file;
    AvIoContextPtr m_pIo;
    AvInputFormatContextPtr m_pFormat;
    AvCodecContextPtr m_pCodec;
    SwrContextPtr m_pSwr;
    AvFramePtr m_pFrame;
    AvPacketPtr m_pPacket;
    int m_nStream = -1;
    AVChannelLayout m_outLayout{};

    // What the converter was set up for.
    AVChannelLayout m_inLayout{};
    int m_nInFormat = -1;
    int m_nInRate = 0;

    MediaInfo m_info{};
    WAVEFORMATEX m_wfx{};
    std::vector<BYTE> m_pending;
    std::size_t m_nPendingAt = 0;
    bool m_bDraining = false;  // the end of the packets was sent to the decoder
    bool m_bEnd = false;       // everything decoded and converted
    HRESULT m_hrDeferred = S_OK;
};

}  // namespace filters
