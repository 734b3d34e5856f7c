// One FLAC file written by libFLAC's stream encoder: the file is made through the file layer (which never
// follows a link at the name), the encoder's frames are written into it as they come, and at the end the
// encoder goes back to its start to complete the STREAMINFO block (length and MD5 sum of the samples).
//
// Use: Open, any number of Write, Close. A file that is given up (Abandon, or the object destroyed before
// Close) is closed as it stands; the caller removes it.
#pragma once

#include <FLAC/stream_encoder.h>

#include <cstdint>
#include <vector>

#include "platform/win32/CString.h"
#include "platform/win32/WinTypes.h"

class CFlacEncoder {
public:
    CFlacEncoder() = default;
    ~CFlacEncoder();
    CFlacEncoder(const CFlacEncoder&) = delete;
    CFlacEncoder& operator=(const CFlacEncoder&) = delete;

    enum class OpenResult { Opened, NoEncoder, Refused, NotCreated };
    // Starts a stream of `channels` channels (1 to 8) of `bits` bits (16 or 24) at `rate` Hz, compressed at
    // `level` (0 to 8), into a new file at `path` (replacing a regular file there). `frames` is the length
    // to come, written into the STREAMINFO block at once (0 when not known; Close writes the real one
    // wherever the file can be gone back in). NoEncoder: libFLAC did not load; Refused: it does not take
    // the format; NotCreated: the file could not be made (errno tells why).
    OpenResult Open(const CString& path, unsigned channels, unsigned bits, unsigned rate, unsigned level,
                    unsigned long long frames);
    // Encodes `frames` frames of interleaved samples: 16-bit ones, or 32-bit ones that the arithmetic shift
    // right by `shift` takes to the stream's width. They are parted into a buffer per channel on the way, as
    // the encoder keeps them. False when the encoder or the file failed (errno tells why when the file did).
    bool Write(const std::int16_t* samples, unsigned frames);
    bool Write(const std::int32_t* samples, unsigned frames, int shift);
    // Ends the stream and closes the file. False when the last frames or the STREAMINFO block could not be
    // written.
    bool Close();
    // Closes the file as it stands, without ending the stream.
    void Abandon();

private:
    static FLAC__StreamEncoderWriteStatus WriteBytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                     size_t bytes, uint32_t samples, uint32_t frame, void* self);
    static FLAC__StreamEncoderSeekStatus Seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self);
    static FLAC__StreamEncoderTellStatus Tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self);

    template <class Sample>
    bool Parted(const Sample* samples, unsigned frames, int shift);
    void CloseFile();

    FLAC__StreamEncoder* m_pEncoder = nullptr;
    unsigned m_nChannels = 0;
    std::vector<std::vector<FLAC__int32>> m_channels;
    std::vector<const FLAC__int32*> m_channelStarts;
    HANDLE m_hFile = nullptr;
};
