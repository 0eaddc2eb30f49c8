// The settings given to the hack for one run (--balls, --view, --device,
// --mode).
//
// The saver reads its settings from nowhere but its hive, so such a run
// gets a private copy of the person's hive with the overridden fields of
// the settings record changed, named to the saver by PLONKADE_HIVE. The
// person's file is only read, and everything else in it (the 9x password)
// reaches the saver as it is. The copy lives in a folder of its own under
// $XDG_RUNTIME_DIR (else $TMPDIR, else /tmp), removed when the run ends.
#pragma once

#include <string>

#include "hack_args.h"
#include "registry/hive.h"

// The hive's text with the overridden fields of the settings record set.
// The record is first read as the saver reads it: the stored bytes over the
// defaults, a value longer than the record ignored.
std::string OverriddenHiveText(const registry::Hive& hive, const SettingOverrides& overrides);

struct RunHive {
    std::string folder;
    std::string file;  // the saver's PLONKADE_HIVE
};

// Reads the person's hive and writes the copy. False with one line in
// *error when no copy can be made.
bool MakeRunHive(const SettingOverrides& overrides, RunHive* run, std::string* error);

// Removes the copy and whatever the saver left beside it.
void RemoveRunHive(const RunHive& run);
