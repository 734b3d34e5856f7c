// The bit packing of every rate and the encoder's mirror of the decoder against the Python model of the codec's
// material (qcp_check.py, which reproduces ffmpeg's decoder): fields read back by the model's unpacking, and the
// model's synthesis (before its post filter) of the encoder's own packets, frame by frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/qcelp/LocalDecoder.h"
#include "platform/qcelp/Packet.h"
#include "platform/qcelp/QcelpEncoder.h"
#include "support/AudioTools.h"
#include "support/TestFiles.h"

namespace {

using namespace qcelp;
using testsupport::ScratchDir;
using testsupport::ShellQuote;

// Two tests send packets through a Python decoder and compare its answer with this code's.
// RunModel writes the packets as text, lets a script work on them and returns the lines it
// printed, so line f of the answer belongs to packet f. The first test goes from random
// FrameParams through Pack and compares field by field; the second goes from samples through the
// encoder, Unpack and CLocalDecoder and compares sample by sample. These names are indexed by the
// numeric value of Rate, which is also a packet's first byte, so their order must follow that
// enum.
const char* const kRateNames[] = {"blank", "eighth", "quarter", "half", "full"};

// Runs the model on `packets` (one "RATE HEX" a line) with `script`, which prints one line per packet.
std::vector<std::string> RunModel(const ScratchDir& dir, const std::string& packets, const std::string& script) {
    const std::string in = dir.file("packets.txt"), py = dir.file("model.py"), out = dir.file("model.txt");
    // Both streams are temporaries, closed at the end of their statements, so the files are
    // complete before the shell starts Python.
    std::ofstream(in) << packets;
    // The script's second argument replaces its standard output, so what it prints lands in the
    // result file. Each packet line must hold two words: one without payload digits would fail at
    // split()[1].
    std::ofstream(py) << "import sys\nsys.path.insert(0, " << '"' << SONVEY_QCELP_MATERIAL << '"'
                      << ")\nimport qcp_check as q\nsys.stdout = open(sys.argv[2], 'w')\n"
                      << "frames = [(l.split()[0], bytes.fromhex(l.split()[1])) for l in open(sys.argv[1])]\n"
                      << script;
    // ASSERT cannot be used in a function that returns a value. A failed run is therefore reported
    // here, and the callers stop when the number of lines does not match their frames.
    EXPECT_EQ(testsupport::Shell("/usr/bin/python3 " + ShellQuote(py) + " " + ShellQuote(in) + " " + ShellQuote(out)),
              0);
    std::vector<std::string> lines;
    std::ifstream result(out);
    for (std::string line; std::getline(result, line);) lines.push_back(line);
    return lines;
}

std::string Hex(const std::uint8_t* bytes, std::size_t n) {
    std::string s;
    // Two digits and the terminator. The width is fixed because bytes.fromhex needs pairs: 0x0a
    // must become "0a", not "a".
    char b[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", bytes[i]);
        s += b;
    }
    return s;
}

// Every field of every rate at random values within its bits, packed here and unpacked by the model.
TEST(QcelpPacket, FieldsReadBackByTheModel) {
    ScratchDir dir;
    std::mt19937 random(7);
    // Keeps the low n bits: for n = 3 the mask is 8 - 1 = 7, giving 0 to 7.
    const auto bits = [&](int n) { return static_cast<int>(random() & ((1u << n) - 1)); };
    std::vector<FrameParams> frames;
    std::string packets;
    for (int round = 0; round < 20; ++round) {
        for (const Rate rate : {Rate::Full, Rate::Half, Rate::Quarter, Rate::Eighth}) {
            FrameParams p;
            p.rate = rate;
            for (int k = 0; k < 5; ++k) p.lspIndex[k] = bits(k == 1 || k == 2 ? 7 : 6);
            for (int& b : p.lspBit) b = bits(1);
            for (int i = 0; i < 16; ++i) {
                // A gain has 2 bits at eighth rate and 4 elsewhere, except that at full rate the
                // gains 3, 7, 11 and 15 have 3. A value drawn wider than its field could not come
                // back equal.
                p.cbGain[i] = bits(rate == Rate::Eighth ? 2 : rate == Rate::Full && i % 4 == 3 ? 3 : 4);
                p.cbIndex[i] = bits(7);
                p.cbSign[i] = bits(1);
            }
            for (int k = 0; k < 4; ++k) {
                p.pitchLag[k] = bits(7);
                p.pitchFrac[k] = bits(1);
                p.pitchGain[k] = bits(3);
            }
            p.cbSeed = bits(4);
            std::uint8_t payload[kMaxPayloadBytes];
            const std::size_t n = Pack(p, payload);
            ASSERT_EQ(n, PayloadBytes(rate));
            packets += std::string(kRateNames[static_cast<int>(rate)]) + " " + Hex(payload, n) + "\n";
            frames.push_back(p);
            // Our own reading gives the fields back as well.
            FrameParams back;
            Unpack(rate, payload, &back);
            // The seed was drawn whatever the rate, yet a rate other than eighth has to read back
            // 0.
            EXPECT_EQ(back.cbSeed, rate == Rate::Eighth ? p.cbSeed : 0);
        }
    }
    const std::vector<std::string> lines =
        RunModel(dir, packets,
                 "for r, pl in frames:\n    print(' '.join(f'{k}={v}' for k, v in sorted(q.unpack(r, pl).items())))\n");
    // Stops here on a short answer, as lines[f] below is indexed by frame.
    ASSERT_EQ(lines.size(), frames.size());
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const FrameParams& p = frames[f];
        std::istringstream fields(lines[f]);
        int checked = 0;
        for (std::string item; fields >> item;) {
            const std::size_t eq = item.find('=');
            const std::string name = item.substr(0, eq);
            const int value = std::stoi(item.substr(eq + 1));
            const std::size_t digits = name.find_first_of("0123456789");
            // Splits a name at its first digit: "cbgain12=3" gives field cbgain, index 12 and
            // value 3. A name without digits, such as cbseed, stays whole and gets index 0.
            const int i = digits == std::string::npos ? 0 : std::stoi(name.substr(digits));
            const std::string field = name.substr(0, digits);
            // No packed field is negative, so a name that matches none of the cases below fails
            // the comparison.
            int expected = -1;
            if (field == "lspv") expected = p.lspIndex[i];
            if (field == "lsp") expected = p.lspBit[i];
            if (field == "cbgain") expected = p.cbGain[i];
            if (field == "cindex") expected = p.cbIndex[i];
            if (field == "cbsign") expected = p.cbSign[i];
            if (field == "plag") expected = p.pitchLag[i];
            if (field == "pfrac") expected = p.pitchFrac[i];
            if (field == "pgain") expected = p.pitchGain[i];
            if (field == "cbseed") expected = p.cbSeed;
            if (field == "reserved") expected = 0;
            EXPECT_EQ(value, expected) << "frame " << f << " " << name;
            ++checked;
        }
        const int counts[] = {0, 16, 12, 33, 78};
        // Keeps an empty or cut line from passing because nothing was compared. At full rate 78 /
        // 3 = 26, so at least 27 fields must have been seen.
        EXPECT_GT(checked, counts[static_cast<int>(p.rate)] / 3) << "frame " << f;
    }
}

