// The hack's command line: what XScreenSaver, its settings dialog and a
// person at a shell pass, and the saver command each becomes.
#include <gtest/gtest.h>

#include "hack_args.h"

namespace {

struct ArgsCase {
    std::vector<std::string> args;
    const char* env;  // XSCREENSAVER_WINDOW, or null when unset
    HackAction action;
    std::vector<std::string> saverArgs;  // for FullScreen and Preview
};

TEST(HackArgs, CommandLinesBecomeSaverCommands) {
    const ArgsCase cases[] = {
        // XScreenSaver 6 appends --root and names its window in hex.
        {{"--root"}, "0x400008", HackAction::Preview, {"/p", "4194312"}},
        {{"-root"}, "0x400008", HackAction::Preview, {"/p", "4194312"}},
        {{}, "0x400008", HackAction::Preview, {"/p", "4194312"}},
        {{}, "4194312", HackAction::Preview, {"/p", "4194312"}},
        // The variable wins over an explicit window.
        {{"-window-id", "77"}, "0x2A", HackAction::Preview, {"/p", "42"}},
        {{"-window-id", "77"}, "", HackAction::Preview, {"/p", "77"}},
        {{"--window-id=0xFFFFFFFF"}, nullptr, HackAction::Preview, {"/p", "4294967295"}},
        {{"-window-id", "0x1e00004"}, nullptr, HackAction::Preview, {"/p", "31457284"}},
        {{"-root"}, nullptr, HackAction::FullScreen, {"/s"}},
        {{}, nullptr, HackAction::FullScreen, {"/s"}},
        {{"-window"}, nullptr, HackAction::FullScreen, {"/s"}},
        // Standard hack options are accepted and change nothing.
        {{"-install", "-visual", "default", "--fps", "-mono", "--root"}, nullptr, HackAction::FullScreen, {"/s"}},
        {{"--visual=best", "-window-id", "5"}, nullptr, HackAction::Preview, {"/p", "5"}},
    };
    for (const ArgsCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " env=" + (c.env ? c.env : "(unset)"));
        HackCommand command = ParseHackArgs(c.args, c.env);
        ASSERT_EQ(command.action, c.action) << command.error;
        EXPECT_EQ(SaverArguments(command), c.saverArgs);
    }
}

TEST(HackArgs, BadInputIsRefusedWithAReason) {
    struct Bad {
        std::vector<std::string> args;
        const char* env;
        const char* mentions;
    };
    const Bad cases[] = {
        {{"-window-id"}, nullptr, "needs a value"},
        {{"-window-id", "0"}, nullptr, "bad window id \"0\""},
        {{"-window-id", "12ab"}, nullptr, "bad window id"},
        {{"-window-id", "-5"}, nullptr, "bad window id"},
        {{"-window-id", "0x"}, nullptr, "bad window id"},
        {{"-window-id", "0x100000000"}, nullptr, "bad window id"},
        {{"-window-id", "4294967296"}, nullptr, "bad window id"},
        {{"-window-id", " 5"}, nullptr, "bad window id"},
        {{"-root"}, "garbage", "XSCREENSAVER_WINDOW"},
        // A bad variable is an error even when the options name a good window.
        {{"-window-id", "5"}, "0xZZ", "XSCREENSAVER_WINDOW"},
        {{"-speed", "3"}, nullptr, "unknown option -speed"},
        {{"/s"}, nullptr, "unexpected argument \"/s\""},
        {{"--root=1"}, nullptr, "takes no value"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        HackCommand command = ParseHackArgs(c.args, c.env);
        EXPECT_EQ(command.action, HackAction::Error);
        EXPECT_NE(command.error.find(c.mentions), std::string::npos) << command.error;
    }
}

TEST(HackArgs, HelpVersionInstallAndUninstallStopTheParse) {
    EXPECT_EQ(ParseHackArgs({"--help"}, "0x5").action, HackAction::Help);
    EXPECT_EQ(ParseHackArgs({"-root", "-h"}, nullptr).action, HackAction::Help);
    EXPECT_EQ(ParseHackArgs({"--version", "--balls", "x"}, "0x5").action, HackAction::Version);
    EXPECT_EQ(ParseHackArgs({"--install-xscreensaver"}, nullptr).action, HackAction::InstallXScreenSaver);
    EXPECT_EQ(ParseHackArgs({"-uninstall-xscreensaver"}, nullptr).action, HackAction::UninstallXScreenSaver);
}

TEST(HackArgs, SettingsOptionsOverrideTheirFieldOnly) {
    struct Case {
        std::vector<std::string> args;
        SettingOverrides want;  // balls, static view, hardware, 640x480
    };
    const Case cases[] = {
        {{"--root"}, {-1, -1, -1, -1}},
        {{"--balls", "0"}, {0, -1, -1, -1}},
        {{"-balls=500"}, {500, -1, -1, -1}},
        {{"--balls", "007"}, {7, -1, -1, -1}},
        {{"--view", "static"}, {-1, 1, -1, -1}},
        {{"--view=panning"}, {-1, 0, -1, -1}},
        {{"--device", "hardware"}, {-1, -1, 1, -1}},
        {{"--device", "software"}, {-1, -1, 0, -1}},
        {{"--mode", "640x480"}, {-1, -1, -1, 1}},
        {{"--mode", "desktop"}, {-1, -1, -1, 0}},
        // The last one given wins, as for any option.
        {{"--root", "--balls", "12", "--view", "panning", "--balls", "13", "--mode", "desktop", "--device", "software"},
         {13, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        HackCommand command = ParseHackArgs(c.args, "0x400008");
        ASSERT_EQ(command.action, HackAction::Preview) << command.error;
        EXPECT_EQ(command.settings.numberOfBalls, c.want.numberOfBalls);
        EXPECT_EQ(command.settings.staticViewSwitch, c.want.staticViewSwitch);
        EXPECT_EQ(command.settings.useHardware, c.want.useHardware);
        EXPECT_EQ(command.settings.use640x480, c.want.use640x480);
        EXPECT_EQ(command.settings.Any(), c.want.Any());
        // The saver's own command line is the same with or without them.
        EXPECT_EQ(SaverArguments(command), (std::vector<std::string>{"/p", "4194312"}));
    }
}

TEST(HackArgs, BadSettingsAreRefusedNamingTheChoices) {
    struct Bad {
        std::vector<std::string> args;
        const char* mentions;
    };
    const Bad cases[] = {
        {{"--balls"}, "needs a value"},
        {{"--balls", "501"}, "bad ball count \"501\": give a whole number from 0 to 500"},
        {{"--balls", "-1"}, "bad ball count"},
        {{"--balls", "+5"}, "bad ball count"},
        {{"--balls", "5 "}, "bad ball count"},
        {{"--balls", ""}, "bad ball count"},
        {{"--balls", "99999999999"}, "bad ball count"},
        {{"--view", "Static"}, "bad view \"Static\": give static or panning"},
        {{"--device", "gpu"}, "bad device \"gpu\": give hardware or software"},
        {{"--mode", "640x480x16"}, "bad mode \"640x480x16\": give desktop or 640x480"},
        {{"--mode="}, "bad mode \"\""},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        HackCommand command = ParseHackArgs(c.args, nullptr);
        EXPECT_EQ(command.action, HackAction::Error);
        EXPECT_NE(command.error.find(c.mentions), std::string::npos) << command.error;
    }
}

}  // namespace
