// The MP3 stream decoder: stretches decoded on several threads give, sample for sample, what one sequential
// libmad decode of the whole file gives, on files made by lame and ffmpeg of every common kind; gapless
// streams come out at the encoded length and aligned to the sample, as ffmpeg decodes them.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>

#include "codecs/mp3/ImportMp3.h"
#include "codecs/mp3/Mp3StreamDecoder.h"
#include "platform/filters/MadInput.h"
#include "platform/tag/MpegHeader.h"
#include "support/TestFiles.h"
#include "tests/codecs/mp3/Mp3TestSupport.h"
#include "tracks/Track.h"
#include "tracks/TrackList.h"

namespace {

using testsupport::ScratchDir;

// Music-like test audio: drifting partials and some noise, different in each channel.
std::vector<std::int16_t> Music(int rate, int channels, double seconds, unsigned seed = 1) {
    const auto frames = static_cast<std::size_t>(rate * seconds);
    std::vector<std::int16_t> out(frames * static_cast<std::size_t>(channels));
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 0.03);
    for (std::size_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / rate;
        const double base = 180.0 * std::pow(2.0, std::floor(std::fmod(t * 3.0, 12.0)) / 12.0);
        for (int c = 0; c < channels; ++c) {
            double v = noise(random);
            for (int k = 1; k <= 4; ++k) v += 0.2 / k * std::sin(2 * M_PI * base * k * t + c * 0.9 * k);
            out[f * channels + c] = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 30000.0));
        }
    }
    return out;
}

// The reference: one libmad decode of the whole stream from its first audio frame, frame after frame, each
// sample rounded as the codec rounds it, then trimmed as the stream's Info frame says.
std::vector<std::int16_t> SequentialDecode(const std::string& path, unsigned channels) {
    const tamtag::StreamStart start = tamtag::FindStreamStart(path);
    auto bytes = testsupport::ReadBytes(path);
    std::vector<std::int16_t> out;
    if (!start.found) return out;
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(start.audioStart));
    bytes.resize(bytes.size() + MAD_BUFFER_GUARD, 0);
    mad_stream stream;
    mad_frame frame;
    mad_synth synth;
    mad_stream_init(&stream);
    mad_frame_init(&frame);
    mad_synth_init(&synth);
    mad_stream_buffer(&stream, bytes.data(), bytes.size());
    if (start.freeBytes > 0)
        stream.freerate =
            Mp3StreamDecoder::FreeFormatRate(start.head.sampleRate, start.head.samplesPerFrame, start.freeBytes);
    while (true) {
        if (mad_frame_decode(&frame, &stream) == -1) {
            if (stream.error == MAD_ERROR_BUFLEN || !MAD_RECOVERABLE(stream.error)) break;
            continue;
        }
        mad_synth_frame(&synth, &frame);
        const mad_pcm& pcm = synth.pcm;
        for (unsigned i = 0; i < pcm.length; ++i) {
            if (channels == 2) {
                out.push_back(CImportMp3::ToPcm16(pcm.samples[0][i]));
                out.push_back(CImportMp3::ToPcm16(pcm.samples[pcm.channels > 1 ? 1 : 0][i]));
            } else if (pcm.channels > 1) {
                const auto mixed =
                    static_cast<mad_fixed_t>((static_cast<std::int64_t>(pcm.samples[0][i]) + pcm.samples[1][i]) / 2);
                out.push_back(CImportMp3::ToPcm16(mixed));
            } else {
                out.push_back(CImportMp3::ToPcm16(pcm.samples[0][i]));
            }
        }
    }
    mad_synth_finish(&synth);
    mad_frame_finish(&frame);
    mad_stream_finish(&stream);
    if (const std::uint64_t samples = tamtag::GaplessSamples(start); samples > 0) {
        const std::size_t skip = (static_cast<std::size_t>(start.encoderDelay) + tamtag::kDecoderDelay) * channels;
        const std::size_t keep = static_cast<std::size_t>(samples) * channels;
        out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min(skip, out.size())));
        if (out.size() > keep) out.resize(keep);
    }
    return out;
}

