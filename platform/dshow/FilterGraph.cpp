/*
 * Builds and drives a playback graph: it picks a source filter from a file's first bytes, connects
 * pins directly or through converters, and ends each rendered stream at a sound renderer.
 * RenderFile calls AddSourceFilter, then Render for each source output; Render calls Connect,
 * which falls back to the ConnectVia search. Failed attempts take out the filters they added. The
 * lock is recursive because these methods call one another while holding it. Notify and the event
 * calls work without that lock, so streaming threads can report while Run, Pause or Stop is in
 * progress.
 */
#include "platform/dshow/FilterGraph.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>

#include "platform/com/ClassRegistry.h"
#include "platform/dshow/DmoInterfaces.h"
#include "platform/dshow/Enumerators.h"
#include "platform/dshow/FilterClsids.h"
#include "platform/dshow/GraphUtil.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/StreamInterfaces.h"
#include "platform/win32/Files.h"
#include "platform/win32/Trace.h"

namespace dshow {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// A class to create and the name its filter gets in the graph. Initialisers that give only two
// values leave prepare null.
struct ClassAndName {
    CLSID clsid;
    const char16_t* name;
    // Set up the filter before it connects (null: nothing to do).
    HRESULT (*prepare)(IBaseFilter* filter) = nullptr;
};

// The DMO wrapper converts only once it hosts the WMA decoder.
HRESULT HostWmaDecoder(IBaseFilter* filter) {
    // Needed before the filter joins the graph or connects: without Init the wrapper has no
    // decoder behind its pins.
    com::ComPtr<IDMOWrapperFilter> wrapper;
    HRESULT hr = filter->QueryInterface(IID_PPV_ARGS(wrapper.ReleaseAndGetAddressOf()));
    SONVEY_RETURN_IF_FAILED(hr, "the WMA decoder's filter is no DMO wrapper");
    return wrapper->Init(CLSID_WMADecoderDMO, DMOCATEGORY_AUDIO_DECODER);
}

// Format converters that Connect may put between two pins, tried in this order.
const std::vector<ClassAndName>& IntermediateFilters() {
    // Built on the first call and kept for the life of the process, so references to its entries
    // stay valid during the recursive search in ConnectVia.
    static const std::vector<ClassAndName> list = {
        {CLSID_WAVEParser, FILTER_NAME_WAV_PARSER},
        {CLSID_ACMWrapper, FILTER_NAME_ACM_WRAPPER},
        {CLSID_DMOWrapperFilter, FILTER_NAME_WMA_DECODER, HostWmaDecoder},
    };
    return list;
}

// How deep Connect goes looking for a chain of converters.
constexpr int kMaxConverterChain = 3;

// True when the bytes start an MPEG audio frame header (layers I to III, a usable bit rate and rate); the
// layer bits 00 of ADTS AAC do not count.
bool IsMpegAudioHeader(const BYTE* p) {
    // Reads three bytes, so the caller checks the length first. The first test wants the 11 sync
    // bits; the last turns away the reserved version, layer and sample rate and the forbidden bit
    // rate. FF FB 90 gives version 3, layer 1, bit rate 9, rate 0 and passes; FF F1, an ADTS
    // start, gives layer 0 and fails.
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const int version = (p[1] >> 3) & 3, layer = (p[1] >> 1) & 3;
    const int bitRate = p[2] >> 4, rate = (p[2] >> 2) & 3;
    return version != 1 && layer != 0 && bitRate != 15 && rate != 3;
}

// True when the first Ogg page starts a Vorbis stream (its first packet is the Vorbis identification
// header); Ogg files of other codecs (Opus, FLAC) are not for the Ogg filter.
bool IsOggVorbis(const BYTE* head, DWORD got) {
    // The fixed page header is 27 bytes and its last byte counts the segment table entries that
    // follow, so 28 bytes make head[26] readable.
    if (got < 28 || std::memcmp(head, "OggS", 4) != 0) return false;
    // With one segment the packet starts at 28: the type byte 1 is there and "vorbis" fills 29 to
    // 34, so at least 35 bytes must have been read. With 255 segments the end is 289, still within
    // the caller's 512-byte buffer.
    const DWORD body = 27 + head[26];
    return body + 7 <= got && head[body] == 1 && std::memcmp(head + body + 1, "vorbis", 6) == 0;
}

// The source filter for a file, by the file's first bytes.
HRESULT ChooseSource(LPCWSTR file, ClassAndName* source) {
    HANDLE h = CreateFileW(CString(file), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    // Every failure to open, a sharing conflict included, is reported as file not found.
    if (h == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    BYTE head[512] = {};
    DWORD got = 0;
    // A file shorter than the buffer is no error: got holds what came, and each signature test
    // checks it before it looks. An empty file matches none of them and ends at the last choice.
    BOOL ok = ReadFile(h, head, sizeof head, &got, nullptr);
    // MPEG audio may follow an ID3v2 tag: its first frame header is looked at past the tag.
    BYTE frame[4] = {};
    DWORD frameGot = 0;
    // The four size bytes of a tag carry seven bits each, so a set high bit means this is no valid
    // ID3v2 header.
    const bool id3 =
        ok && got >= 10 && std::memcmp(head, "ID3", 3) == 0 && !((head[6] | head[7] | head[8] | head[9]) & 0x80);
    if (id3) {
        // The size leaves out the 10-byte header and the optional 10-byte footer, which flag 0x10
        // announces. Size bytes 00 00 02 01 make 2 * 128 + 1 = 257, so the audio is looked for at
        // 267, or at 277 with a footer. The largest 28-bit size still fits a LONG.
        const LONG tag =
            10 + ((head[6] << 21) | (head[7] << 14) | (head[8] << 7) | head[9]) + ((head[5] & 0x10) ? 10 : 0);
        // When the tag reaches the end of the file the read succeeds with fewer than four bytes.
        // frameGot then rules out the MP3 choice below, and the file goes to the general media
        // source.
        ok = SetFilePointer(h, tag, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
             ReadFile(h, frame, sizeof frame, &frameGot, nullptr);
    }
    CloseHandle(h);
    if (!ok) return HRESULT_FROM_WIN32(ERROR_READ_FAULT);

    static constexpr BYTE kAsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                            0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    // Exact container signatures come before the MPEG test, which rests on a few header bits only.
    // What nothing recognises, such as a tagged file with no MPEG frame after its tag, is left to
    // the media source filter.
    if (got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0)
        *source = {CLSID_AsyncReader, FILTER_NAME_FILE_SOURCE};
    else if (got >= 16 && std::memcmp(head, kAsfHeader, 16) == 0)
        *source = {CLSID_WMAsfReader, FILTER_NAME_FILE_SOURCE};
    else if (IsOggVorbis(head, got))
        *source = {CLSID_TamOggFilter, FILTER_NAME_OGG};
    else if ((id3 && frameGot == 4 && IsMpegAudioHeader(frame)) || (!id3 && got >= 4 && IsMpegAudioHeader(head)))
        *source = {CLSID_TamrelMp3Decoder, FILTER_NAME_MP3_DECODER};
    else
        *source = {CLSID_MediaSourceFilter, FILTER_NAME_FILE_SOURCE};
    return S_OK;
}

// True when every type the pin offers is video.
bool OffersOnlyVideo(IPin* pin) {
    // A pin whose types can't be listed, or that lists none, counts as not video. RenderFile then
    // treats its failure as a lost audio stream rather than ignoring it.
    com::ComPtr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(types.ReleaseAndGetAddressOf())) || !types) return false;
    bool any = false, onlyVideo = true;
    // The limit of 64 ends the loop even if an enumerator never runs out; the first type that is
    // not video ends it sooner.
    for (int i = 0; i < 64 && onlyVideo; ++i) {
        AM_MEDIA_TYPE* mt = nullptr;
        ULONG fetched = 0;
        if (types->Next(1, &mt, &fetched) != S_OK || !mt) break;
        any = true;
        onlyVideo = mt->majortype == MEDIATYPE_Video;
        DeleteMediaType(mt);
    }
    return any && onlyVideo;
}

// One output pin, connected or not, means the filter is no renderer. An input must be connected as
// well: a renderer that gets no data would be counted in Pause but could not be expected to send
// the EC_COMPLETE that Notify waits for.
bool IsRenderer(IBaseFilter* filter) {
    bool connectedInput = false;
    for (auto& pin : PinsOf(filter)) {
        PIN_DIRECTION dir;
        if (!DirectionOf(pin.Get(), &dir)) continue;
        if (dir == PINDIR_OUTPUT) return false;
        if (PeerOf(pin.Get())) connectedInput = true;
    }
    return connectedInput;
}

}  // namespace

CFilterGraph::CFilterGraph() = default;

// Streaming stops before any pin is disconnected, and all connections are broken before the first
// filter leaves. JoinFilterGraph(nullptr, nullptr) matters because filters keep a graph pointer
// without a reference; one that outlives the graph through another reference would otherwise hold
// a dead pointer.
CFilterGraph::~CFilterGraph() {
    Guard guard(m_lock);
    StopLocked();
    for (auto& e : m_filters) DisconnectAll(e.filter.Get());
    for (auto& e : m_filters) e.filter->JoinFilterGraph(nullptr, nullptr);
    m_filters.clear();
}

// IUnknown is reached through several bases, so it is always answered through IGraphBuilder: COM
// clients compare IUnknown pointers to tell whether two interfaces belong to one object.
HRESULT CFilterGraph::NonDelegatingQueryInterface(REFIID riid, void** out) {
    if (riid == IID_IUnknown || riid == IID_IGraphBuilder || riid == IID_IFilterGraph)
        return GetInterface(static_cast<IGraphBuilder*>(this), out);
    if (riid == IID_IMediaControl) return GetInterface(static_cast<IMediaControl*>(this), out);
    if (riid == IID_IMediaEvent) return GetInterface(static_cast<IMediaEvent*>(this), out);
    if (riid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(riid, out);
}

// Compares plain interface pointers, so a filter is found only by the same IBaseFilter pointer it
// was added with.
bool CFilterGraph::Contains(IBaseFilter* filter) const {
    return std::any_of(m_filters.begin(), m_filters.end(),
                       [filter](const Entry& e) { return e.filter.Get() == filter; });
}

bool CFilterGraph::PinInGraph(IPin* pin) const {
    auto owner = FilterOf(pin);
    return owner && Contains(owner.Get());
}

std::u16string CFilterGraph::UniqueName(LPCWSTR name, bool* renamed) const {
    std::u16string base = name ? name : u"";
    // Leaves room for a space, four digits and the terminator: 122 + 5 + 1 = 128, which is
    // MAX_FILTER_NAME.
    if (base.size() > MAX_FILTER_NAME - 6) base.resize(MAX_FILTER_NAME - 6);
    auto taken = [this](const std::u16string& n) {
        return std::any_of(m_filters.begin(), m_filters.end(), [&n](const Entry& e) { return e.name == n; });
    };
    *renamed = false;
    if (!base.empty() && !taken(base)) return base;
    // A second "Ogg" becomes "Ogg 0001", a third "Ogg 0002". Without a name the first filter is
    // "Filter 0001"; that does not count as renamed, since no name was asked for.
    for (int i = 1; i < 10000; ++i) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04d", i);
        std::u16string candidate = base.empty() ? u"Filter" : base;
        candidate += u' ';
        for (const char* d = digits; *d; ++d) candidate += static_cast<char16_t>(*d);
        if (!taken(candidate)) {
            *renamed = !base.empty();
            return candidate;
        }
    }
    return base;
}

HRESULT CFilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
    if (!filter) return E_POINTER;
    Guard guard(m_lock);
    if (Contains(filter)) return VFW_E_DUPLICATE_NAME;
    bool renamed = false;
    std::u16string unique = UniqueName(name, &renamed);
    // The filter joins before it is stored, so a refusal leaves the list as it was.
    const HRESULT hr = filter->JoinFilterGraph(this, unique.c_str());
    SONVEY_RETURN_IF_FAILED(hr, "the filter refused to join the graph");
    m_filters.push_back(Entry{com::ComPtr<IBaseFilter>(filter), std::move(unique)});
    // VFW_S_DUPLICATE_NAME is a success code: the filter is in the graph under a changed name.
    // Callers must test with FAILED or SUCCEEDED, not against S_OK.
    return renamed ? VFW_S_DUPLICATE_NAME : S_OK;
}

