// Reference stamping with arbitrary folder and page names, settings and pages: regex syntax in a
// name gets its meaning or raises the documented error, never a crash, and the fast path (one pass
// over the page whatever the names) agrees with the engine matching every pattern, and so does the
// one-pass search on the joined names as a pattern. Names that are not UTF-8 have no engine pattern
// to compare with: they must simply be built.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "generate/regex.h"
#include "generate/stamping.h"
#include "platform/encoding.h"
#include "platform/error.h"

namespace {

std::string outcome(bool fast, const std::string& page, const std::string& f, const std::string& b,
                    const zvk::CurrentProject& p) {
    try {
        zvk::RegexCache cache;
        return fast ? zvk::stampreferences(page, f, b, p, &cache) : zvk::stampreferencesplain(page, f, b, p);
    } catch (const zvk::RegexSearchFailed& e) {
        return "gave up";  // the engine's limit: an answer neither way
    } catch (const zvk::Error& e) {
        if (std::strncmp(e.what(), "TPerlRegEx.Compile() - Error in regex at offset ", 48) != 0 &&
            std::strstr(e.what(), "UTF-8") == nullptr)
            std::abort();
        return std::string("error: ") + e.what();
    }
}

// The one-pass search on its own, with any pattern it takes: the build's patterns never start with
// ".*" or end in a name, so the start rules these meet are seen here.
void comparesearch(const std::string& pattern, const std::string& subject) {
    std::unique_ptr<zvk::Regex> engine;
    try {
        engine = std::make_unique<zvk::Regex>(pattern);
    } catch (const zvk::Error&) {
        return;
    }
    const auto linear = zvk::LinearSearch::make(pattern, *engine);
    if (!linear) return;
    bool expected;
    try {
        expected = engine->found(subject);
    } catch (const zvk::RegexSearchFailed&) {
        return;
    }
    if (linear->found(subject) != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    zvk::CurrentProject p;
    p.isremo = in.ConsumeBool();
    p.osspath = in.ConsumeRandomLengthString(16);
    p.remosubpath = in.ConsumeRandomLengthString(16);
    p.adminpath = in.ConsumeRandomLengthString(16);
    p.jsversion = in.ConsumeRandomLengthString(12);
    const std::string f = in.ConsumeRandomLengthString(16);
    const std::string b = in.ConsumeRandomLengthString(16);
    const std::string page = in.ConsumeRemainingBytesAsString();
    comparesearch(f + b, page.substr(0, 512));
    const std::string fast = outcome(true, page, f, b, p);
    // Each piece on its own: the patterns put "/" between the names, so two halves of a character
    // that are UTF-8 only when joined never meet.
    const std::string& shared = p.isremo ? p.remosubpath : p.adminpath;
    if (!zvk::isvalidutf8(f) || !zvk::isvalidutf8(b) || !zvk::isvalidutf8(shared)) return 0;
    const std::string plain = outcome(false, page, f, b, p);
    if (plain != "gave up" && fast != plain) std::abort();
    return 0;
}