std::vector<std::int16_t> StreamDecode(const std::string& path, unsigned channels, unsigned threads,
                                       std::uint64_t stretch) {
    const tamtag::StreamStart start = tamtag::FindStreamStart(path);
    Mp3StreamDecoder::Options options;
    options.path = path;
    options.fileSize = std::filesystem::file_size(path);
    options.audioStart = start.audioStart;
    options.freeBytes = start.freeBytes;
    options.outChannels = channels;
    options.threads = threads;
    options.stretchBytes = stretch;
    if (const std::uint64_t samples = tamtag::GaplessSamples(start); samples > 0) {
        options.skipFrames = static_cast<std::uint64_t>(start.encoderDelay) + tamtag::kDecoderDelay;
        options.keepFrames = samples;
    }
    std::vector<std::int16_t> out;
    std::atomic<std::uint8_t> stop{0};
    const auto result = Mp3StreamDecoder(options).Run(
        [&](const std::int16_t* s, std::size_t frames) {
            out.insert(out.end(), s, s + frames * channels);
            return true;
        },
        [](std::uint64_t) {}, stop);
    EXPECT_EQ(result, Mp3StreamDecoder::Result::kDone);
    return out;
}

// A frame's samples in each output layout: every sample rounded and clipped as the codec's own rounding
// does it, at the ends of the fixed-point range and beyond, in frames of every length libmad gives.
TEST(Mp3StreamDecoder, ConvertFrameRoundsEachLayoutAsTheCodec) {
    const mad_fixed_t kMin = std::numeric_limits<mad_fixed_t>::min(), kMax = std::numeric_limits<mad_fixed_t>::max();
    // Around each rounding step and clipping point: the bases, each with the offsets that straddle them.
    std::vector<mad_fixed_t> values = {kMin, kMax};
    for (const std::int64_t base : {0, 0x1234 << 13, MAD_F_ONE, -MAD_F_ONE, 7 * MAD_F_ONE, -7 * MAD_F_ONE})
        for (const std::int64_t offset : {-8193, -4097, -4096, -4095, -1, 0, 1, 4095, 4096, 4097, 8192})
            values.push_back(static_cast<mad_fixed_t>(std::clamp<std::int64_t>(base + offset, kMin, kMax)));
    std::mt19937 random(3);
    std::uniform_int_distribution<mad_fixed_t> any(kMin, kMax);
    std::uniform_int_distribution<mad_fixed_t> audio(-MAD_F_ONE - 70000, MAD_F_ONE + 70000);
    while (values.size() < 1152 * 2) values.push_back(values.size() % 2 ? any(random) : audio(random));
    static mad_pcm pcm;
    for (const unsigned length : {1152u, 576u, 384u, 7u}) {
        for (const unsigned inChannels : {1u, 2u}) {
            pcm.length = static_cast<unsigned short>(length);
            pcm.channels = static_cast<unsigned short>(inChannels);
            for (unsigned i = 0; i < length; ++i) {
                pcm.samples[0][i] = values[i];
                pcm.samples[1][i] = values[values.size() - 1 - i];
            }
            for (const unsigned outChannels : {1u, 2u}) {
                std::vector<std::int16_t> out(length * outChannels);
                ASSERT_EQ(Mp3StreamDecoder::ConvertFrame(pcm, outChannels, out.data()), out.size());
                for (unsigned i = 0; i < length; ++i) {
                    const mad_fixed_t l = pcm.samples[0][i];
                    const mad_fixed_t r = inChannels == 2 ? pcm.samples[1][i] : l;
                    if (outChannels == 2) {
                        ASSERT_EQ(out[2 * i], CImportMp3::ToPcm16(l)) << std::hex << l;
                        ASSERT_EQ(out[2 * i + 1], CImportMp3::ToPcm16(r)) << std::hex << r;
                    } else {
                        const auto mixed =
                            inChannels == 2 ? static_cast<mad_fixed_t>((static_cast<std::int64_t>(l) + r) / 2) : l;
                        ASSERT_EQ(out[i], CImportMp3::ToPcm16(mixed)) << std::hex << mixed;
                    }
                }
            }
        }
    }
}

