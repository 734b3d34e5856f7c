// Sonvey: audio import and export. The one header a host includes.
#pragma once

#include "platform/win32/Windows.h"
#include "interface/SonveyExport.h"
#include "interface/SoundFileInfo.h"
#include "interface/facade/AudioImport.h"
#include "codecs/factories/FormatTable.h"
#include "tracks/Track.h"
#include "tracks/TrackList.h"
#include "platform/tag/TamID3Tag.h"
#include "resampler/WaveResampler.h"
