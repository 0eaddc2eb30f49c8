// A device double for the court's tests: every call succeeds and draws
// nothing; SetLight calls are recorded with a copy of the record passed.
#pragma once

#include "null_device.h"

struct RecordingDevice : NullDevice {
    static const int kMaxRecorded = 400;
    int setLightCalls = 0;
    DWORD lightIndex[kMaxRecorded];
    D3DLIGHT7 light[kMaxRecorded];

    void Forget() { setLightCalls = 0; }

    STDMETHOD(SetLight)(DWORD index, LPD3DLIGHT7 record) override
    {
        if (setLightCalls < kMaxRecorded) {
            lightIndex[setLightCalls] = index;
            light[setLightCalls] = *record;
        }
        ++setLightCalls;
        return D3D_OK;
    }
};
