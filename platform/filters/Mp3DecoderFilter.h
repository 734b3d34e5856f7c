// The in-house MP3 decoder "Tamrel MP3 Decoder Filter": a source filter that decodes an MPEG audio file
// (layers I to III) with libmad to 16-bit PCM on its one output pin, from a streaming thread of its own.
//
// Load skips a leading ID3v2 tag and decodes the first frame to fix the output's rate and channel count. A
// later mono frame in a stereo stream is given on both channels and a stereo frame in a mono stream as the
// mean of its two; the audio ends cleanly before the first frame of another rate. Damaged frames are skipped
// as libmad finds its way back to the next frame; the file's end ends the audio. A stream whose LAME/Info
// frame records the encoder's delay and padding is given gapless, as the MP3 codec decodes it: the delay
// (with the decoder's own) is dropped from the start and the output ends after the encoded signal's length.
#pragma once

#include <mad.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/filters/PcmFileSource.h"

namespace filters {

class CMp3DecoderFilter final : public CPcmFileSource {
public:
    CMp3DecoderFilter();
    ~CMp3DecoderFilter() override;

protected:
    HRESULT OpenFile(const std::u16string& path, WAVEFORMATEX* wfx) override;
    HRESULT Rewind() override;
    HRESULT Decode(BYTE* buffer, LONG size, LONG* written) override;

private:
    // Starts the decoder over at the first byte of audio.
    HRESULT Restart();
    // Moves more of the file into the stream's buffer; false when nothing more came.
    bool Refill();
    // Decodes the next frame into m_pcm; S_FALSE at the end of the audio.
    HRESULT NextFrame();
    // Narrows the decoded frame in m_pcm (`frames` long) to what survives the gapless trim.
    void Trim(std::size_t frames);

    std::FILE* m_pFile = nullptr;
    long m_lAudioStart = 0;
    bool m_bStreamInit = false;
    mad_stream m_stream{};
    mad_frame m_frame{};
    mad_synth m_synth{};
    std::vector<unsigned char> m_input;
    bool m_bEof = false;
    bool m_bGuardAdded = false;
    bool m_bFirstFrame = true;
    bool m_bEnded = false;
    WORD m_wChannels = 0;
    DWORD m_dwRate = 0;
    std::vector<BYTE> m_pcm;
    std::size_t m_nPcmUsed = 0;
    // The gapless trim (0 and 0 for a stream that records none): frames dropped at the start, frames given
    // after them; and how many of each are behind in this run.
    std::uint64_t m_ullSkipFrames = 0;
    std::uint64_t m_ullKeepFrames = 0;
    std::uint64_t m_ullSkipLeft = 0;
    std::uint64_t m_ullFramesGiven = 0;
};

}  // namespace filters
