#include "platform/fs.h"

#include <algorithm>

#include "platform/encoding.h"
#include "platform/error.h"
#include "platform/fsinternal.h"

namespace zvk {

namespace {

struct SortKey {
    std::u16string key;
    DirEntry entry;
};

}  // namespace

int comparenames(const std::string& a, const std::string& b) {
    const std::u16string ka = utf8to16(a), kb = utf8to16(b);
    const std::size_t n = std::min(ka.size(), kb.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = upperunit(ka[i]), y = upperunit(kb[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (ka.size() != kb.size()) return ka.size() < kb.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

void sortlisting(std::vector<DirEntry>& entries) {
    std::vector<SortKey> keyed;
    keyed.reserve(entries.size());
    for (auto& e : entries) {
        std::u16string key = utf8to16(e.name);
        for (auto& c : key) c = upperunit(c);
        keyed.push_back({std::move(key), std::move(e)});
    }
    std::sort(keyed.begin(), keyed.end(), [](const SortKey& x, const SortKey& y) {
        if (x.key != y.key) return x.key < y.key;
        return x.entry.name < y.entry.name;
    });
    entries.clear();
    for (auto& k : keyed) entries.push_back(std::move(k.entry));
}

bool ishiddenname(const std::string& name) { return !name.empty() && name[0] == '.'; }

namespace {

constexpr const char* kCannotOpenFile = "Cannot open file \"%s\". %s";
constexpr const char* kCannotCreateFile = "Cannot create file \"%s\". %s";

// text with its two "%s" filled in, in order.
std::string filltwo(std::string_view text, const std::string& first, const std::string& second) {
    std::string out(text);
    const auto a = out.find("%s");
    out.replace(a, 2, first);
    const auto b = out.find("%s", a + first.size());
    out.replace(b, 2, second);
    return out;
}

}  // namespace

Error cannotopenfile(const std::string& path, int err) {
    return Error(filltwo(kCannotOpenFile, path, systemmessage(err)));
}

Error cannotcreatefile(const std::string& path, int err) {
    return Error(filltwo(kCannotCreateFile, path, systemmessage(err)));
}

std::optional<std::string> readbytes(const std::string& path) {
    WholeFile file = readwhole(path);
    if (file.status == WholeFile::Failed) throw cannotopenfile(path, file.error);
    if (file.status != WholeFile::Read) return std::nullopt;
    return std::move(file.bytes);
}

void writebytes(const std::string& path, const std::string& bytes) {
    const WriteResult result = writewhole(path, bytes);
    if (result.error != 0) throw cannotcreatefile(path, result.error);
}

}  // namespace zvk
