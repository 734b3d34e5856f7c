// The in-house Ogg filter "Tam OGG Filter": decodes an Ogg Vorbis file with libvorbisfile to 16-bit PCM on
// its one output pin, from a streaming thread of its own, and describes the file through IOggInfo.
//
// The output carries the channel count and rate (up to 192,000 Hz) of the file's first logical
// stream, its channels in WAVE order (VorbisToWaveOrder). A chained file goes
// on through every following stream; one of another rate or channel count is converted to the output's format
// by the process's link converter (OggLinkConverter.h), and where there is none, or it fails, the audio ends
// cleanly before that stream, so no sample is ever given under the wrong format. A hole in the data
// (lost pages) is skipped; damage that libvorbisfile cannot get past ends the audio there. A seekable file
// of one stream and more than a few seconds is decoded on several threads (COggChunkDecoder).
#pragma once

#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/filters/OggChunkDecoder.h"
#include "platform/filters/OggInfo.h"
#include "platform/filters/PcmFileSource.h"

namespace filters {

class COggFilter final : public CPcmFileSource, public IOggInfo {
public:
    COggFilter();
    ~COggFilter() override;
    COM_DECLARE_IUNKNOWN

    HRESULT GetOggInfo(OggInfo* info) override;

protected:
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override;
    HRESULT OpenFile(const std::u16string& path, WAVEFORMATEX* wfx) override;
    HRESULT Rewind() override;
    HRESULT Decode(BYTE* buffer, LONG size, LONG* written) override;
    void EndStreaming() override;

private:
    // Streaming thread: PCM of the file in its own links' formats, up to `size` bytes, past holes; the link
    // it came from in *link. 0 at the end or at damage past which nothing can be read.
    long ReadPcm(BYTE* buffer, int size, int* link);
    // Streaming thread: `pcm` (`bytes` long) opens link `link`, of another format than the output: the rest of
    // the link is read after it and the whole converted, to be given from m_pConverted. What was read of
    // the next link is kept in m_carry. False when the link cannot be converted.
    bool ConvertLink(const BYTE* pcm, long bytes, int link);
    void CloseConverted();

    OggVorbis_File m_vf{};
    bool m_bOpen = false;
    bool m_bAtStart = true;
    bool m_bEnded = false;
    OggInfo m_info{};
    std::string m_path;
    // Frames of a file that can be decoded in chunks; 0 when it is decoded on the streaming thread alone.
    long long m_llChunkedFrames = 0;
    std::unique_ptr<COggChunkDecoder> m_pChunks;
    // A converted link being given (its file already removed), and the bytes of it left.
    std::FILE* m_pConverted = nullptr;
    unsigned long long m_llConvertedLeft = 0;
    // PCM read past the end of a converted link: the start of the next, and that link's index.
    std::vector<BYTE> m_carry;
    int m_nCarryLink = 0;
};

}  // namespace filters