struct Fixture {
    const char* name;
    int rate;
    int channels;
    double seconds;       // long enough for many seams at the least stretch
    std::string command;  // makes OUT from IN
};

// Files of every common kind, each cut into many stretches (at three sizes, so that the seams fall on other
// frames) and decoded on one and on four threads. The kinds cover the bit reservoir at its deepest (VBR,
// tiny low-rate frames whose reservoir spans many frames), both frame lengths of layer III, joint, simple
// and mono layouts, checksummed frames and layer II.
TEST(Mp3StreamDecoder, StretchesOnThreadsEqualOneSequentialDecode) {
    ScratchDir dir;
    const Fixture fixtures[] = {
        {"cbr", 44100, 2, 12, "lame --quiet -b 128 IN OUT"},
        {"cbr-320", 48000, 2, 12, "lame --quiet -b 320 IN OUT"},
        {"vbr", 44100, 2, 12, "lame --quiet -V 2 IN OUT"},
        {"vbr-low", 44100, 2, 20, "lame --quiet -V 9 IN OUT"},
        {"vbr-high", 48000, 2, 12, "lame --quiet -V 0 IN OUT"},
        {"joint", 44100, 2, 12, "lame --quiet -m j -b 160 IN OUT"},
        {"simple-stereo", 32000, 2, 12, "lame --quiet -m s -b 96 IN OUT"},
        {"crc", 44100, 2, 12, "lame --quiet -p -b 112 IN OUT"},
        {"mpeg2", 22050, 2, 12, "lame --quiet -b 64 IN OUT"},
        {"mpeg2-16k-8", 16000, 1, 60, "lame --quiet -b 8 IN OUT"},
        {"mpeg25-mono", 11025, 1, 30, "lame --quiet -b 24 IN OUT"},
        {"mpeg25-8k-8", 8000, 1, 90, "lame --quiet -b 8 IN OUT"},
        {"mpeg25-11k-8", 11025, 2, 90, "lame --quiet -b 8 IN OUT"},
        {"mono", 44100, 1, 12, "lame --quiet -m m -b 96 IN OUT"},
        {"mono-320", 48000, 1, 12, "lame --quiet -m m -b 320 IN OUT"},
        {"no-info", 44100, 2, 12, "lame --quiet -t -b 128 IN OUT"},
        {"tagged", 44100, 2, 12,
         "lame --quiet -b 160 --tt Title --ta Artist --add-id3v2 --pad-id3v2-size 70000 IN OUT"},
        {"layer2", 44100, 2, 12, "ffmpeg -nostdin -v error -i IN -c:a mp2 -b:a 192k -f mp2 -y OUT"},
        {"layer2-mono", 48000, 1, 12, "ffmpeg -nostdin -v error -i IN -c:a mp2 -b:a 64k -f mp2 -y OUT"},
        {"ffmpeg-mp3", 44100, 2, 12, "ffmpeg -nostdin -v error -i IN -c:a libmp3lame -b:a 128k -y OUT"},
        {"ffmpeg-vbr", 44100, 2, 12, "ffmpeg -nostdin -v error -i IN -c:a libmp3lame -q:a 6 -y OUT"},
        {"ffmpeg-mpeg2", 24000, 2, 30, "ffmpeg -nostdin -v error -i IN -c:a libmp3lame -b:a 16k -y OUT"},
        // Free format: the frame headers give no bit rate, so the frames' length is measured.
        {"free-format", 44100, 2, 12, "lame --quiet --freeformat -b 320 IN OUT"},
        {"free-format-mpeg2", 22050, 1, 30, "lame --quiet --freeformat -b 40 IN OUT"},
    };
    for (const Fixture& f : fixtures) {
        const std::string wav = dir.file(std::string(f.name) + ".wav");
        const std::string mp3 = dir.file(std::string(f.name) + ".mp3");
        testsupport::WriteTestWav(wav, f.rate, f.channels, 16, Music(f.rate, f.channels, f.seconds));
        std::string command = f.command;
        command.replace(command.find("IN"), 2, mp3test::Quote(wav));
        command.replace(command.find("OUT"), 3, mp3test::Quote(mp3));
        if (mp3test::Run(command) != 0) {
            ADD_FAILURE() << f.name << ": " << command;
            continue;
        }
        const auto fileSize = std::filesystem::file_size(mp3);
        EXPECT_GT(fileSize, 3 * Mp3StreamDecoder::kMinStretch) << f.name << ": too short for seams";
        for (const unsigned channels : {1u, 2u}) {
            const auto reference = SequentialDecode(mp3, channels);
            // At least 8 kHz (lame may lower the rate of a low bit rate) for all but the last second.
            ASSERT_GT(reference.size(), static_cast<std::size_t>(channels * 8000 * (f.seconds - 1))) << f.name;
            // The largest size leaves the stretches to shrink towards the end on four threads.
            for (const std::uint64_t stretch : {Mp3StreamDecoder::kMinStretch, Mp3StreamDecoder::kMinStretch + 1237,
                                                4 * Mp3StreamDecoder::kMinStretch}) {
                for (const unsigned threads : {1u, 4u}) {
                    const auto decoded = StreamDecode(mp3, channels, threads, stretch);
                    ASSERT_EQ(decoded.size(), reference.size()) << f.name << " threads " << threads;
                    std::size_t first = 0;
                    while (first < decoded.size() && decoded[first] == reference[first]) ++first;
                    EXPECT_EQ(first, decoded.size())
                        << f.name << ", " << channels << " channel(s), stretches of " << stretch << " bytes on "
                        << threads << " threads: first difference at sample " << first;
                }
            }
        }
    }
}

