// Identifiers of media types: major types, subtypes and format types.
#pragma once

#include "platform/com/Guid.h"

inline constexpr GUID MEDIATYPE_Audio = com::MakeGuid("73647561-0000-0010-8000-00AA00389B71");
inline constexpr GUID MEDIATYPE_Video = com::MakeGuid("73646976-0000-0010-8000-00AA00389B71");
inline constexpr GUID MEDIATYPE_Stream = com::MakeGuid("E436EB83-524F-11CE-9F53-0020AF0BA770");

// Audio subtypes in the wave-format-tag form {tttttttt-0000-0010-8000-00AA00389B71}.
inline constexpr GUID MEDIASUBTYPE_PCM = com::MakeGuid("00000001-0000-0010-8000-00AA00389B71");
inline constexpr GUID MEDIASUBTYPE_IEEE_FLOAT = com::MakeGuid("00000003-0000-0010-8000-00AA00389B71");
inline constexpr GUID MEDIASUBTYPE_MP3 = com::MakeGuid("00000055-0000-0010-8000-00AA00389B71");
inline constexpr GUID MEDIASUBTYPE_RAW_AAC1 = com::MakeGuid("000000FF-0000-0010-8000-00AA00389B71");
inline constexpr GUID MEDIASUBTYPE_WMAUDIO2 = com::MakeGuid("00000161-0000-0010-8000-00AA00389B71");
inline constexpr GUID MEDIASUBTYPE_WMAUDIO3 = com::MakeGuid("00000162-0000-0010-8000-00AA00389B71");
inline constexpr GUID MEDIASUBTYPE_WMAUDIO_LOSSLESS = com::MakeGuid("00000163-0000-0010-8000-00AA00389B71");
inline constexpr GUID MEDIASUBTYPE_MPEG_ADTS_AAC = com::MakeGuid("00001600-0000-0010-8000-00AA00389B71");

// Byte-stream subtypes that a file reader gives by the file's content.
inline constexpr GUID MEDIASUBTYPE_WAVE = com::MakeGuid("E436EB8B-524F-11CE-9F53-0020AF0BA770");
inline constexpr GUID MEDIASUBTYPE_MPEG1Audio = com::MakeGuid("E436EB87-524F-11CE-9F53-0020AF0BA770");
inline constexpr GUID MEDIASUBTYPE_Asf = com::MakeGuid("3DB80F90-9412-11D1-ADED-0000F8754B99");

inline constexpr GUID FORMAT_WaveFormatEx = com::MakeGuid("05589F81-C356-11CE-BF01-00AA0055595A");
inline constexpr GUID FORMAT_None = com::MakeGuid("0F6417D6-C318-11D0-A43F-00A0C9223196");

namespace dshow {

// The audio subtype of a wave-format tag.
constexpr GUID AudioSubtypeFromTag(WORD tag) {
    GUID g = MEDIASUBTYPE_PCM;
    g.Data1 = tag;
    return g;
}

}  // namespace dshow
