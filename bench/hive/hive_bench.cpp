// What the settings cost on hives of 1 KB, 1 MB and 64 MB, through the
// program's own calls: a load (LoadOptions: open the key, read the value,
// two reads of the file) and a save (SaveOptions: a read-modify-write under
// the lock, fsync and rename included). Three shapes of file:
//
//   typical      many keys of a few values each, as an export looks
//   repeated     one key with values filling half the file (20,000 at
//                most), then its key line again and again to the end (an
//                import merges them all into the first)
//   alternating  [A] and [B] by turns, each time with one new value
//   big-key      one key with values filling half the file, then the
//                typical keys
//
// Every shape carries the settings key, so a save changes a real value.
// A save rewrites the file, so the file is put back before each one.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "options.h"

namespace {

enum Shape { kTypical, kRepeated, kAlternating, kBigKey };

const char kSettings[] =
    "[HKEY_CURRENT_USER\\Control Panel\\Desktop\\ScreenSaver.Quib]\n"
    "\"Options\"=hex:00,00,00,00,01,00,00,00,00,00,80,3f,32,00,00,00,01,00,00,00\n\n";

std::string MakeHive(Shape shape, size_t bytes) {
    std::string text = "REGEDIT4\n\n";
    text += kSettings;
    char line[256];
    if (shape == kRepeated || shape == kBigKey) {
        text += "[HKEY_CURRENT_USER\\A]\n";
        for (int i = 0; (shape == kBigKey || i < 20000) && text.size() < bytes / 2; ++i) {
            snprintf(line, sizeof line, "\"value %d\"=dword:%08x\n", i, i);
            text += line;
        }
    }
    for (long i = 0; text.size() < bytes; ++i) {
        switch (shape) {
        case kTypical:
        case kBigKey:
            snprintf(line, sizeof line,
                     "[HKEY_CURRENT_USER\\Software\\Vendor %ld\\Program]\n"
                     "\"Name\"=\"program number %ld\"\n\"Count\"=dword:%08lx\n"
                     "\"Blob\"=hex:01,02,03,04,05,06,07,08\n\n",
                     i, i, (unsigned long)i);
            break;
        case kRepeated:
            snprintf(line, sizeof line, "[HKEY_CURRENT_USER\\A]\n");
            break;
        case kAlternating:
            snprintf(line, sizeof line, "[HKEY_CURRENT_USER\\%c]\n\"v%ld\"=dword:%08lx\n", i % 2 ? 'B' : 'A', i, (unsigned long)i);
            break;
        }
        text += line;
    }
    return text;
}

struct HiveFile {
    std::string dir, path, text;

    HiveFile(Shape shape, size_t bytes) {
        char pattern[] = "/tmp/plonkade-hive-bench-XXXXXX";
        dir = mkdtemp(pattern);
        path = dir + "/user.reg";
        text = MakeHive(shape, bytes);
        Restore();
        setenv("PLONKADE_HIVE", path.c_str(), 1);
    }
    ~HiveFile() { std::filesystem::remove_all(dir); }
    void Restore() const { std::ofstream(path, std::ios::binary) << text; }
};

void Load(benchmark::State& state, Shape shape, size_t bytes) {
    HiveFile file(shape, bytes);
    for (auto _ : state) {
        SaverOptions o = {9, 9, 9.0f, 9, 9};
        LoadOptions(&o);
        if (o.numberOfBalls != 50) state.SkipWithError("the settings were not read");
        benchmark::DoNotOptimize(o);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.text.size()));
}

void Save(benchmark::State& state, Shape shape, size_t bytes) {
    HiveFile file(shape, bytes);
    SaverOptions o = {0, 1, 1.0f, 77, 1};
    for (auto _ : state) {
        state.PauseTiming();
        file.Restore();
        state.ResumeTiming();
        if (SaveOptions(&o) != S_OK) state.SkipWithError("the save failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.text.size()));
}

}  // namespace

int main(int argc, char** argv) {
    const struct {
        const char* name;
        Shape shape;
    } shapes[] = {{"typical", kTypical}, {"repeated", kRepeated}, {"alternating", kAlternating}, {"big-key", kBigKey}};
    const struct {
        const char* name;
        size_t bytes;
    } sizes[] = {{"1KB", 1024}, {"256KB", 256 << 10}, {"1MB", 1 << 20}, {"64MB", 64000000}};  // 64 MB: under the cap
    for (auto op : {std::make_pair("load", Load), std::make_pair("save", Save)})
        for (const auto& shape : shapes)
            for (const auto& size : sizes)
                benchmark::RegisterBenchmark((std::string(op.first) + "/" + shape.name + "/" + size.name).c_str(),
                                             op.second, shape.shape, size.bytes)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