void CFilterGraph::DisconnectAll(IBaseFilter* filter) {
    for (auto& pin : PinsOf(filter)) {
        // IPin::Disconnect breaks one side only, so both ends are told; otherwise the peer would
        // still count as connected.
        if (auto peer = PeerOf(pin.Get())) {
            peer->Disconnect();
            pin->Disconnect();
        }
    }
}

HRESULT CFilterGraph::RemoveFilterLocked(IBaseFilter* filter) {
    auto it =
        std::find_if(m_filters.begin(), m_filters.end(), [filter](const Entry& e) { return e.filter.Get() == filter; });
    if (it == m_filters.end()) return VFW_E_NOT_FOUND;
    // Keeps the filter alive through the calls below and past the erase, which drops the graph's
    // own reference. The caller must hold m_lock.
    com::ComPtr<IBaseFilter> held = it->filter;
    held->Stop();
    DisconnectAll(held.Get());
    held->JoinFilterGraph(nullptr, nullptr);
    m_filters.erase(it);
    return S_OK;
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* filter) {
    if (!filter) return E_POINTER;
    Guard guard(m_lock);
    return RemoveFilterLocked(filter);
}

HRESULT CFilterGraph::EnumFilters(IEnumFilters** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The enumerator gets a copy with its own references, so filters added or removed later
    // neither disturb it nor show up in it.
    std::vector<com::ComPtr<IBaseFilter>> filters;
    {
        Guard guard(m_lock);
        for (auto& e : m_filters) filters.push_back(e.filter);
    }
    auto e = com::MakeObject<CEnumFilters>(std::move(filters));
    if (!e) return E_OUTOFMEMORY;
    *out = e.Detach();
    return S_OK;
}

