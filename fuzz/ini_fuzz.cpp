// The INI reader and writer on arbitrary files: no crash, and a value written reads back.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/startup.h"
#include "platform/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One folder per process, made once by mkdtemp; each input truncates the same file inside it.
    static const std::string path = [] {
        std::string t = (std::filesystem::temp_directory_path() / "zvkfuzz-ini-XXXXXX").string();
        if (::mkdtemp(t.data()) == nullptr) std::abort();
        return t + "/config.ini";
    }();
    FuzzedDataProvider in(data, size);
    // Drawn first, so the file gets all the bytes left after it.
    const int value = in.ConsumeIntegral<int>();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << in.ConsumeRemainingBytesAsString();
    (void)zvk::inireadstring(path, "Conf", "timeout");
    (void)zvk::readwatchinterval(path);
    // Written as decimal text, the value must read back unchanged (e.g. -7 as "-7"), not as the
    // default that a missing or unreadable key gives.
    zvk::iniwritestring(path, "Conf", "timeout", std::to_string(value));
    if (zvk::readwatchinterval(path) != value) std::abort();
    return 0;
}