// A signal that takes every rate: voiced bursts at several levels, noise, silence.
std::vector<std::int16_t> MixedSignal() {
    std::vector<std::int16_t> x(8000 * 3);
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double t = n / 8000.0;
        // Quarter-second parts in a cycle of six, so the three seconds run through the cycle
        // twice. Parts 0 to 3 are voiced at different levels, part 4 is noise and part 5 is
        // silent, since its level is 0 and nothing is added.
        const int part = static_cast<int>(t * 4) % 6;
        const double level = part == 0 ? 0.3 : part == 1 ? 0.01 : part == 2 ? 0.1 : part == 3 ? 0.002 : 0.0;
        double v = 0.0;
        for (int h = 1; h < 12; ++h) v += std::sin(2 * M_PI * 140.0 * h * t) / h;
        if (part == 4) v = 0.004 * noise(random);
        x[n] =
            static_cast<std::int16_t>(std::lround(32767.0 * std::clamp(level * v + (part == 4 ? v : 0.0), -1.0, 1.0)));
    }
    return x;
}

// Encodes the signal frame by frame and decodes what Unpack reads from each packet, not the
// encoder's own parameters, so an error in the packing shows up as well. One encoder and one
// decoder take the frames in order, as the model does with the whole list.
TEST(QcelpPacket, TheMirrorSynthesisesAsTheModel) {
    ScratchDir dir;
    const std::vector<std::int16_t> x = MixedSignal();
    CQcelpEncoder encoder(CQcelpEncoder::Mode::Variable);
    CLocalDecoder decoder;
    std::string packets;
    std::vector<double> ours;
    int seen[5] = {};
    for (std::size_t at = 0; at + kFrameSamples <= x.size(); at += kFrameSamples) {
        std::uint8_t packet[1 + kMaxPayloadBytes];
        // The encoder also gets the frame after the current one. With 24000 samples and frames of
        // 160, at = 23680 still has a full successor, while 23840 has none and passes null.
        const bool last = at + 2 * kFrameSamples > x.size();
        const std::size_t n =
            encoder.EncodeFrame(x.data() + at, last ? nullptr : x.data() + at + kFrameSamples, packet);
        const Rate rate = static_cast<Rate>(packet[0]);
        ++seen[packet[0]];
        FrameParams p;
        Unpack(rate, packet + 1, &p);
        double out[kFrameSamples];
        decoder.Decode(p, out);
        ours.insert(ours.end(), out, out + kFrameSamples);
        packets += std::string(kRateNames[packet[0]]) + " " + Hex(packet + 1, n - 1) + "\n";
    }
    for (const Rate rate : {Rate::Full, Rate::Half, Rate::Quarter, Rate::Eighth})
        EXPECT_GT(seen[static_cast<int>(rate)], 0) << kRateNames[static_cast<int>(rate)];
    // A blank packet would also leave RunModel's line without its second word.
    EXPECT_EQ(seen[0], 0);
    // The model's pitch stage ends in the decoder's own pitch enhancement, which no encoder mirrors: its
    // synthesis is taken here from the pitch filter's output.
    const std::vector<std::string> lines =
        RunModel(dir, packets,
                 "filt, stage = q.Model.pitch_filter, q.Model.pitch\n"
                 "def pitch_filter(self, *a):\n"
                 "    y = filt(self, *a)\n"
                 "    self.kept = getattr(self, 'kept', None) or [y[0]]\n"
                 "    return y\n"
                 "def pitch(self, rate, e):\n"
                 "    self.kept = None\n"
                 "    out = stage(self, rate, e)\n"
                 "    return self.kept[0] if self.kept else out\n"
                 "q.Model.pitch_filter, q.Model.pitch = pitch_filter, pitch\n"
                 "traces = []\nq.model_decode(frames, traces)\n"
                 "for t in traces:\n    print(t['rate'], ' '.join(repr(v) for v in t['synth']))\n");
    ASSERT_EQ(lines.size() * kFrameSamples, ours.size());
    for (std::size_t f = 0; f < lines.size(); ++f) {
        std::istringstream values(lines[f]);
        // An empty line leaves this value in place, which fails the check below.
        int rate = -9;
        values >> rate;
        // The model decodes every frame at the rate it was written at: none is an erasure.
        EXPECT_GE(rate, 1) << "frame " << f;
        // The error is judged relative to the frame's peak. The small starting value avoids 0 / 0
        // in a silent frame, where a deviation must then stay below 1e-15.
        double worst = 0.0, peak = 1e-9;
        for (int n = 0; n < kFrameSamples; ++n) {
            double v = 0.0;
            ASSERT_TRUE(values >> v) << "frame " << f;
            worst = std::max(worst, std::fabs(v - ours[f * kFrameSamples + n]));
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_LT(worst / peak, 1e-6) << "frame " << f;
    }
}

}  // namespace
