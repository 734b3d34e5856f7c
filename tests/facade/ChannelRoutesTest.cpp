// Channels on every route through the facade: sources of three to eight channels (Vorbis, AAC, FLAC and WAV
// made by ffmpeg with one tone per channel in its own layouts) keep each tone in the slot ffmpeg gives it when
// decoded and converted, and every reduction to stereo or mono mixes by the standard matrix: front channels
// to their own side, the centre and the surrounds at -3 dB, the low-frequency channel dropped; stereo to mono
// as (L+R)/2. Each tone is measured per channel by a windowed DFT at its frequency.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "facade/AudioImport.h"
#include "support/AudioTools.h"
#include "support/MediaTools.h"
#include "support/TestFiles.h"
#include "tracks/Track.h"
#include "tracks/TrackList.h"

namespace {

using testsupport::Decoded;
using testsupport::Ffmpeg;
using testsupport::FfmpegDecode;
using testsupport::ScratchDir;
using testsupport::ShellQuote;

constexpr int kRate = 44100;
constexpr double kSeconds = 2.0;
constexpr double kToneAmplitude = 0.125;  // the sine source's own level

// The amplitude of the tone at `hz` in x (Hann window, so that the other tones, 200 Hz away, do not leak in).
double ToneAmplitude(const std::vector<double>& x, double hz) {
    std::complex<double> sum = 0;
    double weight = 0;
    const double n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / n);
        sum += w * x[i] * std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(i) / kRate);
        weight += w;
    }
    return 2 * std::abs(sum) / weight;
}

// One second from the middle of channel c, clear of encoder delays and fades.
std::vector<double> Middle(const Decoded& d, int c) {
    const std::vector<double> all = d.Channel(c);
    const std::size_t start = all.size() > static_cast<std::size_t>(kRate) ? (all.size() - kRate) / 2 : 0;
    return std::vector<double>(all.begin() + static_cast<long>(start),
                               all.begin() + static_cast<long>(std::min(all.size(), start + kRate)));
}

// A layout of ffmpeg's, with the speakers of its channels in order.
struct Layout {
    const char* name;
    std::vector<std::string> speakers;
};

const Layout kLayouts[] = {
    {"3.0", {"FL", "FR", "FC"}},
    {"quad", {"FL", "FR", "BL", "BR"}},
    {"5.1", {"FL", "FR", "FC", "LFE", "BL", "BR"}},
    {"7.1", {"FL", "FR", "FC", "LFE", "BL", "BR", "SL", "SR"}},
};

// The standard down-mix gain of a speaker into the left (side 0) or right (side 1) output.
double StereoGain(const std::string& speaker, int side) {
    const double h = 1 / std::sqrt(2.0);
    if (speaker == "FC") return h;
    if (speaker == "LFE") return 0;
    const bool left = speaker == "FL" || speaker == "BL" || speaker == "SL";
    const bool full = speaker == "FL" || speaker == "FR";
    return (left == (side == 0)) ? (full ? 1.0 : h) : 0.0;
}

// The tone of each channel: 300 Hz up in steps of 200 Hz, the low-frequency channel at 100 Hz (below the
// low-pass an encoder puts on that channel).
std::vector<double> Tones(const Layout& layout) {
    std::vector<double> hz;
    for (std::size_t c = 0; c < layout.speakers.size(); ++c)
        hz.push_back(layout.speakers[c] == "LFE" ? 100.0 : 300.0 + 200.0 * static_cast<double>(c));
    return hz;
}

// The tone each channel of d carries (the strongest of `tones`, 0 when none reaches a tenth of the level).
std::vector<double> ToneOrder(const Decoded& d, const std::vector<double>& tones) {
    std::vector<double> order;
    for (int c = 0; c < d.channels; ++c) {
        const std::vector<double> x = Middle(d, c);
        double best = 0, level = 0;
        for (const double hz : tones) {
            const double a = ToneAmplitude(x, hz);
            if (a > level) level = a, best = hz;
        }
        order.push_back(level > kToneAmplitude / 10 ? best : 0.0);
    }
    return order;
}

