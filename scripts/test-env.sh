#!/usr/bin/env bash
# test-env.sh DISPLAYKIND PROGRAM ARGS...: runs one test process with the
# platform on the given display and a hive of its own, removed afterwards,
# so tests of one binary can run in parallel without sharing settings.
set -u
kind="$1"; shift
hive_dir="$(mktemp -d "${TMPDIR:-/tmp}/plonkade-test.XXXXXX")"
export PLONKADE_DISPLAY="$kind"
export PLONKADE_HIVE="$hive_dir/user.reg"
export XDG_CONFIG_HOME="$hive_dir/config"
"$@"
status=$?
rm -rf "$hive_dir"
exit $status
