// The interface of the DMO wrapper filter, which hosts a DirectX media object (here: the WMA decoder).
#pragma once

#include "platform/com/Unknown.h"

inline constexpr IID IID_IDMOWrapperFilter = com::MakeGuid("52D6F586-9F0F-4824-8FC8-E32CA04930C2");

struct IDMOWrapperFilter : IUnknown {
    COM_INTERFACE_IID(IID_IDMOWrapperFilter)
    // Makes the wrapper host the media object of that class from that category; once, before it connects.
    virtual HRESULT Init(REFCLSID clsidDMO, REFCLSID catDMO) = 0;
};
