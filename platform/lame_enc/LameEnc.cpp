// liblame_enc.so: the Blade-style encoder interface over libmp3lame. Each stream is a LAME encoder kept in a
// table under a 32-bit handle; the configuration record is read field by field at its byte offsets.
#include <lame/lame.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/lame_enc/BladeEnc.h"

namespace {

// Bytes of output buffer a caller must provide: enough for several frames at the highest bit rate, which
// covers one chunk (and more) as well as the final flush.
constexpr DWORD kOutputBufferSize = 16384;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

struct LameCloser {
    void operator()(lame_global_flags* gf) const { lame_close(gf); }
};

struct Stream {
    std::unique_ptr<lame_global_flags, LameCloser> lame;
    int channels = 0;
};

class StreamTable {
public:
    HBE_STREAM Add(std::unique_ptr<Stream> stream) {
        std::lock_guard guard(m_lock);
        for (DWORD tries = 0; tries < 0xFFFFFFFFu; ++tries) {
            const HBE_STREAM handle = m_next++;
            if (m_next == 0) m_next = 1;
            if (handle != 0 && !m_streams.count(handle)) {
                m_streams.emplace(handle, std::move(stream));
                return handle;
            }
        }
        return 0;
    }
    // The stream behind a handle; streams are used by one caller at a time, so the pointer stays valid
    // until that caller closes it.
    Stream* Find(HBE_STREAM handle) {
        std::lock_guard guard(m_lock);
        const auto it = m_streams.find(handle);
        return it == m_streams.end() ? nullptr : it->second.get();
    }
    bool Remove(HBE_STREAM handle) {
        std::unique_ptr<Stream> gone;
        {
            std::lock_guard guard(m_lock);
            const auto it = m_streams.find(handle);
            if (it == m_streams.end()) return false;
            gone = std::move(it->second);
            m_streams.erase(it);
        }
        return true;
    }

private:
    std::mutex m_lock;
    std::map<HBE_STREAM, std::unique_ptr<Stream>> m_streams;
    HBE_STREAM m_next = 1;
};

StreamTable& Streams() {
    static StreamTable table;
    return table;
}

template <typename T>
T ReadField(const BE_CONFIG* config, std::size_t offset) {
    T value{};
    std::memcpy(&value, reinterpret_cast<const BYTE*>(config) + offset, sizeof value);
    return value;
}

bool IsMpegRate(DWORD rate) {
    for (const DWORD r : {8000u, 11025u, 12000u, 16000u, 22050u, 24000u, 32000u, 44100u, 48000u})
        if (rate == r) return true;
    return false;
}

}  // namespace

