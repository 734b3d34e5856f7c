// Sonvey: audio import and export. The one header a host includes.
#pragma once

#include "platform/win32/Windows.h"
#include "interface/SonveyExport.h"
#include "interface/SoundFileInfo.h"
#include "interface/AudioImport.h"
#if __has_include("tracks/TrackList.h")
#include "tracks/Track.h"
#include "tracks/TrackList.h"
#endif
#if __has_include("platform/tag/TamID3Tag.h")
#include "platform/tag/TamID3Tag.h"
#endif
