// The command line of plonkade-xscreensaver, as XScreenSaver and people
// write it, turned into the one saver command it stands for.
//
// XScreenSaver starts a hack through the shell with the command from its
// programs list (usually "--root" appended by the config file) and names
// the window to draw on in the environment variable XSCREENSAVER_WINDOW
// (in hex); its settings dialog previews with "-window-id". So:
//   XSCREENSAVER_WINDOW set  -> preview in that window (it wins over all)
//   -window-id ID            -> preview in window ID
//   -root, -window, nothing  -> full screen
// A preview is the saver's "/p <decimal id>"; full screen is "/s". Options
// are accepted with one dash or two, as XScreenSaver's hacks accept them,
// and the standard hack options that mean nothing here are ignored.
//
// Parsing is pure (no environment, no output) so that it can be tested as a
// table; main.cpp does the rest.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

enum class HackAction {
    FullScreen,
    Preview,
    Help,
    Version,
    InstallXScreenSaver,
    UninstallXScreenSaver,
    Error,
};

// The saver's settings given on the command line, each overriding the
// stored one for this run; -1 where the stored setting stands. The values
// are the settings record's (1 or 0 for the switches).
struct SettingOverrides {
    int numberOfBalls = -1;     // --balls N, 0 to kMaxBalls
    int staticViewSwitch = -1;  // --view static (1) | panning (0)
    int useHardware = -1;       // --device hardware (1) | software (0)
    int use640x480 = -1;        // --mode 640x480 (1) | desktop (0)

    bool Any() const { return numberOfBalls >= 0 || staticViewSwitch >= 0 || useHardware >= 0 || use640x480 >= 0; }
};

// The most balls the saver draws; the dialog's field allows more, which
// the scene lowers to this.
constexpr int kMaxBalls = 500;

struct HackCommand {
    HackAction action = HackAction::FullScreen;
    uint32_t window = 0;      // Preview: the X window id
    std::string display;      // -display given: the child's DISPLAY
    SettingOverrides settings;
    std::string error;        // Error: one line, without the program name
};

// args excludes the program name; xscreensaverWindow is the variable's
// value, or null when it is not set.
HackCommand ParseHackArgs(const std::vector<std::string>& args, const char* xscreensaverWindow);

// A window id in decimal or in hex with 0x; false for anything else,
// including 0 and ids beyond 32 bits (the saver reads 32-bit handles).
bool ParseWindowId(const std::string& text, uint32_t* id);

// The saver's own arguments for a command (FullScreen or Preview).
std::vector<std::string> SaverArguments(const HackCommand& command);
