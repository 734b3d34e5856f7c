// The files the graph codec tests read, made once per test program by sox, ffmpeg and the opencore-amrnb
// library, and the steps the tests share: tracks from a file through the facade, a save record, and the
// tag of a file as ffprobe reads it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "record/SoundFileInfo.h"
#include "support/AudioTools.h"
#include "tracks/TrackList.h"

namespace codectest {

struct CodecFiles : testsupport::FixtureFiles {
    std::string longM4a;    // 120 s, 44,100 Hz stereo, 440 Hz, 128 kbit/s
    std::string longAmr;    // 120 s, 300 Hz
    std::string longWav;    // 60 s, 44,100 Hz stereo, 440 Hz (sox)
    std::string taggedMp3;  // tone.wav as MP3 with title "Sonvey Tone" and artist "Test Bench"
    std::string taggedM4a;  // tone.wav as M4A with the same tag
    std::string qcp;        // 5 s of QCELP-13K eighth-rate frames (comfort noise), written by hand: no tool here
                            // writes QCP
    CodecFiles();
};
const CodecFiles& Files();

// A file opened and decoded into tracks through the facade; the record owns its list.
struct Decoded {
    CSoundFileInfo info;
    std::unique_ptr<CTrackList> list;
    bool ok = false;
};
// Opens and decodes `path`, with its temporary files in `tempFolder`.
std::unique_ptr<Decoded> DecodeThroughFacade(const std::string& path, const std::string& tempFolder);

// The save record for `source`'s tracks: format, path, the source's rate and channels, a bit rate.
CSoundFileInfo SaveRecord(const Decoded& source, DWORD format, const std::string& path, DWORD bitRate);

// Channel `channel` of `frames` frames of `track` from frame `start`, through the track's own 16-bit read, as
// values in [-1, 1].
std::vector<double> TrackChannel(CTrack& track, DWORD start, DWORD frames, int channel = 0);

// A format tag of the file's container as ffprobe reads it ("" when there is none).
std::string ProbeTag(const std::string& path, const std::string& key);

}  // namespace codectest