extern "C" {

BE_ERR beInitStream(const BE_CONFIG* config, DWORD* samples, DWORD* bufferSize, HBE_STREAM* stream) {
    if (!config || !samples || !bufferSize || !stream) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    const auto kind = ReadField<DWORD>(config, 0);
    if (kind != BE_CONFIG_MP3 && kind != BE_CONFIG_MP3_RATE_MODE) return BE_ERR_INVALID_FORMAT;
    // A plain MP3 configuration is constant bit rate: the bytes after bOriginal are not its own.
    const auto rateMode = kind == BE_CONFIG_MP3 ? BYTE{BE_MP3_RATE_CBR}
                                                : ReadField<BYTE>(config, offsetof(BE_CONFIG, format.mp3.byRateMode));
    const auto quality =
        kind == BE_CONFIG_MP3 ? BYTE{0} : ReadField<BYTE>(config, offsetof(BE_CONFIG, format.mp3.byVbrQuality));
    const auto rate = ReadField<DWORD>(config, offsetof(BE_CONFIG, format.mp3.dwSampleRate));
    const auto mode = ReadField<BYTE>(config, offsetof(BE_CONFIG, format.mp3.byMode));
    const auto kbps = ReadField<WORD>(config, offsetof(BE_CONFIG, format.mp3.wBitrate));
    const auto privateBit = ReadField<BOOL>(config, offsetof(BE_CONFIG, format.mp3.bPrivate));
    const auto crc = ReadField<BOOL>(config, offsetof(BE_CONFIG, format.mp3.bCRC));
    const auto copyright = ReadField<BOOL>(config, offsetof(BE_CONFIG, format.mp3.bCopyright));
    const auto original = ReadField<BOOL>(config, offsetof(BE_CONFIG, format.mp3.bOriginal));
    if (rate < 1000 || rate > 192000 || mode > BE_MP3_MODE_MONO || rateMode > BE_MP3_RATE_ABR)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (rateMode == BE_MP3_RATE_VBR ? quality > 9 : kbps < 8 || kbps > 320) return BE_ERR_INVALID_FORMAT_PARAMETERS;

    auto s = std::make_unique<Stream>();
    s->lame.reset(lame_init());
    if (!s->lame) return BE_ERR_NO_MORE_HANDLES;
    lame_global_flags* gf = s->lame.get();
    s->channels = mode == BE_MP3_MODE_MONO ? 1 : 2;
    static constexpr MPEG_mode kModes[] = {STEREO, JOINT_STEREO, DUAL_CHANNEL, MONO};
    lame_set_num_channels(gf, s->channels);
    lame_set_mode(gf, kModes[mode]);
    lame_set_in_samplerate(gf, static_cast<int>(rate));
    // Keep the PCM's own rate where MPEG has it; LAME picks the nearest one for any other rate.
    if (IsMpegRate(rate)) lame_set_out_samplerate(gf, static_cast<int>(rate));
    switch (rateMode) {
    case BE_MP3_RATE_VBR:
        lame_set_VBR(gf, vbr_default);
        lame_set_VBR_q(gf, quality);
        break;
    case BE_MP3_RATE_ABR:
        lame_set_VBR(gf, vbr_abr);
        lame_set_VBR_mean_bitrate_kbps(gf, kbps);
        break;
    default:
        lame_set_VBR(gf, vbr_off);
        lame_set_brate(gf, kbps);
        break;
    }
    lame_set_extension(gf, privateBit ? 1 : 0);
    lame_set_error_protection(gf, crc ? 1 : 0);
    lame_set_copyright(gf, copyright ? 1 : 0);
    lame_set_original(gf, original ? 1 : 0);
    // The first frame of every stream is reserved for the Info frame, which beWriteInfoTag fills in once the
    // stream is flushed: it records the frame count and the encoder's delay and padding, so that decoders
    // give back exactly the samples that were encoded; for a variable rate it is a Xing frame, whose byte
    // count and seek table give decoders the stream's length and positions, which no frame header gives.
    lame_set_bWriteVbrTag(gf, 1);
    if (lame_init_params(gf) < 0) return BE_ERR_INVALID_FORMAT_PARAMETERS;

    const int frameSize = lame_get_framesize(gf);
    if (frameSize <= 0) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    const int channels = s->channels;
    const HBE_STREAM handle = Streams().Add(std::move(s));
    if (handle == 0) return BE_ERR_NO_MORE_HANDLES;
    *samples = static_cast<DWORD>(frameSize * channels);
    *bufferSize = kOutputBufferSize;
    *stream = handle;
    return BE_ERR_SUCCESSFUL;
}

BE_ERR beEncodeChunk(HBE_STREAM stream, DWORD count, const short* samples, BYTE* output, DWORD* produced) {
    Stream* s = Streams().Find(stream);
    if (!s) return BE_ERR_INVALID_HANDLE;
    if (!output || !produced || (count > 0 && !samples)) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    *produced = 0;
    const DWORD frames = count / static_cast<DWORD>(s->channels);
    if (frames == 0) return BE_ERR_SUCCESSFUL;
    if (frames > 0x7FFFFFFFu) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    int bytes = 0;
    if (s->channels == 2) {
        bytes = lame_encode_buffer_interleaved(s->lame.get(), const_cast<short*>(samples), static_cast<int>(frames),
                                               output, static_cast<int>(kOutputBufferSize));
    } else {
        bytes = lame_encode_buffer(s->lame.get(), samples, samples, static_cast<int>(frames), output,
                                   static_cast<int>(kOutputBufferSize));
    }
    if (bytes == -1) return BE_ERR_BUFFER_TOO_SMALL;
    if (bytes < 0) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    *produced = static_cast<DWORD>(bytes);
    return BE_ERR_SUCCESSFUL;
}

BE_ERR beDeinitStream(HBE_STREAM stream, BYTE* output, DWORD* produced) {
    Stream* s = Streams().Find(stream);
    if (!s) return BE_ERR_INVALID_HANDLE;
    if (!output || !produced) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    *produced = 0;
    const int bytes = lame_encode_flush(s->lame.get(), output, static_cast<int>(kOutputBufferSize));
    if (bytes == -1) return BE_ERR_BUFFER_TOO_SMALL;
    if (bytes < 0) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    *produced = static_cast<DWORD>(bytes);
    return BE_ERR_SUCCESSFUL;
}

BE_ERR beCloseStream(HBE_STREAM stream) { return Streams().Remove(stream) ? BE_ERR_SUCCESSFUL : BE_ERR_INVALID_HANDLE; }

// beWriteInfoTag writes the variable bit rate header with the rest of the Info frame: nothing is left to write.
BE_ERR beWriteVBRHeader(const char* path) { return path ? BE_ERR_SUCCESSFUL : BE_ERR_INVALID_FORMAT_PARAMETERS; }

// Writes the stream's Info frame over the frame reserved for it at the start of the named file (behind an
// ID3v2 tag, if the file has one). Called after beDeinitStream and before beCloseStream, on the file that
// holds exactly the stream's bytes.
BE_ERR beWriteInfoTag(HBE_STREAM stream, const char* path) {
    Stream* s = Streams().Find(stream);
    if (!s) return BE_ERR_INVALID_HANDLE;
    if (!path) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    unsigned char frame[4096];
    const std::size_t length = lame_get_lametag_frame(s->lame.get(), frame, sizeof frame);
    // LAME reserves no frame where a frame is too small to hold the tag (the lowest bit rates at the lowest
    // rates): there is nothing to fill in.
    if (length == 0) return BE_ERR_SUCCESSFUL;
    if (length > sizeof frame) return BE_ERR_INVALID_FORMAT_PARAMETERS;

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "r+b"));
    if (!file) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    long at = 0;
    unsigned char head[10];
    if (std::fread(head, 1, sizeof head, file.get()) == sizeof head && std::memcmp(head, "ID3", 3) == 0 &&
        ((head[6] | head[7] | head[8] | head[9]) & 0x80) == 0)
        at = 10 + ((long{head[6]} << 21) | (long{head[7]} << 14) | (long{head[8]} << 7) | head[9]) +
             ((head[5] & 0x10) ? 10 : 0);
    // The reserved frame must be there: a frame header with the Info frame's version and layer.
    unsigned char reserved[4];
    if (std::fseek(file.get(), at, SEEK_SET) != 0 || std::fread(reserved, 1, 4, file.get()) != 4 ||
        reserved[0] != 0xFF || (reserved[1] & 0xFE) != (frame[1] & 0xFE))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (std::fseek(file.get(), at, SEEK_SET) != 0 || std::fwrite(frame, 1, length, file.get()) != length)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    return std::fclose(file.release()) == 0 ? BE_ERR_SUCCESSFUL : BE_ERR_INVALID_FORMAT_PARAMETERS;
}

}  // extern "C"
