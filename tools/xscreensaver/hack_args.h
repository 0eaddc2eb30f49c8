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
    InstallXScreenSaver,
    Error,
};

struct HackCommand {
    HackAction action = HackAction::FullScreen;
    uint32_t window = 0;      // Preview: the X window id
    std::string display;      // -display given: the child's DISPLAY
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
