// Sonvey: audio import and export. The one header a host includes.
#pragma once

#if !defined(__cplusplus) || __cplusplus < 201703L
#error "the Sonvey headers need C++17 or later (-std=c++17)"
#endif

#include <sonvey/codecs/factories/FormatTable.h>
#include <sonvey/facade/AudioImport.h>
#include <sonvey/platform/tag/TamID3Tag.h>
#include <sonvey/platform/win32/Windows.h>
#include <sonvey/record/SonveyExport.h>
#include <sonvey/record/SoundFileInfo.h>
#include <sonvey/resampler/WaveResampler.h>
#include <sonvey/tracks/Track.h>
#include <sonvey/tracks/TrackList.h>
