// The audio packets of the first Opus stream of an Ogg file, read through libogg, with its two headers, the
// sample position its first audio page starts at and the granule position of its last page, which give the
// stream's length. The last page is looked for in the file's tail, read backwards in growing windows; only
// when no page of the stream is found there does the reader walk every page. Pages of other streams
// multiplexed with it are passed over; the file ends for the reader where the stream ends (a chained link
// after it is not read).
#pragma once

#include <string>
#include <vector>

#include "codecs/opus/OpusHeaders.h"
#include "codecs/opus/OpusLibrary.h"
#include "platform/win32/CString.h"
#include "platform/win32/WinTypes.h"

namespace opuscodec {

class COggOpusReader {
public:
    explicit COggOpusReader(const opuslib::Entries& entries);
    ~COggOpusReader();
    COggOpusReader(const COggOpusReader&) = delete;
    COggOpusReader& operator=(const COggOpusReader&) = delete;

    enum class Opened { Ok, NoFile, NotOpus };
    // Reads the headers, the first audio page and the last granule position, then stands at the first audio
    // packet.
    Opened Open(const CString& path);
    // The next audio packet (valid until the next call), or false at the stream's end.
    bool Next(ogg_packet* packet);

    const OpusHead& Head() const { return m_head; }
    const std::string& Vendor() const { return m_vendor; }
    const std::vector<std::string>& Comments() const { return m_comments; }
    // The granule position of the stream's last page (48 kHz samples, pre-skip included); 0 when no audio
    // page has one.
    long long LastGranule() const { return m_llLastGranule; }
    // The sample position of the stream's first audio sample: the first audio page's granule position less
    // the samples of the packets that end on it. 0 for a stream from its beginning; more for one cut from the
    // middle of another. 0 too when that page also ends the stream (its granule position may trim the end).
    long long Start() const { return m_llStart; }
    // The bytes read from the file so far.
    long long BytesRead() const { return m_llBytesRead; }
    // The bytes of the file.
    long long FileBytes() const { return m_llFileBytes; }
    // True when Next stopped at a page that breaks the stream (a gap in its page numbers, a damaged page)
    // rather than at its end.
    bool Broken() const { return m_bBroken; }

private:
    // The next page of the stream; false at the end of the file or of the stream.
    bool NextPage(ogg_page* page);
    bool Rewind();
    // Up to `bytes` bytes of the file into libogg's buffer of `sync`; false at the end or on an error.
    bool ReadInto(ogg_sync_state* sync, long bytes);
    // Reads the stream's first audio page into m_llStart.
    void FindStart();
    // The last granule position of the stream from the file's tail; false when the tail holds no page of it
    // that can be trusted (a damaged tail, a later link with the same serial number).
    bool FindLastGranuleInTail();

    const opuslib::Entries& m_entries;
    HANDLE m_hFile = nullptr;
    ogg_sync_state m_sync;
    ogg_stream_state m_stream;
    bool m_bStream = false;
    bool m_bEnded = false;
    bool m_bBroken = false;
    int m_nSerial = 0;
    OpusHead m_head;
    std::string m_vendor;
    std::vector<std::string> m_comments;
    long long m_llLastGranule = 0;
    long long m_llStart = 0;
    long long m_llBytesRead = 0;
    long long m_llFileBytes = 0;
};

}  // namespace opuscodec
