// info --json: one valid JSON array with an object per file, for awkward file names and for files made by
// real tools at odd rates, widths and headers, with the fields a script reads.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "CliRun.h"
#include "support/TestFiles.h"

namespace {

using clitest::Quote;
using clitest::Shell;
using clitest::Sonvey;
using testsupport::ScratchDir;

// Runs python3 on the JSON text: `check` is Python that reads the parsed value `d` (and `argument` as
// sys.argv[2]); it prints what the test compares. A text that is not JSON makes python fail.
std::string Python(const std::string& json, const std::string& check, const ScratchDir& dir,
                   const std::string& argument = "") {
    testsupport::WriteBytes(dir.file("info.json"), std::vector<std::uint8_t>(json.begin(), json.end()));
    int status = -1;
    const std::string text =
        Shell("python3 -m json.tool " + Quote(dir.file("info.json")) + " >/dev/null && python3 -c " +
                  Quote("import json,sys\nd=json.load(open(sys.argv[1]))\n" + check) + " " +
                  Quote(dir.file("info.json")) + " " + Quote(argument) + " 2>&1",
              &status);
    EXPECT_EQ(status, 0) << text << json;
    return text;
}

TEST(CliInfoJson, AwkwardNamesGiveValidJson) {
    ScratchDir dir;
    const char* names[] = {
        "plain.wav",       "with space.wav", "quote\"s.wav",  "back\\slash.wav", "tab\there.wav",
        "line\nbreak.wav", "bell\x07.wav",   "ünïcödé é.wav", "日本語.wav",      "bad\xff\xfe byte.wav",
    };
    std::vector<std::string> args = {"info", "--json"};
    for (const char* name : names) {
        const std::string path = dir.file(name);
        testsupport::WriteTestWav(path, 8000, 1, 16, testsupport::SineTone(8000, 1, 800, 100, 0.1));
        args.push_back(path);
    }
    const auto run = Sonvey(args);
    // A name that is not UTF-8 is described like any other; JSON text is UTF-8, so its bytes print as U+FFFD.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string got = Python(
        run.out, "print(len(d)); [print(repr(o['file'].split('/')[-1]), o.get('format', 'error')) for o in d]", dir);
    EXPECT_EQ(got.substr(0, 3), "10\n") << got;
    for (const char* valid : {"'with space.wav' WAV", "'quote\"s.wav' WAV", "'back\\\\slash.wav' WAV",
                              "'tab\\there.wav' WAV", "'line\\nbreak.wav' WAV", "'bell\\x07.wav' WAV",
                              "'ünïcödé é.wav' WAV", "'日本語.wav' WAV", "'bad\ufffd\ufffd byte.wav' WAV"})
        EXPECT_NE(got.find(valid), std::string::npos) << valid << "\n" << got;
}