HRESULT CFilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter** out) {
    if (!name || !out) return E_POINTER;
    *out = nullptr;
    Guard guard(m_lock);
    for (auto& e : m_filters) {
        if (e.name == name) return e.filter.CopyTo(out);
    }
    return VFW_E_NOT_FOUND;
}

HRESULT CFilterGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* pmt) {
    if (!out || !in) return E_POINTER;
    Guard guard(m_lock);
    // Both pins must belong to filters held here, because the graph can stop and disconnect only
    // those.
    if (!PinInGraph(out) || !PinInGraph(in)) return VFW_E_NOT_IN_GRAPH;
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    PIN_DIRECTION dOut, dIn;
    if (!DirectionOf(out, &dOut) || !DirectionOf(in, &dIn)) return E_FAIL;
    if (dOut != PINDIR_OUTPUT || dIn != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    return out->Connect(in, pmt);
}

HRESULT CFilterGraph::Disconnect(IPin* pin) {
    if (!pin) return E_POINTER;
    Guard guard(m_lock);
    // Frees this end only; a caller that wants the whole connection broken must disconnect the
    // peer too.
    return pin->Disconnect();
}

HRESULT CFilterGraph::Connect(IPin* out, IPin* in) {
    if (!out || !in) return E_POINTER;
    Guard guard(m_lock);
    const HRESULT hr = ConnectDirect(out, in, nullptr);
    if (SUCCEEDED(hr)) return hr;
    // Faults of the request itself are not mended by a converter.
    if (hr == E_POINTER || hr == VFW_E_NOT_IN_GRAPH || hr == VFW_E_NOT_STOPPED || hr == VFW_E_INVALID_DIRECTION ||
        hr == VFW_E_ALREADY_CONNECTED)
        return hr;
    // Holds the converter classes on the path being tried, starting empty at depth 1.
    std::vector<CLSID> chain;
    return ConnectVia(out, in, 1, chain);
}

// Depth-first search for converters from out to in. Each candidate is added and connected to out,
// then its outputs are tried on in directly and, if that fails, through a further converter at
// depth + 1. At depth 3 only the direct try remains. On success the converters stay in the graph;
// on failure this call has removed each one it added. The caller holds m_lock.
HRESULT CFilterGraph::ConnectVia(IPin* out, IPin* in, int depth, std::vector<CLSID>& chain) {
    for (const ClassAndName& candidate : IntermediateFilters()) {
        // A class appears once at most in a chain, which keeps the search from feeding a converter
        // into another of its own kind.
        if (std::find(chain.begin(), chain.end(), candidate.clsid) != chain.end()) continue;
        com::ComPtr<IBaseFilter> filter;
        if (FAILED(CoCreateInstance(candidate.clsid, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_PPV_ARGS(filter.ReleaseAndGetAddressOf()))))
            continue;
        // Done before the filter joins, so a failed preparation needs no clean-up beyond releasing
        // it.
        if (candidate.prepare && FAILED(candidate.prepare(filter.Get()))) continue;
        if (FAILED(AddFilter(filter.Get(), candidate.name))) continue;
        chain.push_back(candidate.clsid);
        bool joined = false;
        for (auto& convIn : PinsOf(filter.Get(), PINDIR_INPUT)) {
            if (FAILED(out->Connect(convIn.Get(), nullptr))) continue;
            // Listed only after the input is connected, so output pins that depend on the input's
            // type can be seen.
            for (auto& convOut : PinsOf(filter.Get(), PINDIR_OUTPUT)) {
                if (SUCCEEDED(ConnectDirect(convOut.Get(), in, nullptr))) {
                    joined = true;
                    break;
                }
                // A failed inner search takes its own converters out again, which leaves convOut
                // free and the next output pin a clean start.
                if (depth < kMaxConverterChain && SUCCEEDED(ConnectVia(convOut.Get(), in, depth + 1, chain))) {
                    joined = true;
                    break;
                }
            }
            if (joined) break;
            // Both ends are freed before the next input pin is tried; out can hold one connection
            // at a time.
            out->Disconnect();
            convIn->Disconnect();
        }
        // Popped on success and failure alike, so sibling candidates one level up see the chain
        // they started with.
        chain.pop_back();
        if (joined) return S_OK;
        RemoveFilterLocked(filter.Get());
    }
    return VFW_E_CANNOT_CONNECT;
}

// Makes a new sound renderer for each call, so a file with two audio outputs gets two, the second
// with a numbered name.
HRESULT CFilterGraph::Render(IPin* out) {
    if (!out) return E_POINTER;
    Guard guard(m_lock);
    if (!PinInGraph(out)) return VFW_E_NOT_IN_GRAPH;
    PIN_DIRECTION dir;
    if (!DirectionOf(out, &dir) || dir != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
    if (PeerOf(out)) return VFW_E_ALREADY_CONNECTED;
    com::ComPtr<IBaseFilter> renderer;
    HRESULT hr = CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(renderer.ReleaseAndGetAddressOf()));
    SONVEY_RETURN_IF_FAILED(hr, "making the sound renderer");
    hr = AddFilter(renderer.Get(), FILTER_NAME_SOUND_RENDERER);
    SONVEY_RETURN_IF_FAILED(hr, "adding the sound renderer");
    auto inputs = PinsOf(renderer.Get(), PINDIR_INPUT);
    // Uses the renderer's first input. Connect may add converters, and has removed them again if
    // it fails, so only the renderer is left to take out below.
    hr = inputs.empty() ? VFW_E_CANNOT_RENDER : Connect(out, inputs.front().Get());
    if (FAILED(hr)) {
        RemoveFilterLocked(renderer.Get());
        return VFW_E_CANNOT_RENDER;
    }
    return S_OK;
}

HRESULT CFilterGraph::AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** out) {
    if (!file || !out) return E_POINTER;
    *out = nullptr;
    Guard guard(m_lock);
    ClassAndName source{};
    HRESULT hr = ChooseSource(file, &source);
    SONVEY_RETURN_IF_FAILED(hr, "no source filter reads the file");
    com::ComPtr<IBaseFilter> filter;
    hr = CoCreateInstance(source.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(filter.ReleaseAndGetAddressOf()));
    if (hr == REGDB_E_CLASSNOTREG) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    SONVEY_RETURN_IF_FAILED(hr, "making the source filter");
    com::ComPtr<IFileSourceFilter> loader;
    // Asked before the filter joins, so a class that can't load files never enters the graph.
    hr = filter.As(&loader);
    if (FAILED(hr)) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    hr = AddFilter(filter.Get(), name ? name : source.name);
    SONVEY_RETURN_IF_FAILED(hr, "adding the source filter");
    // Loading comes after joining, so a failed load must also take the filter out of the graph.
    hr = loader->Load(file, nullptr);
    if (FAILED(hr)) {
        RemoveFilterLocked(filter.Get());
        return hr;
    }
    *out = filter.Detach();
    return S_OK;
}

