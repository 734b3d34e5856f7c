// Sonvey: audio import and export. The one header a host includes.
#pragma once

#include "codecs/factories/FormatTable.h"
#include "record/SonveyExport.h"
#include "record/SoundFileInfo.h"
#include "facade/AudioImport.h"
#include "platform/tag/TamID3Tag.h"
#include "platform/win32/Windows.h"
#include "resampler/WaveResampler.h"
#include "tracks/Track.h"
#include "tracks/TrackList.h"
