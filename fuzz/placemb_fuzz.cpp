// placemb over a small development folder whose page and fragments come from the input; the
// build's fragment cache must give the same page as reading every fragment afresh.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "generate/includes.h"
#include "platform/error.h"

namespace {

const std::string& root() {
    static const std::string dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "zvkfuzz-placemb-XXXXXX").string();
        if (::mkdtemp(t.data()) == nullptr) std::abort();
        std::filesystem::create_directories(t + "/dev/pub");
        std::filesystem::create_directories(t + "/dev/home");
        return t + "/";
    }();
    return dir;
}

void put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string dev = root() + "dev/";
    put(dev + "pub/a.html", in.ConsumeRandomLengthString(256));
    put(dev + "pub/b.html", in.ConsumeRandomLengthString(256));
    put(dev + "home/c.html", in.ConsumeRandomLengthString(128));
    put(dev + "home/index.html", in.ConsumeRemainingBytesAsString());
    zvk::CurrentProject p;
    p.source = dev;
    p.osspath = "/s/";
    p.variable = "ab\nxy";
    p.variablecont = "<include file=\"pub/a\">\n{%ab}";
    auto outcome = [&](zvk::FragmentCache* fragments) {
        try {
            return zvk::placemb(dev + "home/index.html", p, nullptr, fragments);
        } catch (const zvk::Error& e) {
            return std::string("error: ") + e.what();
        }
    };
    zvk::FragmentCache fragments(root() + "out/");
    if (outcome(&fragments) != outcome(nullptr)) std::abort();
    return 0;
}
