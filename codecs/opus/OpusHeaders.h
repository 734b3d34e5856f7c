// The two header packets that open every Ogg Opus stream: the identification header (OpusHead: channels,
// the samples to drop at the start, the input's rate, the output gain and how channels map to the coded
// streams) and the comment header (OpusTags: the vendor string and "KEY=value" comments), made and read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace opuscodec {

struct OpusHead {
    int channels = 0;
    int preSkip = 0;                  // samples at 48 kHz decoded before the first one of the signal
    unsigned inputRate = 0;           // the rate the signal had before encoding: informative only
    int gain = 0;                     // Q7.8 dB, applied by the decoder
    int family = 0;                   // channel mapping family: 0 (one or two channels), 1 (Vorbis order), 255
    int streams = 1;                  // coded streams
    int coupled = 0;                  // of which stereo
    unsigned char mapping[255] = {};  // the coded channel of each output channel
};

std::vector<unsigned char> MakeOpusHead(const OpusHead& head);
// False for a packet that is no OpusHead of version 0.x, or whose mapping does not fit its channels.
bool ReadOpusHead(const unsigned char* packet, std::size_t bytes, OpusHead* head);

std::vector<unsigned char> MakeOpusTags(const std::string& vendor, const std::vector<std::string>& comments);
// False for a packet that is no OpusTags or whose lengths run past its end.
bool ReadOpusTags(const unsigned char* packet, std::size_t bytes, std::string* vendor,
                  std::vector<std::string>* comments);

}  // namespace opuscodec