struct SourceKind {
    const char* extension;
    const char* options;  // ffmpeg's encoder options
    bool opens;           // the facade opens it by extension (and decodes it into tracks)
    bool wave;            // a WAV file already: not converted to WAV, encoded as it is
};

const SourceKind kKinds[] = {
    {"wav", "-c:a pcm_s16le", true, true},
    {"ogg", "-c:a libvorbis -q:a 8", true, false},
    {"flac", "-c:a flac", false, false},
    {"m4a", "-c:a aac -b:a 512k", true, false},
};

struct Case {
    SourceKind kind;
    Layout layout;
};

std::string Name(const testing::TestParamInfo<Case>& info) {
    std::string layout = info.param.layout.name;
    for (char& c : layout)
        if (c == '.') c = '_';
    return std::string(info.param.kind.extension) + "_" + layout;
}

class ChannelRoutes : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const Case& c = GetParam();
        tones = Tones(c.layout);
        // One sine per channel joined into ffmpeg's layout, then encoded by ffmpeg.
        std::string inputs, pads, map;
        for (std::size_t i = 0; i < tones.size(); ++i) {
            inputs += " -f lavfi -i sine=frequency=" + std::to_string(tones[i]) +
                      ":sample_rate=" + std::to_string(kRate) + ":duration=" + std::to_string(kSeconds);
            pads += "[" + std::to_string(i) + ":a]";
            map += (i ? "|" : "") + std::to_string(i) + ".0-" + c.layout.speakers[i];
        }
        const std::string joined = dir.file("joined.wav");
        ASSERT_TRUE(Ffmpeg(inputs + " -filter_complex " +
                           ShellQuote(pads + "join=inputs=" + std::to_string(tones.size()) +
                                      ":channel_layout=" + c.layout.name + ":map=" + map + "[a]") +
                           " -map '[a]' -c:a pcm_s16le " + ShellQuote(joined)));
        source = dir.file(std::string("source.") + c.kind.extension);
        ASSERT_TRUE(Ffmpeg("-i " + ShellQuote(joined) + " " + c.kind.options + " " + ShellQuote(source)));
        // ffmpeg's decode of the source gives the order and the level of every tone.
        reference = FfmpegDecode(dir, source);
        ASSERT_TRUE(reference.ok);
        ASSERT_EQ(reference.channels, static_cast<int>(tones.size()));
        ASSERT_EQ(testsupport::Shell("test \"$(ffprobe -v error -show_entries stream=channel_layout -of csv=p=0 " +
                                     ShellQuote(source) + ")\" = " + ShellQuote(c.layout.name)),
                  0)
            << "ffmpeg's own layout";
        order = ToneOrder(reference, tones);
        for (const double hz : order) ASSERT_NE(hz, 0.0) << "every tone survives ffmpeg's round";
        ASSERT_EQ(order, tones) << "ffmpeg decodes each tone into the slot it was written to";
        info.strFilePath = source;
        info.strTempFolder = dir.path().string();
        if (c.kind.opens) {
            ASSERT_EQ(facade.OpenFile(info.strFilePath, &info), 1);
        }
    }
    void TearDown() override { delete info.pTrackList; }

    // ffmpeg's decode of a file we wrote.
    Decoded Read(const std::string& path) {
        Decoded d = FfmpegDecode(dir, path);
        EXPECT_TRUE(d.ok) << path;
        return d;
    }

    // Every channel of `out` carries the tone ffmpeg put in that slot.
    void ExpectOrder(const Decoded& out) {
        ASSERT_EQ(out.channels, reference.channels);
        EXPECT_EQ(ToneOrder(out, tones), order);
    }

    // Each source channel's level in each output channel of `out` (one or two) is the standard matrix's,
    // within 0.5 dB; where the matrix has nothing, the tone is at least 40 dB down.
    void ExpectDownmix(const Decoded& out) {
        ASSERT_TRUE(out.channels == 1 || out.channels == 2);
        const Layout& layout = GetParam().layout;
        for (int o = 0; o < out.channels; ++o) {
            const std::vector<double> x = Middle(out, o);
            for (std::size_t c = 0; c < tones.size(); ++c) {
                SCOPED_TRACE(layout.speakers[c] + " into output " + std::to_string(o));
                const double gain = out.channels == 2
                                        ? StereoGain(layout.speakers[c], o)
                                        : (StereoGain(layout.speakers[c], 0) + StereoGain(layout.speakers[c], 1)) / 2;
                const double in = ToneAmplitude(Middle(reference, static_cast<int>(c)), tones[c]);
                const double level = 20 * std::log10(ToneAmplitude(x, tones[c]) / in);
                if (gain == 0)
                    EXPECT_LT(level, -40.0);
                else
                    EXPECT_NEAR(level, 20 * std::log10(gain), 0.5);
            }
        }
    }

    // The source decoded into tracks, as ffmpeg reads the track files.
    Decoded DecodeTracks() {
        EXPECT_EQ(facade.GetPCMData(&info, nullptr), 1);
        Decoded all;
        if (!info.pTrackList || !info.pTrackList->GetFirst()) return all;
        all.rate = static_cast<int>(info.pTrackList->GetFirst()->dwSampleRate);
        all.channels = static_cast<int>(info.pTrackList->GetFirst()->dwChannels);
        for (CTrack* t = info.pTrackList->GetFirst(); t; t = t->pNext) {
            const std::string wav = dir.file("track.wav");
            EXPECT_TRUE(Ffmpeg("-f s16le -ar " + std::to_string(t->dwSampleRate) + " -ac " +
                               std::to_string(t->dwChannels) + " -skip_initial_bytes " +
                               std::to_string(t->dwDataOffset) + " -i " + ShellQuote(t->strFileName.ToUtf8()) +
                               " -c:a pcm_s16le " + ShellQuote(wav)));
            const Decoded part = Read(wav);
            all.samples.insert(all.samples.end(), part.samples.begin(), part.samples.end());
        }
        all.ok = true;
        return all;
    }

    // A save of the tracks through the facade into `format` with `channels` channels.
    Decoded Save(DWORD format, WORD channels, const std::string& name) {
        CSoundFileInfo dst = info;
        dst.pData = nullptr;
        dst.dwAudioFormat = format;
        dst.strFilePath = dir.file(name);
        dst.wChannels = channels;
        dst.dwBitRate = 320;
        EXPECT_EQ(facade.SaveFile(&info, &dst, nullptr), 1);
        return Read(dir.file(name));
    }

    ScratchDir dir;
    std::vector<double> tones, order;
    std::string source;
    Decoded reference;
    CAudioImport facade;
    CSoundFileInfo info;
};