// Decodes `bytes` with libmad as the stream decoder does, from a buffer whose last byte lies just before a page
// that cannot be read, with `tail` zero bytes behind them (of which libmad is given MAD_BUFFER_GUARD).
void DecodeBeforeUnreadablePage(const std::vector<std::uint8_t>& bytes, unsigned long freeRate, std::size_t tail) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t length = (bytes.size() + tail + page - 1) / page * page + page;
    auto* map =
        static_cast<std::uint8_t*>(mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(mprotect(map + length - page, page, PROT_NONE), 0);
    std::uint8_t* data = map + length - page - tail - bytes.size();
    std::copy(bytes.begin(), bytes.end(), data);
    mad_stream stream;
    mad_frame frame;
    mad_stream_init(&stream);
    mad_frame_init(&frame);
    mad_stream_buffer(&stream, data, bytes.size() + MAD_BUFFER_GUARD);
    stream.freerate = freeRate;
    while (true) {
        const bool decoded = mad_frame_decode(&frame, &stream) == 0;
        if (!decoded && (stream.error == MAD_ERROR_BUFLEN || !MAD_RECOVERABLE(stream.error))) break;
        if (stream.next_frame <= stream.this_frame) stream.next_frame = stream.this_frame + 1;
    }
    mad_frame_finish(&frame);
    mad_stream_finish(&stream);
    munmap(map, length);
}

// A damaged stream's last bytes: free-format frames of 9 bytes, then a layer I header that their bit rate
// makes a frame of no bytes, whose allocation asks for some 500 bytes of samples. libmad reads them past the
// guard bytes it was given, out of a buffer that holds only those; the zeros every buffer of the decoders
// keeps behind the bytes fed hold the whole read.
TEST(Mp3StreamDecoder, AFrameReadPastTheGuardBytesStaysInTheBuffersTail) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<std::uint8_t> bytes;
    for (int k = 0; k < 8; ++k) bytes.insert(bytes.end(), {0xFF, 0xFB, 0x00, 0x64, 0x72, 0xCD, 0xCD, 0xCD, 0x00});
    bytes.insert(bytes.end(), {0xFF, 0xFF, 0x00, 0xC0});  // layer I, free format, 44100 Hz, mono
    bytes.resize(bytes.size() + 100, 0xC7);
    const unsigned long rate = Mp3StreamDecoder::FreeFormatRate(44100, 1152, 9);
    EXPECT_DEATH(DecodeBeforeUnreadablePage(bytes, rate, MAD_BUFFER_GUARD), "");
    DecodeBeforeUnreadablePage(bytes, rate, kMadTailBytes);
}

