#include "codecs/opus/OggOpusReader.h"

#include <algorithm>
#include <cstring>

#include "platform/win32/Files.h"
#include "platform/win32/ScopeGuard.h"

namespace opuscodec {

namespace {

// Bytes handed to libogg per read.
constexpr long kReadBytes = 64 * 1024;
// The first window of the file's tail searched for the last page, and the largest: a page holds at most
// 65,307 bytes, so the first window holds a whole page of any stream that ends the file.
constexpr long long kFirstTailBytes = 128 * 1024;
constexpr long long kLastTailBytes = 2 * 1024 * 1024;

bool IsOpusHead(const ogg_packet& packet) {
    return packet.bytes >= 8 && std::memcmp(packet.packet, "OpusHead", 8) == 0;
}

}  // namespace

COggOpusReader::COggOpusReader(const opuslib::Entries& entries) : m_entries(entries), m_sync{}, m_stream{} {
    m_entries.ogg_sync_init(&m_sync);
}

COggOpusReader::~COggOpusReader() {
    if (m_bStream) m_entries.ogg_stream_clear(&m_stream);
    m_entries.ogg_sync_clear(&m_sync);
    if (m_hFile) CloseHandle(m_hFile);
}

bool COggOpusReader::NextPage(ogg_page* page) {
    for (;;) {
        const int got = m_entries.ogg_sync_pageout(&m_sync, page);
        if (got < 0) {
            // Bytes skipped to find the next page: a damaged or cut page.
            m_bBroken = true;
            continue;
        }
        if (got > 0) {
            if (!m_bStream || m_entries.ogg_page_serialno(page) == m_nSerial) return true;
            continue;
        }
        if (!ReadInto(&m_sync, kReadBytes)) return false;
    }
}

bool COggOpusReader::ReadInto(ogg_sync_state* sync, long bytes) {
    char* buffer = m_entries.ogg_sync_buffer(sync, bytes);
    DWORD read = 0;
    if (!buffer || !ReadFile(m_hFile, buffer, static_cast<DWORD>(bytes), &read, nullptr) || read == 0) return false;
    m_llBytesRead += read;
    m_entries.ogg_sync_wrote(sync, static_cast<long>(read));
    return true;
}

void COggOpusReader::FindStart() {
    ogg_page page;
    ogg_packet packet;
    long long samples = 0;
    while (!m_bEnded && NextPage(&page)) {
        if (m_entries.ogg_page_eos(&page)) m_bEnded = true;
        if (m_entries.ogg_stream_pagein(&m_stream, &page) != 0) continue;
        while (m_entries.ogg_stream_packetout(&m_stream, &packet) == 1) {
            const int n =
                m_entries.opus_packet_get_nb_samples(packet.packet, static_cast<opus_int32>(packet.bytes), 48000);
            if (n > 0) samples += n;
        }
        const long long granule = m_entries.ogg_page_granulepos(&page);
        if (granule < 0) continue;
        m_llLastGranule = granule;
        if (!m_bEnded) m_llStart = std::max(0ll, granule - samples);
        return;
    }
}

bool COggOpusReader::FindLastGranuleInTail() {
    ogg_sync_state sync;
    m_entries.ogg_sync_init(&sync);
    const ScopeGuard clear([&] { m_entries.ogg_sync_clear(&sync); });
    for (long long window = kFirstTailBytes;; window *= 2) {
        const long long from = std::max(0ll, m_llFileBytes - window);
        if (!SetFilePointerEx(m_hFile, from, nullptr, FILE_BEGIN)) return false;
        m_entries.ogg_sync_reset(&sync);
        while (ReadInto(&sync, kReadBytes)) {}
        // Pages whose checksum holds, in file order; the bytes before the first are the end of a page cut by
        // the window.
        ogg_page page;
        long long last = -1;
        int firstPages = 0;
        for (long got; (got = m_entries.ogg_sync_pageseek(&sync, &page)) != 0;) {
            if (got < 0 || m_entries.ogg_page_serialno(&page) != m_nSerial) continue;
            if (m_entries.ogg_page_pageno(&page) == 0) ++firstPages;
            const long long granule = m_entries.ogg_page_granulepos(&page);
            if (granule >= 0) last = granule;
        }
        // A first page of the stream other than its own opens a later link that reuses its serial number,
        // which the reader does not read: only the walk finds where the first link ends.
        if (firstPages > (from == 0 ? 1 : 0)) return false;
        if (last >= 0) {
            m_llLastGranule = last;
            return true;
        }
        if (from == 0 || window >= kLastTailBytes) return false;
    }
}

bool COggOpusReader::Rewind() {
    if (!SetFilePointerEx(m_hFile, 0, nullptr, FILE_BEGIN)) return false;
    m_entries.ogg_sync_clear(&m_sync);
    m_entries.ogg_sync_init(&m_sync);
    if (m_bStream) m_entries.ogg_stream_clear(&m_stream);
    m_bStream = false;
    m_bEnded = false;
    m_bBroken = false;
    return true;
}

COggOpusReader::Opened COggOpusReader::Open(const CString& path) {
    HANDLE file =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Opened::NoFile;
    m_hFile = file;
    LONGLONG size = 0;
    if (!GetFileSizeEx(m_hFile, &size)) return Opened::NoFile;
    m_llFileBytes = size;

    // Two passes: the first reads the headers, the first audio page and the last granule position, the
    // second stands at the first audio packet.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1 && !Rewind()) return Opened::NoFile;
        // The stream is the first one whose first packet is an OpusHead, among the pages that begin streams.
        ogg_page page;
        ogg_packet packet;
        while (!m_bStream) {
            if (!NextPage(&page) || !m_entries.ogg_page_bos(&page)) return Opened::NotOpus;
            ogg_stream_state candidate;
            if (m_entries.ogg_stream_init(&candidate, m_entries.ogg_page_serialno(&page)) != 0) return Opened::NotOpus;
            if (m_entries.ogg_stream_pagein(&candidate, &page) == 0 &&
                m_entries.ogg_stream_packetout(&candidate, &packet) == 1 && IsOpusHead(packet)) {
                if (pass == 0 && !ReadOpusHead(packet.packet, static_cast<std::size_t>(packet.bytes), &m_head)) {
                    m_entries.ogg_stream_clear(&candidate);
                    return Opened::NotOpus;
                }
                m_stream = candidate;
                m_bStream = true;
                m_nSerial = m_entries.ogg_page_serialno(&page);
                m_bEnded = m_entries.ogg_page_eos(&page) != 0;
            } else {
                m_entries.ogg_stream_clear(&candidate);
            }
        }
        // The comment header follows, on pages of its own.
        if (!Next(&packet)) return Opened::NotOpus;
        if (pass == 0 && !ReadOpusTags(packet.packet, static_cast<std::size_t>(packet.bytes), &m_vendor, &m_comments))
            return Opened::NotOpus;
        if (pass == 1) break;
        FindStart();
        LONGLONG at = 0;
        if (m_bEnded || !SetFilePointerEx(m_hFile, 0, &at, FILE_CURRENT) || FindLastGranuleInTail()) continue;
        // The tail holds no page of the stream that can be trusted: every page is walked from the first audio
        // page on.
        if (!SetFilePointerEx(m_hFile, at, nullptr, FILE_BEGIN)) return Opened::NoFile;
        while (!m_bEnded && NextPage(&page)) {
            const long long granule = m_entries.ogg_page_granulepos(&page);
            if (granule >= 0) m_llLastGranule = granule;
            if (m_entries.ogg_page_eos(&page)) m_bEnded = true;
        }
    }
    return Opened::Ok;
}

bool COggOpusReader::Next(ogg_packet* packet) {
    for (;;) {
        const int got = m_entries.ogg_stream_packetout(&m_stream, packet);
        if (got > 0) return true;
        if (got < 0) {
            // A page of the stream is missing.
            m_bBroken = true;
            continue;
        }
        if (m_bEnded) return false;
        ogg_page page;
        if (!NextPage(&page)) return false;
        if (m_entries.ogg_page_eos(&page)) m_bEnded = true;
        if (m_entries.ogg_stream_pagein(&m_stream, &page) != 0) m_bBroken = true;
    }
}

}  // namespace opuscodec
