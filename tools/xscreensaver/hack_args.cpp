#include "hack_args.h"

#include <string.h>

namespace {

// "--name" and "-name" are the same option; "--name=value" carries its value.
bool SplitOption(const std::string& arg, std::string* name, std::string* value, bool* hasValue) {
    if (arg.size() < 2 || arg[0] != '-') return false;
    size_t start = (arg[1] == '-') ? 2 : 1;
    // A bare "--" has no name after its dashes and is refused, as a lone "-" is by the size test
    // above.
    if (start >= arg.size()) return false;
    size_t eq = arg.find('=', start);
    *hasValue = eq != std::string::npos;
    *name = arg.substr(start, *hasValue ? eq - start : std::string::npos);
    *value = *hasValue ? arg.substr(eq + 1) : std::string();
    return true;
}

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names) {
        if (name == n) return true;
    }
    return false;
}

// value is one of the two names; *setting becomes 1 for the first, 0 for the second.
bool ParseChoice(const std::string& value, const char* one, const char* zero, int* setting) {
    if (value != one && value != zero) return false;
    *setting = value == one ? 1 : 0;
    return true;
}

// A whole decimal number from 0 to kMaxBalls, digits only.
bool ParseBalls(const std::string& value, int* balls) {
    if (value.empty() || value.size() > 3) return false;
    int n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n > kMaxBalls) return false;
    *balls = n;
    return true;
}

HackCommand Failure(std::string message) {
    HackCommand command;
    command.action = HackAction::Error;
    command.error = std::move(message);
    return command;
}

}  // namespace

// *id is written only on success, so on failure the caller's value stays as it was.
bool ParseWindowId(const std::string& text, uint32_t* id) {
    uint64_t value = 0;
    size_t i = 0;
    int base = 10;
    // A bare "0x" fails the size test, stays in base 10 and is refused at the 'x'. A leading zero
    // does not mean octal: "010" is 10.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    }
    if (i >= text.size()) return false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        value = value * base + digit;
        // Checking after every digit keeps value within 32 bits before the next multiplication, so
        // the 64-bit arithmetic cannot wrap. "0x1a" goes 1, then 1 * 16 + 10 = 26.
        if (value > 0xFFFFFFFFu) return false;
    }
    if (value == 0) return false;
    *id = static_cast<uint32_t>(value);
    return true;
}

HackCommand ParseHackArgs(const std::vector<std::string>& args, const char* xscreensaverWindow) {
    HackCommand command;
    bool haveWindowId = false;
    uint32_t windowId = 0;

    for (size_t i = 0; i < args.size(); ++i) {
        std::string name, value;
        bool hasValue = false;
        if (!SplitOption(args[i], &name, &value, &hasValue)) {
            return Failure("unexpected argument \"" + args[i] + "\" (see --help)");
        }
        // Options that take a value, given either as "=value" or as the next argument.
        bool takesValue = IsOneOf(name, {"window-id", "display", "visual", "balls", "view", "device", "mode"});
        if (takesValue && !hasValue) {
            if (i + 1 >= args.size()) return Failure("option " + args[i] + " needs a value");
            value = args[++i];
        } else if (!takesValue && hasValue) {
            return Failure("option --" + name + " takes no value");
        }

        if (name == "help" || name == "h") {
            command.action = HackAction::Help;
            return command;
        } else if (name == "version") {
            command.action = HackAction::Version;
            return command;
        } else if (name == "install-xscreensaver") {
            command.action = HackAction::InstallXScreenSaver;
            return command;
        } else if (name == "uninstall-xscreensaver") {
            command.action = HackAction::UninstallXScreenSaver;
            return command;
        } else if (name == "balls") {
            if (!ParseBalls(value, &command.settings.numberOfBalls))
                return Failure("bad ball count \"" + value + "\": give a whole number from 0 to " +
                               std::to_string(kMaxBalls));
        } else if (name == "view") {
            if (!ParseChoice(value, "static", "panning", &command.settings.staticViewSwitch))
                return Failure("bad view \"" + value + "\": give static or panning");
        } else if (name == "device") {
            if (!ParseChoice(value, "hardware", "software", &command.settings.useHardware))
                return Failure("bad device \"" + value + "\": give hardware or software");
        } else if (name == "mode") {
            if (!ParseChoice(value, "640x480", "desktop", &command.settings.use640x480))
                return Failure("bad mode \"" + value + "\": give desktop or 640x480");
        } else if (name == "window-id") {
            if (!ParseWindowId(value, &windowId)) {
                return Failure("bad window id \"" + value +
                               "\": give a non-zero X window id in decimal or 0x hex");
            }
            haveWindowId = true;
        } else if (name == "display") {
            command.display = value;
        } else if (IsOneOf(name, {"root", "window", "install", "noinstall", "no-install", "mono",
                                  "fps", "no-fps", "sync", "visual"})) {
            // Standard hack options: the saver picks its own visual, pace and colours.
        } else {
            return Failure("unknown option " + args[i] + " (see --help)");
        }
    }

    if (xscreensaverWindow && *xscreensaverWindow) {
        if (!ParseWindowId(xscreensaverWindow, &windowId)) {
            return Failure(std::string("bad window id in XSCREENSAVER_WINDOW \"") + xscreensaverWindow +
                           "\": expected a non-zero X window id in decimal or 0x hex");
        }
        haveWindowId = true;
    }
    if (haveWindowId) {
        command.action = HackAction::Preview;
        command.window = windowId;
    }
    return command;
}

// Every action but Preview yields "/s", so callers must deal with Help, Error and install first.
std::vector<std::string> SaverArguments(const HackCommand& command) {
    if (command.action == HackAction::Preview) return {"/p", std::to_string(command.window)};
    return {"/s"};
}
