// A stand-in for the encoder library with the same six entry points, whose output the tests control. The
// configured bit rate picks its behaviour:
//   1: echo, every chunk's 16-bit samples come out as they went in (so the file shows what was encoded);
//   2: every chunk produces 16,384 bytes (eight chunks fill the 128 KiB staging buffer exactly);
//   3: like 2, but the third chunk fails;
//   4: the flush fails.
// Each produced byte of modes 2 to 4 is the chunk's number, so the file shows the order of the chunks.
// Built without beDeinitStream (FAKE_ENC_PARTIAL) it stands for a library that lacks an entry point.
#include <cstring>

#include "platform/lame_enc/BladeEnc.h"

namespace {

struct FakeStream {
    bool open = false;
    WORD mode = 0;
    DWORD chunks = 0;
    DWORD samplesPerCall = 0;
};

FakeStream g_stream;
constexpr DWORD kBufferSize = 65536;

}  // namespace

extern "C" {

BE_ERR beInitStream(const BE_CONFIG* config, DWORD* samples, DWORD* bufferSize, HBE_STREAM* stream) {
    if (!config || g_stream.open) return BE_ERR_NO_MORE_HANDLES;
    WORD kbps = 0;
    BYTE mode = 0;
    std::memcpy(&kbps, reinterpret_cast<const BYTE*>(config) + 9, 2);
    std::memcpy(&mode, reinterpret_cast<const BYTE*>(config) + 8, 1);
    if (kbps < 1 || kbps > 4) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    g_stream = FakeStream{true, kbps, 0, mode == BE_MP3_MODE_MONO ? 1152u : 2304u};
    *samples = g_stream.samplesPerCall;
    *bufferSize = kBufferSize;
    *stream = 77;
    return BE_ERR_SUCCESSFUL;
}

BE_ERR beEncodeChunk(HBE_STREAM stream, DWORD count, const short* samples, BYTE* output, DWORD* produced) {
    if (stream != 77 || !g_stream.open) return BE_ERR_INVALID_HANDLE;
    ++g_stream.chunks;
    if (g_stream.mode == 1) {
        if (count * 2 > kBufferSize) return BE_ERR_BUFFER_TOO_SMALL;
        std::memcpy(output, samples, count * 2);
        *produced = count * 2;
        return BE_ERR_SUCCESSFUL;
    }
    if (g_stream.mode == 3 && g_stream.chunks == 3) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    std::memset(output, static_cast<int>(g_stream.chunks & 0xFF), 16384);
    *produced = 16384;
    return BE_ERR_SUCCESSFUL;
}

#ifndef FAKE_ENC_PARTIAL
BE_ERR beDeinitStream(HBE_STREAM stream, BYTE* output, DWORD* produced) {
    if (stream != 77 || !g_stream.open) return BE_ERR_INVALID_HANDLE;
    if (g_stream.mode == 4) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (g_stream.mode == 1) {
        *produced = 0;
        return BE_ERR_SUCCESSFUL;
    }
    std::memset(output, 0xEE, 100);
    *produced = 100;
    return BE_ERR_SUCCESSFUL;
}
#endif

BE_ERR beCloseStream(HBE_STREAM stream) {
    if (stream != 77 || !g_stream.open) return BE_ERR_INVALID_HANDLE;
    g_stream.open = false;
    return BE_ERR_SUCCESSFUL;
}

BE_ERR beWriteVBRHeader(const char*) { return BE_ERR_SUCCESSFUL; }
BE_ERR beWriteInfoTag(HBE_STREAM, const char*) { return BE_ERR_SUCCESSFUL; }

// How many streams are open: lets a test check that every path closed its stream.
WINAPI_EXPORT int fakeOpenStreams() { return g_stream.open ? 1 : 0; }

}  // extern "C"
