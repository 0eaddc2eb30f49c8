// The saver's settings record, held for the whole process and stored per
// user, byte for byte as it lies in memory, as one 20-byte REG_BINARY
// value. No header, version or checksum; every field is little-endian, as
// the host is. Loading copies the stored bytes straight over the record, so
// a shorter value replaces only its leading fields, and a value too long to
// fit leaves the record as it was.
#pragma once

#include <windows.h>

#include <stddef.h>

struct SaverOptions {
    int use640x480;        // nonzero: 640 x 480 x 16 full screen; 0: the desktop's mode
    int useHardware;       // exactly 1: hardware device first; otherwise software only
    float reserved;        // kept as stored, read by nothing
    int numberOfBalls;     // handed to InitScene, which clamps it
    int staticViewSwitch;  // nonzero: static view; 0: panning view
};

static_assert(sizeof(int) == 4 && sizeof(float) == 4, "the record's fields are 32 bits");
static_assert(sizeof(SaverOptions) == 20, "the stored value is exactly the record");
static_assert(offsetof(SaverOptions, use640x480) == 0 && offsetof(SaverOptions, useHardware) == 4 &&
                  offsetof(SaverOptions, reserved) == 8 && offsetof(SaverOptions, numberOfBalls) == 12 &&
                  offsetof(SaverOptions, staticViewSwitch) == 16,
              "the stored layout");

extern SaverOptions g_options;

void LoadOptions(SaverOptions* options);
// S_OK, or E_FAIL when the key cannot be created or the value not written.
HRESULT SaveOptions(const SaverOptions* options);
