// An Ogg Opus file written page by page through libogg: the identification and comment headers, each on a
// page of its own, then the audio packets with their granule positions, the last one marked as the end of
// the stream.
#pragma once

#include <vector>

#include "codecs/opus/OpusHeaders.h"
#include "codecs/opus/OpusLibrary.h"
#include "platform/win32/CString.h"
#include "platform/win32/WinTypes.h"

namespace opuscodec {

class COggOpusWriter {
public:
    explicit COggOpusWriter(const opuslib::Entries& entries);
    ~COggOpusWriter();
    COggOpusWriter(const COggOpusWriter&) = delete;
    COggOpusWriter& operator=(const COggOpusWriter&) = delete;

    // Creates (or empties) the file at `path` and writes both header packets. False when the file cannot be
    // made or written (errno tells why).
    bool Open(const CString& path, const OpusHead& head, const std::vector<unsigned char>& tags);
    // One audio packet; `granule` is the sample position (48 kHz, pre-skip included) at its end, `last`
    // closes the stream. False when a page could not be written.
    bool Write(const unsigned char* packet, long bytes, long long granule, bool last);
    // Closes the file and removes it: for a stream that was not finished.
    void Abandon();
    // Closes the file; false when the close failed.
    bool Close();

private:
    bool WritePages(bool flush);

    const opuslib::Entries& m_entries;
    ogg_stream_state m_stream;
    bool m_bStream = false;
    long long m_llPacket = 0;
    CString m_path;
    HANDLE m_hFile = nullptr;
    bool m_bCreated = false;
};

}  // namespace opuscodec
