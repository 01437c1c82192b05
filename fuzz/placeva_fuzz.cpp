// placeva on arbitrary text and variable lists, held to the plain algorithm: every match of the
// incoming text replaced in order with replacenocase.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "generate/regex.h"
#include "generate/textfile.h"
#include "generate/variables.h"

namespace {

std::string plain(const std::string& cont, const zvk::CurrentProject& p) {
    static const zvk::Regex re(zvk::kPlaceholderPattern);
    std::string working = cont;
    for (const auto& m : re.findall(cont)) {
        const std::string& name = m.groups.at(0);
        std::string value;
        if (name == "osspath")
            value = p.osspath;
        else if (name == "adminpath")
            value = p.adminpath;
        else if (name == "remosubpath")
            value = p.remosubpath;
        else if (name == "csspath")
            value = "";
        else if (name == "jsversion")
            value = p.jsversion;
        else if (name == "imagepath")
            value = p.osspath + p.imagepath;
        else if (name == "website")
            value = p.website;
        else
            value = zvk::getva(name, p);
        // Values go in in the page's own encoding.
        working =
            zvk::replacenocase(working, "{%" + name + "}", zvk::valueinpage(value, zvk::encodingof(cont)));
    }
    return working;
}

// A value that brings its own placeholder back repeats its pass over the page, and the build
// allows a page 256 MB of such work before it refuses it: under the sanitizers and the fuzzer's
// comparison tracing, a minute. The fast path here is allowed a little of that work (past it, the
// page is refused as the build refuses one), and the plain rule, which rescans the whole page for
// every match, is only asked when that rescanning stays small; other inputs are kept out of the
// corpus, or the fuzzer spends its time growing pages.
constexpr std::size_t kWorkAllowed = std::size_t{256} << 10;
constexpr std::size_t kPlainWork = std::size_t{1} << 20;
constexpr std::size_t kMaxInput = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return -1;
    FuzzedDataProvider in(data, size);
    zvk::CurrentProject p;
    p.osspath = in.ConsumeRandomLengthString(16);
    p.website = in.ConsumeRandomLengthString(16);
    p.imagepath = in.ConsumeRandomLengthString(8);
    p.jsversion = in.ConsumeRandomLengthString(12);
    p.variable = in.ConsumeRandomLengthString(64);
    p.variablecont = in.ConsumeRandomLengthString(64);
    const std::string text = in.ConsumeRemainingBytesAsString();
    // The rule's nested repetition backtracks exponentially over long words: compare where the
    // rule itself can finish.
    std::size_t run = 0, longest = 0;
    for (char c : text) {
        run = (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    std::string fast;
    std::size_t work = zvk::kPageWorkLimit - kWorkAllowed;
    try {
        fast = zvk::placeva(text, p, nullptr, work);
    } catch (const zvk::PageTooLarge&) {
        return 0;  // a value that brings itself back doubles the page: refused, as it must be
    }
    if (longest > 16) return 0;
    std::size_t matches = 0;
    for (std::size_t at = text.find("{%"); at != std::string::npos; at = text.find("{%", at + 2)) ++matches;
    if (matches * std::max(text.size(), fast.size()) > kPlainWork) return -1;
    if (fast != plain(text, p)) std::abort();
    return 0;
}