HRESULT CFilterGraph::RenderFile(LPCWSTR file, LPCWSTR) {
    if (!file) return E_POINTER;
    Guard guard(m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    // Plain pointers are enough: they are only compared, and the graph keeps these filters alive
    // while the lock is held.
    std::vector<IBaseFilter*> before;
    for (auto& e : m_filters) before.push_back(e.filter.Get());

    com::ComPtr<IBaseFilter> source;
    HRESULT hr = AddSourceFilter(file, nullptr, source.ReleaseAndGetAddressOf());
    SONVEY_RETURN_IF_FAILED(hr, "adding the file's source filter");
    int rendered = 0, failed = 0, failedAudio = 0;
    // Stands when the source has no output pins at all, since no Render call then replaces it.
    HRESULT lastFailure = VFW_E_CANNOT_RENDER;
    for (auto& pin : PinsOf(source.Get(), PINDIR_OUTPUT)) {
        hr = Render(pin.Get());
        if (SUCCEEDED(hr)) {
            ++rendered;
            continue;
        }
        ++failed;
        lastFailure = hr;
        // Only a failed stream that may carry sound can make the whole call fail, and then only if
        // nothing else rendered.
        if (!OffersOnlyVideo(pin.Get())) ++failedAudio;
    }
    // A file whose only streams are pictures plays here with nothing connected: there is no video
    // renderer, and such a graph has no sound renderer for anyone to find.
    if (rendered == 0 && (failed == 0 || failedAudio > 0)) {
        // Leave the graph as it was.
        std::vector<com::ComPtr<IBaseFilter>> added;
        for (auto& e : m_filters)
            if (std::find(before.begin(), before.end(), e.filter.Get()) == before.end()) added.push_back(e.filter);
        // Removal changes m_filters, so the added filters are gathered first and removed in a
        // separate loop.
        for (auto& f : added) RemoveFilterLocked(f.Get());
        return lastFailure;
    }
    // One audio pin rendered and one video pin failed gives VFW_S_PARTIAL_RENDER. So does a file
    // with video alone (rendered 0, failed 1, failedAudio 0), whose source stays in the graph.
    return failed ? VFW_S_PARTIAL_RENDER : S_OK;
}

// Maps each filter to the filters its outputs feed, then walks that map depth first, appending a
// filter after everything it feeds. For source, converter, renderer the result is renderer,
// converter, source, whatever order they were added in. The result holds references, so the
// filters last through the calls made on them.
std::vector<com::ComPtr<IBaseFilter>> CFilterGraph::DownstreamFirst() const {
    std::map<IBaseFilter*, std::vector<IBaseFilter*>> downstream;
    for (auto& e : m_filters) {
        auto& next = downstream[e.filter.Get()];
        for (auto& pin : PinsOf(e.filter.Get(), PINDIR_OUTPUT)) {
            auto peer = PeerOf(pin.Get());
            auto owner = FilterOf(peer.Get());
            if (owner && Contains(owner.Get())) next.push_back(owner.Get());
        }
    }
    std::vector<com::ComPtr<IBaseFilter>> order;
    std::map<IBaseFilter*, int> mark;  // 1 visiting, 2 done
    std::function<void(IBaseFilter*)> visit = [&](IBaseFilter* f) {
        // A filter reached over two paths is listed once; one still being visited is skipped too,
        // so a loop in the connections can't recurse forever.
        if (mark[f] != 0) return;
        mark[f] = 1;
        for (IBaseFilter* d : downstream[f]) visit(d);
        mark[f] = 2;
        order.emplace_back(f);
    };
    for (auto& e : m_filters) visit(e.filter.Get());
    return order;
}

int CFilterGraph::CountRenderers() const {
    int n = 0;
    for (auto& e : m_filters)
        if (IsRenderer(e.filter.Get())) ++n;
    return n;
}

HRESULT CFilterGraph::Pause() {
    Guard guard(m_lock);
    if (m_state == State_Paused) return S_OK;
    if (m_state == State_Stopped) {
        // Counted only when leaving the stopped state, before any filter can stream and report its
        // end. A pause during playback keeps the count: with two renderers and one finished it
        // stays at 1, because the finished one is not expected to report again.
        const int renderers = CountRenderers();
        m_nRenderersLeft.store(renderers);
    }
    // Receivers are made ready before the filters that feed them start to deliver.
    for (auto& f : DownstreamFirst()) {
        const HRESULT hr = f->Pause();
        if (FAILED(hr)) {
            // Filters already paused are stopped again, so a failure leaves the graph stopped
            // rather than half started.
            StopLocked();
            return hr;
        }
    }
    m_state = State_Paused;
    return S_OK;
}

HRESULT CFilterGraph::Run() {
    Guard guard(m_lock);
    if (m_state == State_Running) return S_OK;
    if (m_state == State_Stopped) {
        // Pause sets the renderer count and moves each filter through the paused state; the
        // recursive lock lets it be called from here.
        const HRESULT hr = Pause();
        SONVEY_RETURN_IF_FAILED(hr, "pausing before the run");
    }
    for (auto& f : DownstreamFirst()) {
        const HRESULT hr = f->Run(0);
        if (FAILED(hr)) {
            StopLocked();
            return hr;
        }
    }
    m_state = State_Running;
    return S_OK;
}

HRESULT CFilterGraph::StopLocked() {
    HRESULT result = S_OK;
    for (auto& f : DownstreamFirst()) {
        // A failure does not end the loop: each filter is told to stop, the first error is
        // returned, and the state becomes stopped either way.
        const HRESULT hr = f->Stop();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    m_state = State_Stopped;
    return result;
}

HRESULT CFilterGraph::Stop() {
    Guard guard(m_lock);
    return StopLocked();
}

// The timeout is ignored: the state is the one the last completed call set.
HRESULT CFilterGraph::GetState(LONG, OAFilterState* state) {
    if (!state) return E_POINTER;
    Guard guard(m_lock);
    *state = m_state;
    return S_OK;
}

HRESULT CFilterGraph::GetEventHandle(OAEVENT* handle) {
    if (!handle) return E_POINTER;
    *handle = reinterpret_cast<OAEVENT>(m_events.Handle());
    return S_OK;
}

// Takes no m_lock, so a thread waiting here does not block Stop or other control calls. A negative
// timeout waits without limit; when time runs out the outputs are zeroed and E_ABORT is returned.
HRESULT CFilterGraph::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) {
    if (!code || !param1 || !param2) return E_POINTER;
    CEventQueue::Event e{};
    const DWORD timeout = msTimeout < 0 ? INFINITE : static_cast<DWORD>(msTimeout);
    if (!m_events.Get(&e, timeout)) {
        *code = 0;
        *param1 = *param2 = 0;
        return E_ABORT;
    }
    *code = e.code;
    *param1 = e.param1;
    *param2 = e.param2;
    return S_OK;
}

// Takes events off the queue until one of the three ending codes comes. Other events met on the
// way are used up, so the application won't see them through GetEvent afterwards.
HRESULT CFilterGraph::WaitForCompletion(LONG msTimeout, LONG* code) {
    if (!code) return E_POINTER;
    *code = 0;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(msTimeout < 0 ? 0 : msTimeout);
    for (;;) {
        LONG timeout = -1;
        // The time left is worked out anew for each event, so unrelated events don't lengthen the
        // wait: with 1000 ms and an event after 300, the next wait is 700. At 0 the queue is only
        // polled, so events already there are still taken.
        if (msTimeout >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            timeout = left > 0 ? static_cast<LONG>(left) : 0;
        }
        LONG c = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (GetEvent(&c, &p1, &p2, timeout) != S_OK) return E_ABORT;
        FreeEventParams(c, p1, p2);
        if (c == EC_COMPLETE || c == EC_USERABORT || c == EC_ERRORABORT) {
            *code = c;
            return S_OK;
        }
    }
}

HRESULT CFilterGraph::CancelDefaultHandling(LONG code) {
    if (code != EC_COMPLETE) return E_INVALIDARG;
    // With gathering off, Notify queues each renderer's EC_COMPLETE as it comes, with its own
    // parameters, and leaves the renderer count alone.
    m_bGatherComplete.store(false);
    return S_OK;
}

HRESULT CFilterGraph::RestoreDefaultHandling(LONG code) {
    if (code != EC_COMPLETE) return E_INVALIDARG;
    m_bGatherComplete.store(true);
    return S_OK;
}

HRESULT CFilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) {
    // No event of this platform carries anything to free.
    return S_OK;
}

// Takes no m_lock on purpose: Stop holds it until the streaming threads have ended, and a thread
// blocked here on the same lock could never end.
HRESULT CFilterGraph::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
    if (code == EC_COMPLETE && m_bGatherComplete.load()) {
        // One EC_COMPLETE for the application once every renderer has sent its own.
        int left = m_nRenderersLeft.load();
        // Takes one off the count without going below zero, even when renderers finish at the same
        // moment; a failed exchange reloads left. Afterwards left is the count before this call's
        // own decrement. With two renderers the first sees 2 and is swallowed; the second sees 1
        // and passes with param1 set to S_OK. At 0 the event passes unchanged.
        while (left > 0 && !m_nRenderersLeft.compare_exchange_weak(left, left - 1)) {}
        if (left > 1) return S_OK;
        if (left == 1) param1 = S_OK;
    }
    m_events.Put(code, param1, param2);
    return S_OK;
}

}  // namespace dshow
