#include "hack_settings.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "options.h"
#include "registry/hive_file.h"

namespace {

const char kOptionsKey[] = "Control Panel\\Desktop\\ScreenSaver.Quib";
const char kOptionsValue[] = "Options";
// The saver's built-in settings, used where nothing is stored.
const SaverOptions kDefaults = {0, 1, 1.0f, 50, 1};

void Override(int* field, int value) {
    if (value >= 0) *field = value;
}

std::string TempBase() {
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* dir = getenv(name);
        struct stat st;
        if (dir && *dir == '/' && stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return dir;
    }
    return "/tmp";
}

bool WriteFile(const std::string& path, const std::string& text, std::string* error) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot write " + path + ": " + strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = "cannot write " + path + ": " + strerror(errno);
            close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0) {
        *error = "cannot write " + path + ": " + strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

std::string OverriddenHiveText(const registry::Hive& hive, const SettingOverrides& overrides) {
    SaverOptions options = kDefaults;
    const registry::HiveValue* stored = registry::FindValue(hive, kOptionsKey, kOptionsValue);
    if (stored && stored->data.size() <= sizeof options) memcpy(&options, stored->data.data(), stored->data.size());
    Override(&options.numberOfBalls, overrides.numberOfBalls);
    Override(&options.staticViewSwitch, overrides.staticViewSwitch);
    Override(&options.useHardware, overrides.useHardware);
    Override(&options.use640x480, overrides.use640x480);

    registry::Hive copy = hive;
    registry::CreateKey(&copy, kOptionsKey);
    registry::SetValue(&copy, kOptionsKey, kOptionsValue, REG_BINARY, reinterpret_cast<const uint8_t*>(&options),
                       sizeof options);
    return registry::FormatHive(copy);
}

bool MakeRunHive(const SettingOverrides& overrides, RunHive* run, std::string* error) {
    // A hive that cannot be read is reported by the reader; the saver would
    // run on the defaults then, and so does this run.
    registry::Hive hive;
    registry::ReadHive(&hive);

    std::string folder = TempBase() + "/plonkade-xscreensaver-XXXXXX";
    if (!mkdtemp(folder.data())) {
        *error = "cannot make a folder for this run's settings in " + TempBase() + ": " + strerror(errno);
        return false;
    }
    run->folder = folder;
    run->file = folder + "/user.reg";
    if (!WriteFile(run->file, OverriddenHiveText(hive, overrides), error)) {
        RemoveRunHive(*run);
        return false;
    }
    return true;
}

void RemoveRunHive(const RunHive& run) {
    if (run.folder.empty()) return;
    if (DIR* dir = opendir(run.folder.c_str())) {
        while (struct dirent* e = readdir(dir)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                unlink((run.folder + "/" + e->d_name).c_str());
        }
        closedir(dir);
    }
    rmdir(run.folder.c_str());
}
