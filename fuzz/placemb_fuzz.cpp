// placemb over a small development folder whose page and fragments come from the input; the
// build's fragment cache must give the same page as reading every fragment afresh.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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

// Fragments that include themselves and a value that brings itself back grow a page towards the
// build's 16 MB limit from a few hundred bytes of input, and under the sanitizers such a page takes
// most of a second to make. The comparison is made for pages up to this size; larger ones are made
// once and kept out of the corpus, or the fuzzer spends its time growing pages.
constexpr std::size_t kComparedPage = std::size_t{256} << 10;
// Enough for a page and fragments with every directive and placeholder form.
constexpr std::size_t kMaxInput = 4096;

void put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return -1;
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
    bool toolarge = false;
    auto outcome = [&](zvk::FragmentCache* fragments) {
        try {
            std::string page = zvk::placemb(dev + "home/index.html", p, nullptr, fragments);
            toolarge = page.size() > kComparedPage;
            return page;
        } catch (const zvk::Error& e) {
            toolarge = std::strstr(e.what(), "16 MB") != nullptr;
            return std::string("error: ") + e.what();
        }
    };
    zvk::FragmentCache fragments(root() + "out/");
    const std::string cached = outcome(&fragments);
    if (toolarge) return -1;
    if (cached != outcome(nullptr)) std::abort();
    return 0;
}
