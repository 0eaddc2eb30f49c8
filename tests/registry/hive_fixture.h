// A private hive folder per test: each test case runs as its own process
// and ctest runs them in parallel, so the shared PLONKADE_HIVE is not used.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <algorithm>
#include <string>
#include <vector>

#include "testing/registry_testing.h"

// SetUp makes dir_ but not folder_, so code under test also has to cope with a missing folder.
class HiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty TMPDIR counts as unset.
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/plonkade-registry-XXXXXX";
        // mkdtemp replaces the X's in place, so afterwards pattern holds the real folder name.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        folder_ = dir_ + "/plonkade";
        hive_ = folder_ + "/user.reg";
        setenv("PLONKADE_HIVE", hive_.c_str(), 1);
        registry_testing::ResetRegistry();
    }
    void TearDown() override {
        registry_testing::ResetRegistry();
        // With an error code, remove_all reports a failure there instead of throwing.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // A missing file reads as an empty string.
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void WriteFile(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The temporary stream closes at the end of the statement, so the text is in the file on
        // return.
        std::ofstream(path, std::ios::binary) << text;
    }
    // Names in the hive's folder, sorted.
    std::vector<std::string> FolderNames() const {
        std::vector<std::string> names;
        // Throws if the folder doesn't exist.
        for (auto& e : std::filesystem::directory_iterator(folder_)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir_, folder_, hive_;
};

// The bytes of a value through the calls, or the call's error.
struct Stored {
    LONG result;
    DWORD type;
    std::vector<BYTE> data;
};

// Asks for the size first, then fetches that many bytes. The first call that fails ends the query,
// and its error is the result.
inline Stored QueryStored(const char* key, const char* name) {
    // 0xDEAD stays in type when the key can't be opened.
    Stored s{0, 0xDEAD, {}};
    HKEY k;
    s.result = RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &k);
    if (s.result != ERROR_SUCCESS) return s;
    DWORD size = 0;
    s.result = RegQueryValueExA(k, name, NULL, &s.type, NULL, &size);
    if (s.result == ERROR_SUCCESS) {
        s.data.resize(size);
        s.result = RegQueryValueExA(k, name, NULL, &s.type, s.data.data(), &size);
    }
    RegCloseKey(k);
    return s;
}

// Creates the key if needed and returns the first error.
inline LONG SetStored(const char* key, const char* name, DWORD type, const std::vector<BYTE>& data) {
    HKEY k;
    LONG r = RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &k, NULL);
    if (r != ERROR_SUCCESS) return r;
    r = RegSetValueExA(k, name, 0, type, data.data(), DWORD(data.size()));
    RegCloseKey(k);
    return r;
}

// Adds no terminating zero; a caller who wants one must include it.
inline std::vector<BYTE> Bytes(const std::string& s) { return std::vector<BYTE>(s.begin(), s.end()); }
