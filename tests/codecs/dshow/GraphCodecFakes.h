// Stand-ins for the Ogg filter and the encoder, put under their class identifiers for a test, so that the
// graph codecs' own rules (probe arithmetic, progress, early ends, bit rates, failures) can be checked
// with any duration or failure in a moment.
#pragma once

#include <memory>
#include <string>

#include "platform/com/ClassRegistry.h"
#include "platform/filters/EncoderInterfaces.h"
#include "platform/filters/OggInfo.h"

namespace codectest {

// What the fake Ogg filter reports and gives: a tone of `seconds` at `rate` and `channels`, failing with
// E_FAIL (an abort event) after `failAfterSeconds` when that is not negative.
struct FakeOggSource {
    OggInfo info{};
    int rate = 8000;
    int channels = 1;
    double seconds = 1.0;
    double failAfterSeconds = -1.0;
};

// What the fake encoder was given and what it was asked to do in the last run.
struct FakeEncoderLog {
    std::u16string fileName;
    EncoderSettings settings{};
    bool bitrateSet = false;
    EncoderBitrate bitrate{};
    int endOfInputCalls = 0;
    unsigned long long bytes = 0;
    int channels = 0;
    int rate = 0;
};

// The fake Ogg filter under CLSID_TamOggFilter for the lifetime of the object.
class FakeOggScope {
public:
    explicit FakeOggScope(const FakeOggSource& source);
    ~FakeOggScope();

private:
    std::unique_ptr<com::ScopedClassRegistration> m_registration;
};

// The fake encoder under CLSID_TamrelEncoder for the lifetime of the object. It takes any PCM, writes no
// file, reports every 100 ms of audio taken (0x8001) and completes (0x8002, EC_COMPLETE) at the end of its
// input or on EndOfInput, as the real encoder does.
class FakeEncoderScope {
public:
    FakeEncoderScope();
    ~FakeEncoderScope();
    FakeEncoderLog Log() const;

private:
    std::unique_ptr<com::ScopedClassRegistration> m_registration;
};

}  // namespace codectest
