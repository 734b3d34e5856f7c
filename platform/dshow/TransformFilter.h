// The base of filters with one input and one output that work in the thread delivering to them.
//
// The output's types come from the input's (so the output connects only after the input). Samples and end
// of stream are handled under the receive lock; Stop first makes the input refuse samples and decommits the
// output's allocator (which ends a wait for an output buffer), then runs StopStreaming under the receive
// lock once the sample in hand is done.
//
// How to subclass: state the type rules (CheckInputType, CheckTransform, GetOutputType, DecideBufferSize),
// then do the work in Transform: take an output buffer from Output(), fill it, deliver it; a sample may give
// no output or several. Flush what is held back in EndOfStream before calling the base, which passes the end
// on. Per-run state belongs in StartStreaming and StopStreaming. Transform, EndOfStream and StopStreaming run
// under the receive lock, in the thread that delivers to the filter.
#pragma once

#include <memory>
#include <mutex>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/InputPin.h"
#include "platform/dshow/OutputPin.h"

namespace dshow {

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
public:
    CTransformInputPin(CTransformFilter* filter, std::u16string name);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

protected:
    HRESULT CompleteConnect(IPin* pin) override;
    void BreakConnect() override;

    CTransformFilter* m_pTransform;
};

class CTransformOutputPin : public CBaseOutputPin {
public:
    CTransformOutputPin(CTransformFilter* filter, std::u16string name);

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

protected:
    HRESULT CompleteConnect(IPin* pin) override;

    CTransformFilter* m_pTransform;
};

class CTransformFilter : public CBaseFilter {
public:
    explicit CTransformFilter(REFCLSID clsid);
    ~CTransformFilter() override;

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int index) override;

    CTransformInputPin* Input() { return m_pInput.get(); }
    CTransformOutputPin* Output() { return m_pOutput.get(); }

    // The type rules of the filter.
    virtual HRESULT CheckInputType(const AM_MEDIA_TYPE* mt) = 0;
    virtual HRESULT CheckTransform(const AM_MEDIA_TYPE* in, const AM_MEDIA_TYPE* out) = 0;
    // Output types by position, asked only while the input is connected.
    virtual HRESULT GetOutputType(int position, CMediaType* mt) = 0;
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;

    // One input sample, under the receive lock while streaming: deliver what it gives through Output().
    virtual HRESULT Transform(IMediaSample* sample) = 0;
    // The input's end of stream, under the receive lock; the base passes it on.
    virtual HRESULT EndOfStream();
    // Stopped -> Paused and after Stop, under the state and receive locks.
    virtual HRESULT StartStreaming() { return S_OK; }
    virtual void StopStreaming() {}
    // A pin was connected or lost its connection.
    virtual HRESULT OnConnected(PIN_DIRECTION dir) { return S_OK; }
    virtual void OnDisconnected(PIN_DIRECTION dir) {}

    std::mutex& ReceiveLock() { return m_csReceive; }

protected:
    // Derived filters that need pins of their own classes make them in their constructor.
    void SetPins(std::unique_ptr<CTransformInputPin> input, std::unique_ptr<CTransformOutputPin> output);

    HRESULT OnStartStreaming() override;
    void OnStopStreaming() override;

private:
    std::mutex m_csReceive;
    std::unique_ptr<CTransformInputPin> m_pInput;
    std::unique_ptr<CTransformOutputPin> m_pOutput;
};

}  // namespace dshow
