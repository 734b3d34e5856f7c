/* libsoxr at its very-high-quality setting as a bare program, the peer that the program benchmark runs in a
 * fresh process beside `sonvey resample`: a 16-bit PCM WAV file in, converted as int16 in blocks of 16384
 * frames on one thread (as sox streams it), or on THREADS of libsoxr's own, a 16-bit WAV file with a 44-byte
 * header out.
 *   soxr_vhq IN.wav OUT.wav OUTRATE [THREADS] */
#include <soxr.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kBlock = 16384 };

/* Builds the value from the highest byte down, so the result does not depend on the host's byte
   order; n may be at most 4. Bytes 44 AC 00 00 give 0xAC44, which is 44100. */
static uint32_t Le(const unsigned char* p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

static void Put(unsigned char* p, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

static void Header(unsigned char* h, unsigned rate, unsigned channels, uint32_t dataBytes) {
    memcpy(h, "RIFF", 4);
    Put(h + 4, 36 + dataBytes, 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    Put(h + 16, 16, 4);
    Put(h + 20, 1, 2);
    Put(h + 22, channels, 2);
    Put(h + 24, rate, 4);
    Put(h + 28, rate * channels * 2, 4);
    Put(h + 32, channels * 2, 2);
    Put(h + 34, 16, 2);
    memcpy(h + 36, "data", 4);
    Put(h + 40, dataBytes, 4);
}

static int Fail(const char* why) {
    fprintf(stderr, "soxr_vhq: %s\n", why);
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) return Fail("usage: soxr_vhq IN.wav OUT.wav OUTRATE [THREADS]");
    const int threads = argc == 5 ? atoi(argv[4]) : 1;
    if (threads < 1) return Fail("THREADS is a count of at least 1");
    FILE* in = fopen(argv[1], "rb");
    if (!in) return Fail("cannot open the input");
    unsigned char chunk[8], fmt[16] = {0};
    if (fread(chunk, 1, 4, in) != 4 || memcmp(chunk, "RIFF", 4) != 0 || fseek(in, 12, SEEK_SET) != 0)
        return Fail("not a RIFF file");
    uint32_t dataBytes = 0;
    int haveFmt = 0;
    for (;;) {
        if (fread(chunk, 1, 8, in) != 8) return Fail("no data chunk");
        const uint32_t size = Le(chunk + 4, 4);
        if (memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            /* The first 16 bytes are kept and the rest skipped, plus a pad byte when the size is
               odd, since RIFF chunks start on even offsets. A size of 18 skips 2 more bytes. */
            if (fread(fmt, 1, 16, in) != 16 || fseek(in, (long)(size - 16 + (size & 1)), SEEK_CUR) != 0)
                return Fail("short fmt chunk");
            haveFmt = 1;
        } else if (memcmp(chunk, "data", 4) == 0) {
            /* Leaving the loop here keeps the file position on the first sample, where the block
               reads below begin. A fmt chunk placed after the data is not seen, so haveFmt stays 0
               and the file is refused. */
            dataBytes = size;
            break;
        } else if (fseek(in, (long)(size + (size & 1)), SEEK_CUR) != 0) {
            return Fail("short chunk");
        }
    }
    const unsigned channels = Le(fmt + 2, 2), inRate = Le(fmt + 4, 4), outRate = (unsigned)atoi(argv[3]);
    if (!haveFmt || Le(fmt, 2) != 1 || Le(fmt + 14, 2) != 16 || channels == 0 || inRate == 0 || outRate == 0)
        return Fail("not 16-bit PCM");
    FILE* out = fopen(argv[2], "wb");
    if (!out) return Fail("cannot open the output");
    unsigned char header[44];
    /* Reserves the first 44 bytes with a data size of 0, because the output length is known only
       after draining; they are rewritten at the end. */
    Header(header, outRate, channels, 0);
    if (fwrite(header, 1, 44, out) != 44) return Fail("cannot write");

    soxr_error_t error = NULL;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec((unsigned)threads);
    soxr_t soxr = soxr_create(inRate, outRate, channels, &error, &io, &quality, &runtime);
    if (error) return Fail(error);
    /* Output frames for one full block at the rate ratio, plus 64 spare. From 44100 to 48000 that
       is 16384 * 48000 / 44100 = 17832, so room is 17896. */
    const size_t room = (size_t)kBlock * outRate / inRate + 64;
    int16_t* x = malloc((size_t)kBlock * channels * 2);
    int16_t* y = malloc(room * channels * 2);
    if (!x || !y) return Fail("no memory");
    uint64_t left = dataBytes / (2 * channels), written = 0;
    int ending = 0;
    for (;;) {
        size_t got = 0;
        if (!ending) {
            const size_t want = left < kBlock ? (size_t)left : kBlock;
            got = fread(x, 2 * channels, want, in);
            left -= got;
            /* A short read ends the input too, so a file cut off before its stated size still
               finishes. With 40000 frames the reads give 16384, 16384 and 7232, and the next pass
               has got at 0. */
            ending = got < kBlock || left == 0;
        }
        size_t done = 0;
        /* A null input once the file has ended asks libsoxr to drain. */
        error = soxr_process(soxr, got ? x : NULL, got, NULL, y, room, &done);
        if (error) return Fail(error);
        if (fwrite(y, 2 * channels, done, out) != done) return Fail("cannot write");
        written += done;
        /* Draining may take several calls, each giving at most room frames, so the loop stops only
           when a call without input returns none. */
        if (ending && got == 0 && done == 0) break;
    }
    soxr_delete(soxr);
    fclose(in);
    Header(header, outRate, channels, (uint32_t)(written * 2 * channels));
    if (fseek(out, 0, SEEK_SET) != 0 || fwrite(header, 1, 44, out) != 44 || fclose(out) != 0)
        return Fail("cannot finish the output");
    free(x);
    free(y);
    return 0;
}
