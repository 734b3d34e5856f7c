#include "platform/libav/LocalInput.h"

#include <string>

extern "C" {
#include <libavutil/dict.h>
}

namespace libav {

const char kLocalDemuxers[] = "mov,aac,mp3,ogg,flac,asf,wav,w64,amr,amrnb,amrwb,qcp,matroska,aiff,caf,au";

int OpenLocalInput(AVFormatContext** context, const char* name, const AVInputFormat* format) {
    AVDictionary* options = nullptr;
    // A demuxer outside the list fails the open (probing still looks at every demuxer, but the one it
    // picks must be listed); the protocol list also binds what a demuxer opens on its own, as the RTP
    // demuxer does its sockets.
    if (av_dict_set(&options, "format_whitelist", kLocalDemuxers, 0) < 0 ||
        av_dict_set(&options, "protocol_whitelist", "file", 0) < 0) {
        av_dict_free(&options);
        if (*context) Av().avformat_free_context(*context);  // as avformat_open_input does on failure
        *context = nullptr;
        return AVERROR(ENOMEM);
    }
    const bool customIo = *context && (*context)->pb;
    // "file:" makes the file protocol take the whole name, whatever scheme it seems to start with.
    const std::string url = customIo ? std::string(name) : "file:" + std::string(name);
    const int result = Av().avformat_open_input(context, url.c_str(), format, &options);
    av_dict_free(&options);
    return result;
}

}  // namespace libav