// The routes of every source: whole-file conversions.
class FileRoutes : public ChannelRoutes {};
// Conversions of a source that is not WAV into WAV.
class WaveRoutes : public ChannelRoutes {};
// The routes of a source the facade opens: its tracks, and saves of them.
class TrackRoutes : public ChannelRoutes {};

TEST_P(WaveRoutes, ConvertToWaveKeepsEveryToneInItsSlot) {
    ASSERT_EQ(facade.ConvertToWave(&info, CString(dir.file("out.wav")), nullptr, 0, 0, 0), 1);
    ExpectOrder(Read(dir.file("out.wav")));
}

TEST_P(FileRoutes, ConvertToAacMixesDownByTheStandardMatrix) {
    CSoundFileInfo dst;
    dst.dwAudioFormat = AF_M4A;
    dst.strFilePath = dir.file("out.m4a");
    dst.dwBitRate = 320;
    ASSERT_EQ(facade.ConvertToAAC(&info, &dst, nullptr, 0), 1);
    ExpectDownmix(Read(dir.file("out.m4a")));
}

// Encoding a WAV file to MP3, the way the program takes any file there that is not MP3: a WAV source as it
// is, any other converted to WAV first.
TEST_P(FileRoutes, Mp3OfAWaveFileMixesDownByTheStandardMatrix) {
    std::string wave = source;
    if (!GetParam().kind.wave) {
        wave = dir.file("whole.wav");
        ASSERT_EQ(facade.ConvertToWave(&info, CString(wave), nullptr, 0, 0, 0), 1);
    }
    CSoundFileInfo dst;
    dst.dwAudioFormat = AF_MP3;
    dst.strFilePath = dir.file("out.mp3");
    dst.strTempFolder = dir.path().string();
    dst.dwBitRate = 320000;  // bit/s, as encoding a WAV file takes it
    ASSERT_EQ(facade.WaveConvert(CString(wave), &dst, nullptr, 0), 1);
    ExpectDownmix(Read(dir.file("out.mp3")));
}

