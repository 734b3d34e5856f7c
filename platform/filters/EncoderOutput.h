// What the encoder writes its file with: one class per output kind.
//
// How to subclass: Open creates the file for the input format (refusing a link or anything but a regular
// file in its place), Write takes the input PCM in any amount, Finish completes the file so that it is valid
// whatever was written (an index, patched sizes) and closes it; Finish also runs after a stop. The three never
// overlap: Open and a Finish after a stop run in the filter's state changes, Write and the completing Finish
// on the encoder's thread (the delivering thread for the WAV kind; see CEncoderThread). The encoder makes the
// output for its kind in CTamrelEncoder::MakeOutput.
#pragma once

#include <cstddef>
#include <string>

#include "platform/com/HResult.h"
#include "platform/win32/WinTypes.h"

namespace filters {

class CEncoderOutput {
public:
    virtual ~CEncoderOutput() = default;
    // Creates the file for audio of the given PCM format (replacing a file of that name).
    virtual HRESULT Open(const std::u16string& path, const WAVEFORMATEX& wfx) = 0;
    // Adds PCM bytes (whole frames).
    virtual HRESULT Write(const BYTE* data, std::size_t bytes) = 0;
    // Completes and closes the file, so that it is valid with what was written; called once.
    virtual HRESULT Finish() = 0;
};

}  // namespace filters
