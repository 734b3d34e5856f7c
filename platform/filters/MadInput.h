// What a buffer handed to libmad must hold behind the bytes it is given.
//
// libmad decodes a frame only when MAD_BUFFER_GUARD bytes follow it (zeros at the end of a stream). Its layer I
// and II decoders then read as many bits as the frame's allocation asks for without checking them against the
// frame's length, so a frame shorter than its allocation (a free-format header whose bit rate makes a frame of
// a few bytes) is read up to about 4.8 KB from its start: the header, the allocation and scale factors of 32
// subbands in two channels and up to 36 samples of 16 bits each. Every buffer given to libmad therefore keeps
// kMadTailBytes zero bytes readable behind the bytes fed, so that such a read stays inside the buffer and
// reads the same zeros whatever the buffer held before.
#pragma once

#include <mad.h>

#include <cstddef>

inline constexpr std::size_t kMadTailBytes = MAD_BUFFER_GUARD + 8 * 1024;
