// What every codec object does on the same hostile and plain cases: each codec class, made through the
// factories, on each slot it answers (probe, decode to tracks, save, encode a WAV file, convert to WAV) with
// a stop asked for before the call, no window, an empty temporary folder, a damaged and a truncated input.
// Each row writes down the slot's result, what is left in the temporary and the output folders, and the
// messages a host window got.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "codecs/factories/CodecFactories.h"
#include "facade/AudioImport.h"
#include "platform/com/HResult.h"
#include "platform/riff/WaveFormat.h"
#include "support/AudioTools.h"
#include "support/RecordingWindow.h"
#include "support/TestFiles.h"
#include "tracks/TrackList.h"

namespace {

using testsupport::RecordingWindow;
using testsupport::ScratchDir;

enum class Codec { Wave, Mp3, Aac, Amr, Ogg, Wma, Flac, Opus, Convert };
enum class Slot { Open, Decode, Save, Encode, ToWave };
enum class Input { Stopped, NoWindow, EmptyTemp, Damaged, Truncated };

const char* Name(Codec c) {
    switch (c) {
    case Codec::Wave: return "Wave";
    case Codec::Mp3: return "Mp3";
    case Codec::Aac: return "Aac";
    case Codec::Amr: return "Amr";
    case Codec::Ogg: return "Ogg";
    case Codec::Wma: return "Wma";
    case Codec::Flac: return "Flac";
    case Codec::Opus: return "Opus";
    case Codec::Convert: return "Convert";
    }
    return "?";
}
const char* Name(Slot s) {
    switch (s) {
    case Slot::Open: return "Open";
    case Slot::Decode: return "Decode";
    case Slot::Save: return "Save";
    case Slot::Encode: return "Encode";
    case Slot::ToWave: return "ToWave";
    }
    return "?";
}
const char* Name(Input i) {
    switch (i) {
    case Input::Stopped: return "Stopped";
    case Input::NoWindow: return "NoWindow";
    case Input::EmptyTemp: return "EmptyTemp";
    case Input::Damaged: return "Damaged";
    case Input::Truncated: return "Truncated";
    }
    return "?";
}

// The format code a codec class is made for, and the extension of the files it reads and writes.
struct CodecKind {
    DWORD format;
    const char* extension;
    DWORD saveBitRate;    // what a save asks for: kbit/s, bit/s for AMR
    DWORD encodeBitRate;  // what an encode asks for: bit/s for MP3 and AMR, kbit/s for Opus
};
CodecKind KindOf(Codec c) {
    switch (c) {
    case Codec::Wave: return {AF_WAV, "wav", 0, 0};
    case Codec::Mp3: return {AF_MP3, "mp3", 128, 128000};
    case Codec::Aac: return {AF_AAC, "aac", 128, 128};
    case Codec::Amr: return {AF_AMR, "amr", 12200, 12200};
    case Codec::Ogg: return {AF_OGG, "ogg", 128, 0};
    case Codec::Wma: return {AF_WMA, "wma", 128, 0};
    case Codec::Flac: return {AF_FLAC, "flac", 0, 0};
    case Codec::Opus: return {AF_OPUS, "opus", 128, 128};
    case Codec::Convert: return {AF_CONVERT, "flac", 0, 0};
    }
    return {};
}

// Through the factories, as the facade makes them: the converter by its own factory, every other class by
// its format code.
std::unique_ptr<CImportAudio, void (*)(CImportAudio*)> Make(Codec c) {
    CImportAudio* codec = c == Codec::Convert ? CreateAacConverter() : CreateImporterByFormat(KindOf(c).format);
    return {codec, DestroyImporter};
}

// The inputs, made by the real tools when a case first asks for them (each case runs in a process of its
// own, so a case makes only what it reads): 3 seconds of a tone over noise (so that every half of a
// compressed file holds audio) in the codec's format (FLAC for the generic converter too; AMR a plain tone, as
// written by the opencore-amrnb library), also with its middle third overwritten by noise and cut to its
// first half; the tone whose tracks a save writes; and the WAV file an encode reads (22,050 Hz mono, so that
// the WAV codec's re-encoding to 44,100 Hz stereo has work).
class Inputs {
public:
    std::string Tone() const { return testsupport::SoxTone(m_dir, "tone.wav", 44100, 2, 3.0, 1000.0); }
    std::string EncodeSource() const { return testsupport::SoxTone(m_dir, "mono.wav", 22050, 1, 3.0, 500.0); }
    // The codec's own source, as made or damaged or cut.
    std::string Source(Codec codec, Input input) const {
        const std::string good = Good(codec);
        if (input != Input::Damaged && input != Input::Truncated) return good;
        const std::vector<std::uint8_t> bytes = testsupport::ReadBytes(good);
        std::vector<std::uint8_t> changed(bytes.begin(), bytes.begin() + bytes.size() / 2);
        if (input == Input::Damaged) changed = testsupport::WithNoisyMiddle(bytes);
        const std::string path =
            m_dir.file((input == Input::Damaged ? "damaged" : "truncated") + good.substr(good.rfind('.')));
        testsupport::WriteBytes(path, changed);
        return path;
    }

private:
    std::string Good(Codec codec) const {
        if (codec == Codec::Amr) return testsupport::OpencoreAmrTone(m_dir, "noisy.amr", 3.0, 400.0);
        // sox's noise is the same on every run (-R), so every cut lands at the same place.
        const std::string noisy = m_dir.file("noisy.wav");
        testsupport::Shell("sox -R -n -r 44100 -c 2 -b 16 " + testsupport::ShellQuote(noisy) +
                           " synth 3 sine 1000 whitenoise vol 0.4");
        const auto encode = [&](const char* name, const char* options) {
            return testsupport::FfmpegEncode(m_dir, noisy, name, options);
        };
        switch (codec) {
        case Codec::Wave: return noisy;
        case Codec::Mp3: {
            const std::string mp3 = m_dir.file("noisy.mp3");
            testsupport::Shell("lame --quiet -b 128 " + testsupport::ShellQuote(noisy) + " " +
                               testsupport::ShellQuote(mp3));
            return mp3;
        }
        case Codec::Aac: return encode("noisy.aac", "-c:a aac -b:a 128k");
        case Codec::Ogg: return encode("noisy.ogg", "-c:a libvorbis -b:a 128k");
        case Codec::Wma: return encode("noisy.wma", "-c:a wmav2 -b:a 128k");
        case Codec::Opus: return encode("noisy.opus", "-c:a libopus -b:a 128k");
        case Codec::Flac:
        case Codec::Convert: return encode("noisy.flac", "-c:a flac");
        case Codec::Amr: break;
        }
        return "";
    }

