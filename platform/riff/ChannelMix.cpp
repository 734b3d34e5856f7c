/*
 * Folds interleaved PCM down to one or two channels with a gain matrix derived from speaker
 * positions. The channel count picks a mask, the mask's bits are dealt out to the channels from
 * the lowest up, and each speaker's left and right gains fill one column of the matrix. A caller
 * gets the matrix from DownmixGains and can pass it to MixFrames for any number of blocks, as
 * nothing is kept between calls.
 */
#include "platform/riff/ChannelMix.h"

#include <algorithm>
#include <cmath>

namespace riff {

namespace {

// The index is the channel count, so the order of the entries matters.
constexpr DWORD kLayouts[] = {
    0,
    kSpeakerFrontCenter,
    kSpeakerFrontLeft | kSpeakerFrontRight,
    kSpeakerFrontLeft | kSpeakerFrontRight | kSpeakerFrontCenter,
    kSpeakerFrontLeft | kSpeakerFrontRight | kSpeakerBackLeft | kSpeakerBackRight,
    kSpeakerFrontLeft | kSpeakerFrontRight | kSpeakerFrontCenter | kSpeakerBackLeft | kSpeakerBackRight,
    kSpeakerFrontLeft | kSpeakerFrontRight | kSpeakerFrontCenter | kSpeakerLowFrequency | kSpeakerBackLeft |
        kSpeakerBackRight,
    kSpeakerFrontLeft | kSpeakerFrontRight | kSpeakerFrontCenter | kSpeakerLowFrequency | kSpeakerBackCenter |
        kSpeakerSideLeft | kSpeakerSideRight,
    kSpeakerFrontLeft | kSpeakerFrontRight | kSpeakerFrontCenter | kSpeakerLowFrequency | kSpeakerBackLeft |
        kSpeakerBackRight | kSpeakerSideLeft | kSpeakerSideRight,
};

constexpr double kMinus3dB = 0.70710678118654752;

struct SideGains {
    double left, right;
};

SideGains GainsOf(DWORD speaker) {
    switch (speaker) {
    case kSpeakerFrontLeft: return {1.0, 0.0};
    case kSpeakerFrontRight: return {0.0, 1.0};
    case kSpeakerLowFrequency: return {0.0, 0.0};
    case kSpeakerBackLeft:
    case kSpeakerSideLeft: return {kMinus3dB, 0.0};
    case kSpeakerBackRight:
    case kSpeakerSideRight: return {0.0, kMinus3dB};
    case kSpeakerBackCenter: return {0.5, 0.5};
    default: return {kMinus3dB, kMinus3dB};  // the front centre, and a channel without a position
    }
}

// The speaker of each channel in WAVE order (0 for one without a position).
std::vector<DWORD> SpeakersOf(int channels) {
    std::vector<DWORD> speakers(static_cast<std::size_t>(channels), 0);
    DWORD mask = ChannelMaskOf(channels);
    // 5.1 has the mask 0x3F, dealt out as 0x1, 0x2, 0x4, 0x8, 0x10, 0x20. Nine channels have the
    // mask 0, so each keeps 0 and GainsOf treats it like a centre.
    for (auto& s : speakers) {
        if (mask == 0) break;
        s = mask & (~mask + 1);  // the lowest position left
        mask &= mask - 1;
    }
    return speakers;
}

}  // namespace

DWORD ChannelMaskOf(int channels) {
    return channels >= 0 && channels < static_cast<int>(std::size(kLayouts)) ? kLayouts[channels] : 0;
}

std::vector<double> DownmixGains(int inChannels, int outChannels) {
    // The empty result must be told apart by the caller before mixing, since MixFrames reads the
    // rows unchecked.
    if (outChannels < 1 || outChannels > 2 || inChannels <= outChannels) return {};
    const auto in = static_cast<std::size_t>(inChannels);
    std::vector<double> gains(in * static_cast<std::size_t>(outChannels), 0.0);
    const std::vector<DWORD> speakers = SpeakersOf(inChannels);
    for (std::size_t c = 0; c < in; ++c) {
        const SideGains g = GainsOf(speakers[c]);
        if (outChannels == 2) {
            gains[c] = g.left;
            gains[in + c] = g.right;
        } else {
            // Into mono a front side gets 0.5, the front centre 0.707 and a side surround 0.354.
            gains[c] = (g.left + g.right) / 2;
        }
    }
    return gains;
}

void MixFrames(const std::vector<double>& gains, const std::int16_t* in, int inChannels, std::size_t frames,
               std::int16_t* out, int outChannels) {
    const auto ic = static_cast<std::size_t>(inChannels);
    const auto oc = static_cast<std::size_t>(outChannels);
    for (std::size_t f = 0; f < frames; ++f) {
        // With two outputs, in and out must not be the same buffer: the first frame's left result
        // would overwrite a sample that its right row still reads.
        const std::int16_t* frame = in + f * ic;
        for (std::size_t o = 0; o < oc; ++o) {
            const double* row = gains.data() + o * ic;
            double sum = 0;
            for (std::size_t c = 0; c < ic; ++c) sum += row[c] * frame[c];
            // A row's gains can add up to more than 1, so 30000 left and 20000 centre give 44142,
            // stored as 32767. The clamp must precede the cast, which is undefined outside the
            // 16-bit range.
            out[f * oc + o] = static_cast<std::int16_t>(std::clamp(std::round(sum), -32768.0, 32767.0));
        }
    }
}

}  // namespace riff