TEST(CliInfoJson, FieldsOfFilesMadeByRealTools) {
    ScratchDir dir;
    struct Case {
        const char* name;
        const char* source;
        std::string options;
        const char* expected;  // what the Python check prints for the file
    };
    const Case cases[] = {
        // A rate above 65535 Hz: the record's 16-bit rate cannot hold it, the wave format's can.
        {"hi.wav", "sine=frequency=1000:sample_rate=96000:duration=1.5", "-c:a pcm_s24le",
         "WAV PCM 96000 1 144000 1.5 24 bit/s 2304000"},
        // Three channels: an extensible header.
        {"ext.wav", "sine=frequency=1000:sample_rate=11025:duration=2", "-c:a pcm_s16le -ac 3",
         "WAV PCM 11025 3 22050 2 16 bit/s 529200"},
        {"tagged.mp3", "sine=frequency=1000:sample_rate=44100:duration=3",
         "-c:a libmp3lame -b:a 128k -metadata " + Quote("title=Tést \"x\"") + " -metadata artist=Someone", "MP3"},
    };
    std::vector<std::string> args = {"info", "--json"};
    for (const Case& c : cases) {
        ASSERT_TRUE(clitest::Ffmpeg(c.source, c.options, dir.file(c.name))) << c.name;
        args.push_back(dir.file(c.name));
    }
    const auto run = Sonvey(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string got =
        Python(run.out,
               "for o in d:\n"
               "  w=o['wave_format']\n"
               "  if o['format']=='WAV': print(o['format'],o['codec'],o['sample_rate'],o['channels'],o['frames'],"
               "o['duration'],w['bits_per_sample'],o['bit_rate_unit'],o['bit_rate'])\n"
               "  else: print(o['format'],o['codec'].split()[0],o['sample_rate'],o['channels'],o['bit_rate'],"
               "round(o['duration']),o['tags'].get('title'),o['tags'].get('artist'),o['data_size']>=0)\n",
               dir);
    EXPECT_NE(got.find(cases[0].expected), std::string::npos) << got;
    EXPECT_NE(got.find(cases[1].expected), std::string::npos) << got;
    EXPECT_NE(got.find("MP3 MPEG 44100 1 128000 3 Tést \"x\" Someone True"), std::string::npos) << got;
}

// A WAV file in the 64-bit form is named so, in the text and in the JSON, with its sizes from its ds64 chunk;
// a plain one names no container.
TEST(CliInfoJson, AnRf64FileNamesItsContainer) {
    ScratchDir dir;
    const std::string sine = "sine=frequency=1000:sample_rate=8000:duration=1.25";
    ASSERT_TRUE(clitest::Ffmpeg(sine, "-c:a pcm_s16le -rf64 always", dir.file("rf64.wav")));
    ASSERT_TRUE(clitest::Ffmpeg(sine, "-c:a pcm_s16le", dir.file("plain.wav")));
    const auto json = Sonvey({"info", "--json", dir.file("rf64.wav"), dir.file("plain.wav")});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(Python(json.out, "[print(o['format'],o.get('container'),o['frames'],o['data_size']) for o in d]", dir),
              "WAV RF64 10000 20000\nWAV None 10000 20000\n");
    const auto text = Sonvey({"info", dir.file("rf64.wav")});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("format:      WAV (PCM)\ncontainer:   RF64\nchannels:    1\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("data size:   20000 bytes\n"), std::string::npos) << text.out;
}

// The container's codec opens MP4-family files of any audio the platform decodes, so the codec named is that
// of the file's sound track: a phone's 3GP file holds AMR as often as AAC.
TEST(CliInfoJson, AnMp4FileNamesTheCodecOfItsSoundTrack) {
    ScratchDir dir;
    const std::string tone = dir.file("tone.wav"), amr = dir.file("tone.amr");
    ASSERT_EQ(Sonvey({"tone", tone, "--seconds", "1", "-q"}).exitCode, 0);
    ASSERT_EQ(Sonvey({"save", tone, amr, "-q"}).exitCode, 0);
    int status = -1;
    // ffmpeg has no AMR encoder here: it puts the program's AMR stream in the 3GP file as it is. The last file
    // holds a video track before its sound track.
    Shell("ffmpeg -nostdin -v error -y -i " + Quote(amr) + " -c copy " + Quote(dir.file("amr.3gp")) +
              " && ffmpeg -nostdin -v error -y -f lavfi -i testsrc=duration=1:size=32x32:rate=10 -f lavfi -i "
              "sine=duration=1 -c:v mpeg4 -c:a aac " +
              Quote(dir.file("video.mp4")),
          &status);
    ASSERT_EQ(status, 0);
    const std::string sine = "sine=frequency=1000:sample_rate=44100:duration=1";
    ASSERT_TRUE(clitest::Ffmpeg(sine, "-c:a aac", dir.file("aac.m4a")));
    ASSERT_TRUE(clitest::Ffmpeg(sine, "-c:a alac", dir.file("alac.m4a")));
    ASSERT_TRUE(clitest::Ffmpeg(sine, "-c:a libmp3lame", dir.file("mp3.mp4")));
    const auto run = Sonvey({"info", "--json", dir.file("amr.3gp"), dir.file("aac.m4a"), dir.file("alac.m4a"),
                             dir.file("mp3.mp4"), dir.file("video.mp4")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Python(run.out, "print('|'.join(o['codec'] for o in d))", dir),
              "AMR narrow-band|AAC|ALAC|MPEG audio|AAC\n");
}

// The record of a WAV file describes the 16-bit PCM the library decodes to, and the probes of compressed
// files give whole seconds: info names the samples the file holds, and gives a compressed file's length as
// the file does, not cut to the second.
TEST(CliInfoJson, CodecAndLengthAreThoseOfTheFile) {
    ScratchDir dir;
    // What the length given is checked against (to the millisecond, unless said otherwise).
    enum Reference {
        kProbe,   // ffprobe's: a WAV file's data (an ADPCM file's last block whole), an MP4 track's edit list
        kDecode,  // what ffmpeg decodes: an MP3 file's gapless count, an Ogg file's last granule, ADTS and
                  // AMR frames counted, a WMA file's frames decoded (its ASF header counts its last packet whole)
    };
    struct Case {
        const char* name;
        const char* options;  // ffmpeg's, or null for a file the program writes
        const char* codec;
        Reference reference;
    };
    const Case cases[] = {
        {"float.wav", "-c:a pcm_f32le -rf64 always", "PCM float", kProbe},
        {"alaw.wav", "-c:a pcm_alaw -ar 8000", "A-law", kProbe},
        {"ima.wav", "-c:a adpcm_ima_wav -ar 8000", "IMA ADPCM", kProbe},
        {"lame.mp3", "-c:a libmp3lame -b:a 96k", "MPEG audio", kDecode},
        {"vorbis.ogg", "-c:a libvorbis", "Vorbis", kDecode},
        {"adts.aac", "-c:a aac", "AAC", kDecode},
        {"aac.m4a", "-c:a aac", "AAC", kProbe},
        {"wmav2.wma", "-c:a wmav2", "Windows Media Audio", kDecode},
        {"speech.amr", nullptr, "AMR narrow-band", kDecode},
    };
    const std::string tone = dir.file("tone.wav");
    ASSERT_EQ(Sonvey({"tone", tone, "--seconds", "4.6", "--rate", "22050", "-q"}).exitCode, 0);
    std::vector<std::string> args = {"info", "--json"};
    std::string expected;
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        if (c.options)
            ASSERT_TRUE(clitest::Ffmpeg("sine=frequency=1000:sample_rate=22050:duration=4.6", c.options, path))
                << c.name;
        else
            ASSERT_EQ(Sonvey({"save", tone, path, "-q"}).exitCode, 0) << c.name;
        args.push_back(path);
        if (c.reference == kProbe)
            expected += Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(path));
        else
            expected += Shell("ffmpeg -nostdin -v error -i " + Quote(path) +
                              " -f s16le -ac 1 -ar 8000 - | wc -c | awk '{print $1/16000}'");
        while (!expected.empty() && std::isspace(static_cast<unsigned char>(expected.back()))) expected.pop_back();
        expected += ":0.001 ";
    }
    // Two Ogg files one after the other: a chained file, whose granule count starts again in its second link.
    // Its length is the two links' 9.2 s, as ffmpeg decodes it, not the last link's 4.6 s that ffprobe and
    // TagLib give.
    int chained = -1;
    Shell("cat " + Quote(dir.file("vorbis.ogg")) + " " + Quote(dir.file("vorbis.ogg")) + " > " +
              Quote(dir.file("chained.ogg")),
          &chained);
    ASSERT_EQ(chained, 0);
    args.push_back(dir.file("chained.ogg"));
    expected += "9.2:0.001 ";
    // A VBR MP3 file without a header frame (lame -t), quiet and then loud: its frames are walked, where
    // TagLib takes the first frame's low bit rate for the whole file.
    const std::string vbr = dir.file("vbr.mp3");
    int made = -1;
    Shell("sox -n -r 22050 -c 1 " + Quote(dir.file("vbr.wav")) +
              " synth 2 sine 300 vol 0.01 : synth 3 noise vol 0.5 && lame --silent -V 2 -t " +
              Quote(dir.file("vbr.wav")) + " " + Quote(vbr),
          &made);
    ASSERT_EQ(made, 0);
    args.push_back(vbr);
    expected += Shell("ffmpeg -nostdin -v error -i " + Quote(vbr) +
                      " -f s16le -ac 1 -ar 8000 - | wc -c | awk '{printf \"%s\", $1/16000}'") +
                ":0.001 ";
    const auto run = Sonvey(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The frames agree with the length at the file's rate.
    const std::string got = Python(run.out,
                                   "import sys\n"
                                   "p=[[float(y) for y in x.split(':')] for x in sys.argv[2].split()]\n"
                                   "for o,(q,t) in zip(d,p):\n"
                                   "  near=abs(o['duration']-q)<t\n"
                                   "  print(o['file'].split('/')[-1], o['codec'], near,"
                                   " abs(o['frames']-o['duration']*o['sample_rate'])<=1)\n",
                                   dir, expected);
    for (const Case& c : cases)
        EXPECT_NE(got.find(std::string(c.name) + " " + c.codec + " True True"), std::string::npos) << c.name << "\n"
                                                                                                   << got << expected;
    EXPECT_NE(got.find("chained.ogg Vorbis True True"), std::string::npos) << got;
    EXPECT_NE(got.find("vbr.mp3 MPEG audio True True"), std::string::npos) << got << expected;
}

// A WMA file's frames are those its decode gives, ffmpeg's and the program's own, whatever the length of the
// tone in it, not the ASF header's duration at the file's rate.
TEST(CliInfoJson, WmaFramesAreTheDecodedFrames) {
    ScratchDir dir;
    std::vector<std::string> args = {"info", "--json"};
    std::string expected;
    for (const char* seconds : {"1", "4.6", "10"}) {
        const std::string wma = dir.file(std::string(seconds) + ".wma"), wav = dir.file(std::string(seconds) + ".wav");
        ASSERT_TRUE(clitest::Ffmpeg(std::string("sine=frequency=1000:sample_rate=44100:duration=") + seconds,
                                    "-ac 2 -c:a wmav2", wma));
        ASSERT_EQ(Sonvey({"convert", wma, wav, "-q"}).exitCode, 0) << seconds;
        const std::string theirs = Shell("ffmpeg -nostdin -v error -i " + Quote(wma) + " -f s16le - | wc -c"),
                          ours = Shell("ffmpeg -nostdin -v error -i " + Quote(wav) + " -f s16le - | wc -c");
        EXPECT_EQ(theirs, ours) << seconds;
        expected += std::to_string(std::stoull(theirs) / 4) + "\n";
        args.push_back(wma);
    }
    const auto run = Sonvey(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Python(run.out, "for o in d: print(o['frames'])", dir), expected);
}

TEST(CliInfoJson, AFileThatCannotBeReadIsAnObjectWithItsErrorAndExitOne) {
    ScratchDir dir;
    const std::string good = dir.file("good.wav");
    testsupport::WriteTestWav(good, 8000, 1, 16, testsupport::SineTone(8000, 1, 800, 100, 0.1));
    testsupport::WriteBytes(dir.file("x.ape"), {1, 2, 3});
    const auto run = Sonvey({"info", "--json", good, dir.file("x.ape"), dir.file("missing.wav")});
    EXPECT_EQ(run.exitCode, 1);
    const std::string got = Python(run.out, "print([o.get('error','ok')[:12] for o in d])", dir);
    EXPECT_NE(got.find("['ok', 'cannot descr', 'no such file']"), std::string::npos) << got;
    EXPECT_NE(run.err.find("x.ape: no audio stream"), std::string::npos) << run.err;

    // The text form describes several files one after another.
    const auto text = Sonvey({"info", good, good});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_EQ(text.out.find("file:"), 0u);
    EXPECT_NE(text.out.find("\n\nfile:"), std::string::npos) << text.out;
}

}  // namespace