TEST_P(TrackRoutes, GetPCMDataKeepsEveryToneInItsSlot) { ExpectOrder(DecodeTracks()); }

TEST_P(TrackRoutes, Mp3SaveMixesDownByTheStandardMatrix) {
    DecodeTracks();
    ExpectDownmix(Save(AF_MP3, 2, "out.mp3"));
}

TEST_P(TrackRoutes, StereoWaveSaveMixesDownByTheStandardMatrix) {
    DecodeTracks();
    ExpectDownmix(Save(AF_WAV, 2, "out.wav"));
}

// Every layout of the kinds that `takes`.
template <class Takes>
std::vector<Case> Cases(Takes takes) {
    std::vector<Case> cases;
    for (const SourceKind& kind : kKinds)
        if (takes(kind))
            for (const Layout& layout : kLayouts) cases.push_back({kind, layout});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sources, FileRoutes, testing::ValuesIn(Cases([](const SourceKind&) { return true; })), Name);
INSTANTIATE_TEST_SUITE_P(Sources, WaveRoutes, testing::ValuesIn(Cases([](const SourceKind& k) { return !k.wave; })),
                         Name);
INSTANTIATE_TEST_SUITE_P(Sources, TrackRoutes, testing::ValuesIn(Cases([](const SourceKind& k) { return k.opens; })),
                         Name);

// Stereo tracks saved as mono MP3 and WAV: both sides at half their level, (L+R)/2.
TEST(ChannelRoutesMono, StereoSavedAsMonoKeepsBothSides) {
    ScratchDir dir;
    const std::string lr = dir.file("lr.wav");
    ASSERT_TRUE(
        Ffmpeg("-f lavfi -i sine=frequency=300:sample_rate=44100:duration=2 -f lavfi -i "
               "sine=frequency=700:sample_rate=44100:duration=2 -filter_complex "
               "'[0:a][1:a]join=inputs=2:channel_layout=stereo:map=0.0-FL|1.0-FR[a]' -map '[a]' -c:a pcm_s16le " +
               ShellQuote(lr)));
    const Decoded reference = FfmpegDecode(dir, lr);
    ASSERT_TRUE(reference.ok);
    const double left = ToneAmplitude(Middle(reference, 0), 300), right = ToneAmplitude(Middle(reference, 1), 700);
    const struct {
        DWORD format;
        const char* name;
    } targets[] = {{AF_MP3, "m.mp3"}, {AF_WAV, "m.wav"}};
    for (const auto& t : targets) {
        SCOPED_TRACE(t.name);
        CAudioImport facade;
        CSoundFileInfo info;
        info.strFilePath = lr;
        info.strTempFolder = dir.path().string();
        ASSERT_EQ(facade.OpenFile(info.strFilePath, &info), 1);
        ASSERT_EQ(facade.GetPCMData(&info, nullptr), 1);
        std::unique_ptr<CTrackList> list(info.pTrackList);
        CSoundFileInfo dst = info;
        dst.pData = nullptr;
        dst.dwAudioFormat = t.format;
        dst.strFilePath = dir.file(t.name);
        dst.wChannels = 1;
        dst.wfx = info.wfx;
        dst.wfx.nChannels = 1;
        dst.dwBitRate = 192;
        ASSERT_EQ(facade.SaveFile(&info, &dst, nullptr), 1);
        const Decoded mono = FfmpegDecode(dir, dir.file(t.name));
        ASSERT_TRUE(mono.ok);
        ASSERT_EQ(mono.channels, 1);
        EXPECT_NEAR(20 * std::log10(ToneAmplitude(Middle(mono, 0), 300) / left), 20 * std::log10(0.5), 0.5);
        EXPECT_NEAR(20 * std::log10(ToneAmplitude(Middle(mono, 0), 700) / right), 20 * std::log10(0.5), 0.5);
    }
}

}  // namespace