    ScratchDir m_dir;
};
const Inputs& Files() {
    static const Inputs inputs;
    return inputs;
}

// What a case gives: the slot's int, the entries of the temporary and output folders afterwards, and the
// kinds of message the window got in order of first arrival with the last one in full.
struct Outcome {
    int result;
    std::string disk;
    std::string messages;
    bool operator==(const Outcome&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "{" << o.result << ", \"" << o.disk << "\", \"" << o.messages << "\"}";
}

struct ContractCase {
    Codec codec;
    Slot slot;
    Input input;
    Outcome expected;
};
void PrintTo(const ContractCase& c, std::ostream* os) {
    *os << Name(c.codec) << " " << Name(c.slot) << " " << Name(c.input) << " -> " << c.expected;
}

std::string Listing(const ScratchDir& work) {
    std::string out;
    for (const char* folder : {"temp", "out"}) {
        out += out.empty() ? "" : " | ";
        out += std::string(folder) + ":";
        for (const std::string& name : testsupport::FolderEntries(work.file(folder))) out += " " + name;
    }
    return out;
}

std::string MessageName(UINT message) {
    switch (message) {
    case WM_IMPORT_PROGRESS: return "progress";
    case WM_IMPORT_ABORTED: return "aborted";
    case WM_CONVERT_PROGRESS: return "convert";
    default: return std::to_string(message);
    }
}

std::string Summary(const std::vector<RecordingWindow::Message>& messages) {
    std::string out;
    std::vector<UINT> seen;
    for (const auto& m : messages)
        if (std::find(seen.begin(), seen.end(), m.message) == seen.end()) {
            seen.push_back(m.message);
            out += (out.empty() ? "" : " ") + MessageName(m.message);
        }
    if (messages.empty()) return out;
    const auto& last = messages.back();
    return out + ", last " + MessageName(last.message) + "(" + std::to_string(static_cast<long long>(last.wParam)) +
           "," + std::to_string(static_cast<long long>(last.lParam)) + ")";
}

// A graph that cannot be built gives its HRESULT as the slot's int.
const int kCannotConnect = static_cast<int>(VFW_E_CANNOT_CONNECT);

class CodecContract : public ::testing::TestWithParam<ContractCase> {};

TEST_P(CodecContract, GivesTheWrittenDownResult) {
    const ContractCase c = GetParam();
    const CodecKind kind = KindOf(c.codec);
    ScratchDir work;
    std::filesystem::create_directory(work.file("temp"));
    std::filesystem::create_directory(work.file("out"));
    const std::string temp = c.input == Input::EmptyTemp ? "" : work.file("temp");
    const std::string out = work.file("out/out." + std::string(c.slot == Slot::ToWave ? "wav" : kind.extension));
    const auto rootBefore = testsupport::FolderEntries("/");

    auto codec = Make(c.codec);
    ASSERT_NE(codec, nullptr);
    RecordingWindow window;
    CWnd* wnd = c.input == Input::NoWindow ? nullptr : &window;

    CSoundFileInfo src, dst;
    std::unique_ptr<CTrackList> tracks;
    src.strTempFolder = dst.strTempFolder = temp;
    dst.strFilePath = out;
    dst.dwAudioFormat = c.slot == Slot::ToWave ? AF_WAV : kind.format;
    dst.dwBitRate = kind.saveBitRate;
    if (c.slot == Slot::Save) {
        // The tracks of the tone, decoded by the facade into the temporary folder as a host has them; a
        // damaged list has lost a track file, a truncated one has its file cut in half.
        CAudioImport facade;
        src.strFilePath = Files().Tone();
        src.strTempFolder = work.file("temp");
        ASSERT_EQ(facade.OpenFile(src.strFilePath, &src), 1);
        ASSERT_EQ(facade.GetPCMData(&src, nullptr), 1);
        tracks.reset(src.pTrackList);
        ASSERT_GT(tracks->GetCount(), 0);
        const std::string trackFile = tracks->GetFirst()->strFileName.ToUtf8();
        if (c.input == Input::Damaged) std::filesystem::remove(trackFile);
        if (c.input == Input::Truncated)
            std::filesystem::resize_file(trackFile, std::filesystem::file_size(trackFile) / 2);
        src.strTempFolder = temp;
        dst = src;
        dst.pData = nullptr;
        dst.pTrackList = tracks.get();
        dst.dwAudioFormat = kind.format;
        dst.strFilePath = out;
        dst.dwBitRate = kind.saveBitRate;
        dst.wfx = riff::PcmWaveFormat(src.wChannels, src.wfx.nSamplesPerSec, 16);
    } else if (c.slot != Slot::Encode) {
        src.strFilePath = Files().Source(c.codec, c.input);
        if (c.slot != Slot::Open) codec->OpenFile(src.strFilePath, &src);
        tracks.reset(src.pTrackList);
        dst.wChannels = 2;
        dst.wSampleRate = 44100;
        dst.wfx = riff::PcmWaveFormat(2, 44100, 16);
        dst.dwDuration = src.dwDuration;
    }
    const std::string wavToEncode = c.slot == Slot::Encode ? Files().EncodeSource() : std::string();
    std::string encodeSource = wavToEncode;
    if (c.slot == Slot::Encode) {
        if (c.input == Input::Damaged || c.input == Input::Truncated) {
            // Damaged: the fmt chunk's format tag and channel count are noise; truncated: the first half,
            // its header still claiming the whole.
            std::vector<std::uint8_t> bytes = testsupport::ReadBytes(encodeSource);
            if (c.input == Input::Damaged)
                for (std::size_t b = 20; b < 24; ++b) bytes[b] = static_cast<std::uint8_t>(0xA5 ^ b);
            else
                bytes.resize(bytes.size() / 2);
            encodeSource = work.file(c.input == Input::Damaged ? "damaged.wav" : "truncated.wav");
            testsupport::WriteBytes(encodeSource, bytes);
        }
        // The record as the facade fills it for an encode: the format of the WAV file as probed.
        CSoundFileInfo probe;
        auto reader = Make(Codec::Wave);
        reader->OpenFile(wavToEncode, &probe);
        dst.wfx = probe.wfx;
        dst.wSampleRate = probe.wSampleRate;
        dst.wChannels = probe.wChannels;
        dst.dwFrames = probe.dwFrames;
        dst.dwDuration = probe.dwDuration;
        dst.dwBitRate = kind.encodeBitRate;
    }

    if (c.input == Input::Stopped) codec->SetStopProcess();
    int result = -12345;
    switch (c.slot) {
    case Slot::Open: result = codec->OpenFile(src.strFilePath, &src); break;
    case Slot::Decode: result = codec->GetPCMData(&src, wnd, 1); break;
    case Slot::Save: result = codec->SaveFile(&src, &dst, wnd); break;
    case Slot::Encode: result = codec->EncodeFile(encodeSource, &dst, wnd, 0); break;
    case Slot::ToWave: result = codec->ConvertToWave(&src, &dst, wnd, 0); break;
    }
    if (src.pTrackList != tracks.get()) tracks.reset(src.pTrackList);
    src.pTrackList = nullptr;
    window.Pump();  // the generic converter posts its messages

    const Outcome actual{result, Listing(work), Summary(window.Messages())};
    EXPECT_EQ(actual, c.expected);
    // Nothing is ever written outside the folders the record names.
    EXPECT_EQ(testsupport::FolderEntries("/"), rootBefore);
}

std::vector<ContractCase> Cases() {
    using enum Codec;
    using enum Slot;
    using enum Input;
    return {
        // Every probe ignores a stop (there is nothing to stop) and reads no temporary folder. A stopped run
        // that reports progress ends with WM_IMPORT_ABORTED; what it wrote stays for the facade, which works on
        // a staging name, to remove. Track files and intermediates in the temporary folder are the host's.
        {Wave, Open, Stopped, {1, "temp: | out:", ""}},
        {Wave, Open, NoWindow, {1, "temp: | out:", ""}},
        {Wave, Open, EmptyTemp, {1, "temp: | out:", ""}},
        {Wave, Open, Damaged, {1, "temp: | out:", ""}},
        {Wave, Open, Truncated, {1, "temp: | out:", ""}},
        {Wave, Decode, Stopped, {0, "temp: | out:", "progress aborted, last aborted(-1,-1)"}},
        {Wave, Decode, NoWindow, {1, "temp: wav00.tmp | out:", ""}},
        {Wave, Decode, EmptyTemp, {0, "temp: | out:", ""}},
        {Wave, Decode, Damaged, {1, "temp: wav00.tmp | out:", "progress, last progress(132300,132300)"}},
        {Wave, Decode, Truncated, {1, "temp: wav00.tmp | out:", "progress, last progress(66144,66144)"}},
        {Wave, Save, Stopped, {0, "temp: wav00.tmp | out: out.wav", "progress aborted, last aborted(-1,-1)"}},
        {Wave, Save, NoWindow, {1, "temp: wav00.tmp | out: out.wav", ""}},
        {Wave, Save, EmptyTemp, {1, "temp: wav00.tmp | out: out.wav", "progress, last progress(132301,132301)"}},
        {Wave, Save, Damaged, {0, "temp: | out:", ""}},
        {Wave, Save, Truncated, {0, "temp: wav00.tmp | out:", ""}},
        // The sample-rate converter behind the re-encoding has no stop.
        {Wave, Encode, Stopped, {1, "temp: | out: out.wav", ""}},
        {Wave, Encode, NoWindow, {1, "temp: | out: out.wav", ""}},
        {Wave, Encode, EmptyTemp, {1, "temp: | out: out.wav", ""}},
        {Wave, Encode, Damaged, {0, "temp: | out:", ""}},
        {Wave, Encode, Truncated, {1, "temp: | out: out.wav", ""}},
        {Mp3, Open, Stopped, {1, "temp: | out:", ""}},
        {Mp3, Open, NoWindow, {1, "temp: | out:", ""}},
        {Mp3, Open, EmptyTemp, {1, "temp: | out:", ""}},
        {Mp3, Open, Damaged, {1, "temp: | out:", ""}},
        {Mp3, Open, Truncated, {1, "temp: | out:", ""}},
        {Mp3, Decode, Stopped, {0, "temp: wav00.tmp | out:", "progress aborted, last aborted(-1,-1)"}},
        {Mp3, Decode, NoWindow, {1, "temp: wav00.tmp | out:", ""}},
        {Mp3, Decode, EmptyTemp, {0, "temp: | out:", ""}},
        {Mp3, Decode, Damaged, {1, "temp: wav00.tmp | out:", "progress, last progress(48900,48900)"}},
        {Mp3, Decode, Truncated, {1, "temp: wav00.tmp | out:", "progress, last progress(24450,24450)"}},
        // A stopped MP3 save ends with WM_IMPORT_ABORTED after its first progress message; a failing one
        // ends at that message.
        {Mp3, Save, Stopped, {0, "temp: wav00.tmp | out:", "progress aborted, last aborted(-1,-1)"}},
        {Mp3, Save, NoWindow, {1, "temp: wav00.tmp | out: out.mp3", ""}},
        {Mp3, Save, EmptyTemp, {1, "temp: wav00.tmp | out: out.mp3", "progress, last progress(132300,132300)"}},
        {Mp3, Save, Damaged, {0, "temp: | out:", "progress, last progress(132300,0)"}},
        {Mp3, Save, Truncated, {0, "temp: wav00.tmp | out:", "progress, last progress(132300,0)"}},
        {Mp3, Encode, Stopped, {0, "temp: | out:", "convert aborted, last aborted(-1,-1)"}},
        {Mp3, Encode, NoWindow, {1, "temp: | out: out.mp3", ""}},
        {Mp3, Encode, EmptyTemp, {1, "temp: | out: out.mp3", "convert, last convert(1000,1000)"}},
        {Mp3, Encode, Damaged, {0, "temp: | out:", ""}},
        {Mp3, Encode, Truncated, {1, "temp: | out: out.mp3", "convert, last convert(1000,1000)"}},
        {Mp3, ToWave, Stopped, {0, "temp: | out: out.wav", "convert aborted, last aborted(-1,-1)"}},
        {Mp3, ToWave, NoWindow, {1, "temp: | out: out.wav", ""}},
        {Mp3, ToWave, EmptyTemp, {1, "temp: | out: out.wav", "convert, last convert(1000,1000)"}},
        {Mp3, ToWave, Damaged, {1, "temp: | out: out.wav", "convert, last convert(1000,1000)"}},
        {Mp3, ToWave, Truncated, {1, "temp: | out: out.wav", "convert, last convert(1000,1000)"}},
        {Aac, Open, Stopped, {1, "temp: | out:", ""}},
        {Aac, Open, NoWindow, {1, "temp: | out:", ""}},
        {Aac, Open, EmptyTemp, {1, "temp: | out:", ""}},
        {Aac, Open, Damaged, {1, "temp: | out:", ""}},
        {Aac, Open, Truncated, {1, "temp: | out:", ""}},
        // The graph codecs decode into wav00.tmp first, then into tracks; AAC and AMR need the temporary
        // folder for a save's intermediate WAV file (wav01.tmp for AAC, wav00.wav for AMR), which stays there.
        {Aac, Decode, Stopped, {0, "temp: wav00.tmp | out:", "aborted, last aborted(-1,-1)"}},
        {Aac, Decode, NoWindow, {1, "temp: wav00.tmp wav01.tmp | out:", ""}},
        {Aac, Decode, EmptyTemp, {0, "temp: | out:", ""}},
        {Aac, Decode, Damaged, {0, "temp: wav00.tmp | out:", "progress, last progress(2,1)"}},
        {Aac, Decode, Truncated, {1, "temp: wav00.tmp wav01.tmp | out:", "progress, last progress(66560,66560)"}},
        {Aac, Save, Stopped, {0, "temp: wav00.tmp wav01.tmp | out:", "aborted, last aborted(-1,-1)"}},
        {Aac, Save, NoWindow, {1, "temp: wav00.tmp wav01.tmp | out: out.aac", ""}},
        {Aac, Save, EmptyTemp, {0, "temp: wav00.tmp | out:", ""}},
        {Aac, Save, Damaged, {0, "temp: | out:", ""}},
        {Aac, Save, Truncated, {0, "temp: wav00.tmp | out:", ""}},
        {Aac, Encode, Stopped, {0, "temp: | out: out.aac", "aborted, last aborted(-1,-1)"}},
        {Aac, Encode, NoWindow, {1, "temp: | out: out.aac", ""}},
        {Aac, Encode, EmptyTemp, {1, "temp: | out: out.aac", "convert, last convert(1000,1000)"}},
        // A WAV file with a broken fmt chunk does not connect to the encoder.
        {Aac, Encode, Damaged, {kCannotConnect, "temp: | out:", ""}},
        {Aac, Encode, Truncated, {1, "temp: | out: out.aac", "convert, last convert(1000,333)"}},
        {Aac, ToWave, Stopped, {0, "temp: | out: out.wav", "aborted, last aborted(-1,-1)"}},
        {Aac, ToWave, NoWindow, {1, "temp: | out: out.wav", ""}},
        {Aac, ToWave, EmptyTemp, {1, "temp: | out: out.wav", "convert, last convert(3,3)"}},
        {Aac, ToWave, Damaged, {0, "temp: | out: out.wav", "convert, last convert(1,1)"}},
        {Aac, ToWave, Truncated, {1, "temp: | out: out.wav", "convert, last convert(2,1)"}},
        {Amr, Open, Stopped, {1, "temp: | out:", ""}},
        {Amr, Open, NoWindow, {1, "temp: | out:", ""}},
        {Amr, Open, EmptyTemp, {1, "temp: | out:", ""}},
        {Amr, Open, Damaged, {1, "temp: | out:", ""}},
        {Amr, Open, Truncated, {1, "temp: | out:", ""}},
        {Amr, Decode, Stopped, {0, "temp: wav00.tmp | out:", "aborted, last aborted(-1,-1)"}},
        {Amr, Decode, NoWindow, {1, "temp: wav00.tmp | out:", ""}},
        {Amr, Decode, EmptyTemp, {0, "temp: | out:", ""}},
        {Amr, Decode, Damaged, {0, "temp: wav00.tmp | out:", "progress, last progress(6,1)"}},
        {Amr, Decode, Truncated, {1, "temp: wav00.tmp | out:", "progress, last progress(11840,11840)"}},
        {Amr, Save, Stopped, {0, "temp: wav00.tmp wav00.wav | out:", "aborted, last aborted(-1,-1)"}},
        {Amr, Save, NoWindow, {1, "temp: wav00.tmp wav00.wav | out: out.amr", ""}},
        {Amr, Save, EmptyTemp, {0, "temp: wav00.tmp | out:", ""}},
        {Amr, Save, Damaged, {0, "temp: | out:", ""}},
        {Amr, Save, Truncated, {0, "temp: wav00.tmp | out:", ""}},
        {Amr, Encode, Stopped, {0, "temp: | out: out.amr", "aborted, last aborted(-1,-1)"}},
        {Amr, Encode, NoWindow, {1, "temp: | out: out.amr", ""}},
        {Amr, Encode, EmptyTemp, {1, "temp: | out: out.amr", "convert, last convert(1000,1000)"}},
        {Amr, Encode, Damaged, {kCannotConnect, "temp: | out:", ""}},
        {Amr, Encode, Truncated, {1, "temp: | out: out.amr", "convert, last convert(1000,333)"}},
        {Amr, ToWave, Stopped, {0, "temp: | out: out.wav", "aborted, last aborted(-1,-1)"}},
        {Amr, ToWave, NoWindow, {1, "temp: | out: out.wav", ""}},
        {Amr, ToWave, EmptyTemp, {1, "temp: | out: out.wav", "convert, last convert(3,3)"}},
        {Amr, ToWave, Damaged, {0, "temp: | out: out.wav", "convert, last convert(5,1)"}},
        {Amr, ToWave, Truncated, {1, "temp: | out: out.wav", "convert, last convert(1,1)"}},
        {Ogg, Open, Stopped, {1, "temp: | out:", ""}},
        {Ogg, Open, NoWindow, {1, "temp: | out:", ""}},
        {Ogg, Open, EmptyTemp, {1, "temp: | out:", ""}},
        {Ogg, Open, Damaged, {1, "temp: | out:", ""}},
        {Ogg, Open, Truncated, {1, "temp: | out:", ""}},
        {Ogg, Decode, Stopped, {0, "temp: wav00.tmp | out:", "aborted, last aborted(-1,-1)"}},
        {Ogg, Decode, NoWindow, {1, "temp: wav00.tmp wav01.tmp | out:", ""}},
        {Ogg, Decode, EmptyTemp, {0, "temp: | out:", ""}},
        {Ogg, Decode, Damaged, {1, "temp: wav00.tmp wav01.tmp | out:", "progress, last progress(41536,41536)"}},
        {Ogg, Decode, Truncated, {1, "temp: wav00.tmp wav01.tmp | out:", "progress, last progress(44736,44736)"}},
        // Ogg and WMA are never written: the save is refused with one progress message of one.
        {Ogg, Save, Stopped, {0, "temp: wav00.tmp | out:", "progress, last progress(1,1)"}},
        {Ogg, Save, NoWindow, {0, "temp: wav00.tmp | out:", ""}},
        {Ogg, Save, EmptyTemp, {0, "temp: wav00.tmp | out:", "progress, last progress(1,1)"}},
        {Ogg, Save, Damaged, {0, "temp: | out:", "progress, last progress(1,1)"}},
        {Ogg, Save, Truncated, {0, "temp: wav00.tmp | out:", "progress, last progress(1,1)"}},
        {Ogg, ToWave, Stopped, {0, "temp: | out: out.wav", "aborted, last aborted(-1,-1)"}},
        {Ogg, ToWave, NoWindow, {1, "temp: | out: out.wav", ""}},
        {Ogg, ToWave, EmptyTemp, {1, "temp: | out: out.wav", "convert, last convert(3,3)"}},
        {Ogg, ToWave, Damaged, {1, "temp: | out: out.wav", "convert, last convert(1,0)"}},
        {Ogg, ToWave, Truncated, {1, "temp: | out: out.wav", "convert, last convert(1,1)"}},
        {Wma, Open, Stopped, {1, "temp: | out:", ""}},
        {Wma, Open, NoWindow, {1, "temp: | out:", ""}},
        {Wma, Open, EmptyTemp, {1, "temp: | out:", ""}},
        {Wma, Open, Damaged, {1, "temp: | out:", ""}},
        {Wma, Open, Truncated, {1, "temp: | out:", ""}},
        {Wma, Decode, Stopped, {0, "temp: wav00.tmp | out:", "aborted, last aborted(-1,-1)"}},
        {Wma, Decode, NoWindow, {1, "temp: wav00.tmp wav01.tmp | out:", ""}},
        {Wma, Decode, EmptyTemp, {0, "temp: | out:", ""}},
        {Wma, Decode, Damaged, {1, "temp: wav00.tmp wav01.tmp | out:", "progress, last progress(79872,79872)"}},
        {Wma, Decode, Truncated, {1, "temp: wav00.tmp wav01.tmp | out:", "progress, last progress(65536,65536)"}},
        {Wma, Save, Stopped, {0, "temp: wav00.tmp | out:", "progress, last progress(1,1)"}},
        {Wma, Save, NoWindow, {0, "temp: wav00.tmp | out:", ""}},
        {Wma, Save, EmptyTemp, {0, "temp: wav00.tmp | out:", "progress, last progress(1,1)"}},
        {Wma, Save, Damaged, {0, "temp: | out:", "progress, last progress(1,1)"}},
        {Wma, Save, Truncated, {0, "temp: wav00.tmp | out:", "progress, last progress(1,1)"}},
        {Wma, ToWave, Stopped, {0, "temp: | out: out.wav", "aborted, last aborted(-1,-1)"}},
        {Wma, ToWave, NoWindow, {1, "temp: | out: out.wav", ""}},
        {Wma, ToWave, EmptyTemp, {1, "temp: | out: out.wav", "convert, last convert(3,2)"}},
        {Wma, ToWave, Damaged, {1, "temp: | out: out.wav", "convert, last convert(3,1)"}},
        {Wma, ToWave, Truncated, {1, "temp: | out: out.wav", "convert, last convert(2,1)"}},
        // The FLAC codec reads as the WAV codec does, and fails a file that ends before its STREAMINFO length
        // (cut short or with a damaged frame) with the tracks of what it read. A save or an encode that fails
        // removes its output.
        {Flac, Open, Stopped, {1, "temp: | out:", ""}},
        {Flac, Open, NoWindow, {1, "temp: | out:", ""}},
        {Flac, Open, EmptyTemp, {1, "temp: | out:", ""}},
        {Flac, Open, Damaged, {1, "temp: | out:", ""}},
        {Flac, Open, Truncated, {1, "temp: | out:", ""}},
        {Flac, Decode, Stopped, {0, "temp: | out:", "progress aborted, last aborted(-1,-1)"}},
        {Flac, Decode, NoWindow, {1, "temp: wav00.tmp | out:", ""}},
        {Flac, Decode, EmptyTemp, {0, "temp: | out:", ""}},
        {Flac, Decode, Damaged, {0, "temp: wav00.tmp | out:", "progress, last progress(132300,132300)"}},
        {Flac, Decode, Truncated, {0, "temp: wav00.tmp | out:", "progress, last progress(132300,132300)"}},
        {Flac, Save, Stopped, {0, "temp: wav00.tmp | out:", "progress aborted, last aborted(-1,-1)"}},
        {Flac, Save, NoWindow, {1, "temp: wav00.tmp | out: out.flac", ""}},
        {Flac, Save, EmptyTemp, {1, "temp: wav00.tmp | out: out.flac", "progress, last progress(132301,132301)"}},
        {Flac, Save, Damaged, {0, "temp: | out:", "progress, last progress(132301,0)"}},
        {Flac, Save, Truncated, {0, "temp: wav00.tmp | out:", "progress, last progress(132301,65536)"}},
        {Flac, Encode, Stopped, {0, "temp: | out:", "progress aborted, last aborted(-1,-1)"}},
        {Flac, Encode, NoWindow, {1, "temp: | out: out.flac", ""}},
        {Flac, Encode, EmptyTemp, {1, "temp: | out: out.flac", "progress, last progress(66151,66151)"}},
        {Flac, Encode, Damaged, {0, "temp: | out:", ""}},
        {Flac, Encode, Truncated, {1, "temp: | out: out.flac", "progress, last progress(33065,33065)"}},
        // Its conversion to WAV reports seconds as the generic converter does, and fails a file that ends
        // before its length, leaving nothing at the output.
        {Flac, ToWave, Stopped, {0, "temp: | out:", "convert aborted, last aborted(-1,-1)"}},
        {Flac, ToWave, NoWindow, {1, "temp: | out: out.wav", ""}},
        {Flac, ToWave, EmptyTemp, {1, "temp: | out: out.wav", "convert, last convert(3,3)"}},
        {Flac, ToWave, Damaged, {0, "temp: | out:", "convert, last convert(3,0)"}},
        {Flac, ToWave, Truncated, {0, "temp: | out:", "convert, last convert(3,1)"}},
        // The generic converter posts its messages; the case runs them once the slot has returned.
        {Opus, Open, Stopped, {1, "temp: | out:", ""}},
        {Opus, Open, NoWindow, {1, "temp: | out:", ""}},
        {Opus, Open, EmptyTemp, {1, "temp: | out:", ""}},
        {Opus, Open, Damaged, {1, "temp: | out:", ""}},
        {Opus, Open, Truncated, {1, "temp: | out:", ""}},
        {Opus, Decode, Stopped, {0, "temp: | out:", "progress aborted, last aborted(-1,-1)"}},
        {Opus, Decode, NoWindow, {1, "temp: wav00.tmp | out:", ""}},
        {Opus, Decode, EmptyTemp, {0, "temp: | out:", ""}},
        {Opus, Decode, Damaged, {0, "temp: wav00.tmp | out:", "progress, last progress(144000,48648)"}},
        {Opus, Decode, Truncated, {1, "temp: wav00.tmp | out:", "progress, last progress(47688,47688)"}},
        {Opus, Save, Stopped, {0, "temp: wav00.tmp | out:", "aborted, last aborted(-1,-1)"}},
        {Opus, Save, NoWindow, {1, "temp: wav00.tmp | out: out.opus", ""}},
        {Opus, Save, EmptyTemp, {1, "temp: wav00.tmp | out: out.opus", "progress, last progress(144003,144003)"}},
        {Opus, Save, Damaged, {0, "temp: | out:", ""}},
        {Opus, Save, Truncated, {0, "temp: wav00.tmp | out:", ""}},
        {Opus, Encode, Stopped, {0, "temp: | out:", "progress aborted, last aborted(-1,-1)"}},
        {Opus, Encode, NoWindow, {1, "temp: | out: out.opus", ""}},
        {Opus, Encode, EmptyTemp, {1, "temp: | out: out.opus", "progress, last progress(144003,144003)"}},
        {Opus, Encode, Damaged, {0, "temp: | out:", ""}},
        {Opus, Encode, Truncated, {1, "temp: | out: out.opus", "progress, last progress(71979,71979)"}},
        {Convert, Open, Stopped, {1, "temp: | out:", ""}},
        {Convert, Open, NoWindow, {1, "temp: | out:", ""}},
        {Convert, Open, EmptyTemp, {1, "temp: | out:", ""}},
        {Convert, Open, Damaged, {1, "temp: | out:", ""}},
        {Convert, Open, Truncated, {1, "temp: | out:", ""}},
        {Convert, ToWave, Stopped, {0, "temp: | out: out.wav", "aborted, last aborted(-1,-1)"}},
        {Convert, ToWave, NoWindow, {1, "temp: | out: out.wav", ""}},
        {Convert, ToWave, EmptyTemp, {1, "temp: | out: out.wav", "convert, last convert(3,3)"}},
        {Convert, ToWave, Damaged, {0, "temp: | out: out.wav", "convert, last convert(3,0)"}},
        {Convert, ToWave, Truncated, {1, "temp: | out: out.wav", "convert, last convert(3,1)"}},
    };
}

INSTANTIATE_TEST_SUITE_P(Codecs, CodecContract, ::testing::ValuesIn(Cases()), [](const auto& info) {
    return std::string(Name(info.param.codec)) + Name(info.param.slot) + Name(info.param.input);
});

}  // namespace