// Encoded by lame and by the codec itself, then decoded into tracks: the source's length exactly, aligned to
// the sample, and the same length and samples as ffmpeg's gapless decode.
TEST(Mp3StreamDecoder, GaplessRoundTripKeepsLengthAndAlignment) {
    ScratchDir dir;
    const int rate = 44100;
    const std::size_t frames = static_cast<std::size_t>(rate * 4.3) + 77;
    const auto source = Music(rate, 2, static_cast<double>(frames) / rate, 7);
    testsupport::WriteTestWav(dir.file("in.wav"), rate, 2, 16, source);
    ASSERT_EQ(mp3test::Run("lame --quiet -b 192 " + mp3test::Quote(dir.file("in.wav")) + " " +
                           mp3test::Quote(dir.file("lame.mp3"))),
              0);
    {
        CImportMp3 codec;
        CSoundFileInfo target;
        target.strFilePath = dir.file("ours.mp3");
        target.strTempFolder = dir.path().string();
        target.wChannels = 2;
        target.wSampleRate = rate;
        target.dwBitRate = 192000;
        ASSERT_EQ(codec.EncodeFile(CString(dir.file("in.wav")), &target, nullptr, 0), 1);
    }
    for (const char* name : {"lame.mp3", "ours.mp3"}) {
        CImportMp3 codec;
        CSoundFileInfo info;
        info.strFilePath = dir.file(name);
        info.strTempFolder = dir.path().string();
        ASSERT_EQ(codec.OpenFile(dir.file(name), &info), 1);
        EXPECT_EQ(info.dwFrames, frames) << name << ": the probe gives the trimmed length";
        ASSERT_EQ(codec.GetPCMData(&info, nullptr, 1), 1);
        EXPECT_EQ(info.dwFrames, frames) << name;
        std::vector<std::int16_t> decoded;
        for (CTrack* t = info.pTrackList->GetFirst(); t; t = t->pNext) {
            std::vector<std::int16_t> part(static_cast<std::size_t>(t->dwFrames) * 2);
            t->Get16PCMSamples(reinterpret_cast<BYTE*>(part.data()), 0, t->dwFrames);
            decoded.insert(decoded.end(), part.begin(), part.end());
        }
        delete info.pTrackList;
        ASSERT_EQ(decoded.size(), frames * 2) << name;

        // Aligned: the source correlates best with no shift.
        const auto left = mp3test::Channel(decoded, 2, 0);
        const auto original = mp3test::Channel(source, 2, 0);
        long best = 0;
        double bestSum = -1e300;
        for (long lag = -600; lag <= 600; ++lag) {
            double sum = 0;
            for (std::size_t i = 2000; i + 2000 < original.size(); i += 3) sum += original[i] * left[i + lag];
            if (sum > bestSum) {
                bestSum = sum;
                best = lag;
            }
        }
        EXPECT_EQ(best, 0) << name;

        // ffmpeg sees the same length and the same timing.
        const auto peer = mp3test::FfmpegChannel(dir.file(name), 2);
        ASSERT_EQ(peer.size(), frames) << name;
        double error = 0, level = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            error += std::pow(peer[i] - decoded[2 * i], 2);
            level += std::pow(peer[i], 2);
        }
        EXPECT_LT(error, level * 1e-4) << name << ": ffmpeg's decode matches ours within rounding";
    }
}

}  // namespace
