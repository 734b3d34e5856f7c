// Class identifiers of the filter graph manager and of every filter of the platform, with the names the
// filters are added to graphs under.
#pragma once

#include "platform/com/Guid.h"

// Windows components.
inline constexpr CLSID CLSID_FilterGraph = com::MakeGuid("E436EBB3-524F-11CE-9F53-0020AF0BA770");
// Chosen by the graph for RIFF/WAVE files. It gives plain bytes, so the connection relies on a
// converter such as CLSID_WAVEParser after it.
inline constexpr CLSID CLSID_AsyncReader = com::MakeGuid("E436EBB5-524F-11CE-9F53-0020AF0BA770");
inline constexpr CLSID CLSID_WAVEParser = com::MakeGuid("D51BD5A1-7548-11CF-A520-0080C77EF58A");
inline constexpr CLSID CLSID_ACMWrapper = com::MakeGuid("6A08CF80-0E18-11CF-A24D-0020AFD79767");
inline constexpr CLSID CLSID_DSoundRender = com::MakeGuid("79376820-07D0-11CF-A24D-0020AFD79767");
inline constexpr CLSID CLSID_WMAsfReader = com::MakeGuid("187463A0-5BB7-11D3-ACBE-0080C75E246E");
inline constexpr CLSID CLSID_DMOWrapperFilter = com::MakeGuid("94297043-BD82-4DFD-B0DE-8177739C6D20");
// Not created by the graph itself but named to the DMO wrapper's Init, together with the category
// below, before the wrapper is connected.
inline constexpr CLSID CLSID_WMADecoderDMO = com::MakeGuid("2EEB4ADF-4578-4D10-BCA7-BB955F56320A");
inline constexpr GUID DMOCATEGORY_AUDIO_DECODER = com::MakeGuid("57F2DB8B-E6BB-4513-9D43-DCD2A6593125");

// In-house filters.
inline constexpr CLSID CLSID_MediaSourceFilter = com::MakeGuid("4B698225-0A8F-4E94-ADE5-844291056AAE");
inline constexpr CLSID CLSID_TamOggFilter = com::MakeGuid("0BF089EC-E512-4AA0-8244-07A0A0CB6674");
inline constexpr CLSID CLSID_TamrelMp3Decoder = com::MakeGuid("885405B9-8A84-4734-B7E2-00F430DC1E91");
inline constexpr CLSID CLSID_TamrelEncoder = com::MakeGuid("94E4F19C-03FB-4869-BA51-EE5B844BF70D");

// Three source classes are added under this name, so it does not tell which class a filter is.
// FindFilterByName matches these strings exactly. AddFilter keeps names unique in a graph, so a
// second "ACM Wrapper" is listed as "ACM Wrapper 0001" and a search for the plain name finds the
// first.
#define FILTER_NAME_FILE_SOURCE u"File Source (Async.)"
#define FILTER_NAME_WAV_PARSER u"WAV Parser"
#define FILTER_NAME_ACM_WRAPPER u"ACM Wrapper"
#define FILTER_NAME_SOUND_RENDERER u"DirectSound Audio Renderer"
#define FILTER_NAME_WMA_DECODER u"WMAudio Decoder DMO"
#define FILTER_NAME_OGG u"Tam OGG Filter"
#define FILTER_NAME_MP3_DECODER u"Tamrel MP3 Decoder Filter"
#define FILTER_NAME_ENCODER u"Tamrel Encoder"
