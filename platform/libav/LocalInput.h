// Opening an input with libavformat so that it reads one local audio file and nothing else.
//
// Left to itself, avformat_open_input takes any demuxer whose probe likes the bytes and any protocol a name
// spells. A six-line SDP description named x.m4a is then read by the RTP demuxer, which binds UDP ports
// the text chooses on every interface and waits there for packets; "tcp:host:port" or "udp:..." as a file
// name connects; a playlist names further inputs. Every input the filters open goes through OpenLocalInput:
// the demuxers of the audio files the library reads, and the file protocol only (a name is always the name
// of a file, never a URL).
#pragma once

#include "platform/libav/Libav.h"

namespace libav {

// The demuxers the library reads with, as libavformat's format_whitelist takes them: MP4/M4A/3GP and
// QuickTime, ADTS AAC, MPEG audio, Ogg (Vorbis, Opus, FLAC, Speex), FLAC, ASF (WMA), WAV and Wave64,
// AMR (with and without its header), QCP, Matroska/WebM, AIFF, CAF and Sun AU.
extern const char kLocalDemuxers[];

// avformat_open_input limited to kLocalDemuxers and the file protocol, with its result. A context with an
// I/O of the caller's (custom I/O) reads through it and takes `name` only as a hint at the format; without
// one, `name` is opened as the file of that name, even where it looks like a URL ("udp:x", "concat:a|b").
// Only for code that runs after Load returned true.
int OpenLocalInput(AVFormatContext** context, const char* name, const AVInputFormat* format);

}  // namespace libav
