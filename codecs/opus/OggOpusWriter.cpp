/*
 * Packets go into a libogg stream state, and WritePages moves the pages libogg gives back to the
 * file, header before body. Open has to succeed before Write, since it makes both the file handle
 * and the stream state. Close or Abandon then ends the file, and the destructor releases what is
 * left. A failure comes back as false and leaves the file on disk until Abandon deletes it.
 */
#include "codecs/opus/OggOpusWriter.h"

#include <random>

#include "platform/win32/Files.h"

namespace opuscodec {

COggOpusWriter::COggOpusWriter(const opuslib::Entries& entries) : m_entries(entries), m_stream{} {}

COggOpusWriter::~COggOpusWriter() {
    if (m_hFile) CloseHandle(m_hFile);
    if (m_bStream) m_entries.ogg_stream_clear(&m_stream);
}

bool COggOpusWriter::Open(const CString& path, const OpusHead& head, const std::vector<unsigned char>& tags) {
    m_path = path;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    m_hFile = file;
    // Set only once the create has succeeded, so that Abandon does not delete a file this writer
    // could not open.
    m_bCreated = true;
    // Each logical stream takes a serial number of its own, chosen at random so that streams joined into one
    // file later are told apart.
    if (m_entries.ogg_stream_init(&m_stream, static_cast<int>(std::random_device{}())) != 0) return false;
    m_bStream = true;
    std::vector<unsigned char> id = MakeOpusHead(head);
    ogg_packet packet{};
    packet.packet = id.data();
    packet.bytes = static_cast<long>(id.size());
    packet.b_o_s = 1;
    packet.packetno = m_llPacket++;
    if (m_entries.ogg_stream_packetin(&m_stream, &packet) != 0 || !WritePages(true)) return false;
    std::vector<unsigned char> comments = tags;
    packet = ogg_packet{};
    packet.packet = comments.data();
    packet.bytes = static_cast<long>(comments.size());
    packet.packetno = m_llPacket++;
    // The audio starts on a page of its own.
    return m_entries.ogg_stream_packetin(&m_stream, &packet) == 0 && WritePages(true);
}

bool COggOpusWriter::Write(const unsigned char* data, long bytes, long long granule, bool last) {
    ogg_packet packet{};
    packet.packet = const_cast<unsigned char*>(data);
    packet.bytes = bytes;
    packet.granulepos = granule;
    packet.e_o_s = last ? 1 : 0;
    packet.packetno = m_llPacket++;
    // Only the last packet forces a flush. Earlier ones may stay in libogg's buffer after a true
    // result, until enough has gathered for a page.
    return m_entries.ogg_stream_packetin(&m_stream, &packet) == 0 && WritePages(last);
}

bool COggOpusWriter::WritePages(bool flush) {
    ogg_page page;
    // Loops because one call can leave several pages ready, as when long tags outgrow a single
    // page.
    while ((flush ? m_entries.ogg_stream_flush(&m_stream, &page) : m_entries.ogg_stream_pageout(&m_stream, &page)) !=
           0) {
        for (const auto& [data, length] :
             {std::pair{page.header, page.header_len}, std::pair{page.body, page.body_len}}) {
            DWORD written = 0;
            if (!WriteFile(m_hFile, data, static_cast<DWORD>(length), &written, nullptr) ||
                written != static_cast<DWORD>(length))
                return false;
        }
    }
    return true;
}

void COggOpusWriter::Abandon() {
    if (m_hFile) CloseHandle(m_hFile);
    m_hFile = nullptr;
    if (m_bCreated) DeleteFileW(m_path);
}

bool COggOpusWriter::Close() {
    const bool closed = m_hFile && CloseHandle(m_hFile);
    // Cleared even when the close fails, so the destructor does not close it twice; Abandon can
    // still delete the file by its path.
    m_hFile = nullptr;
    return closed;
}

}  // namespace opuscodec
