#include "generate/variables.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "generate/regex.h"
#include "generate/textfile.h"
#include "generate/warnings.h"
#include "platform/encoding.h"
#include "platform/error.h"
#include "platform/text.h"

namespace zvk {

namespace {

// Logical lines as the project's name and value boxes hold them: CR LF, a lone CR or a lone LF
// ends a line, and a final line break does not open another (empty text: no lines at all).
std::vector<std::string_view> splitlines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t begin = 0, i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(text.substr(begin, i - begin));
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            begin = i;
        } else {
            ++i;
        }
    }
    if (begin < text.size()) lines.push_back(text.substr(begin));
    return lines;
}

// The project's variable names and values as lines, split once per thread for as long as the
// two texts stay the same: every page of a build looks them up.
struct SplitVariables {
    std::string variable, variablecont;
    std::vector<std::string_view> names, values;  // views into the two texts above
};

// Behind a plain pointer: a thread-local object with a destructor of its own is destroyed by the
// Windows build's runtime after the thread's storage has been freed, which crashes the ending
// thread. releasethreadvariables frees it instead.
thread_local SplitVariables* threadsplit = nullptr;

const SplitVariables& splitvariables(const CurrentProject& project) {
    SplitVariables*& split = threadsplit;
    if (split == nullptr || split->variable != project.variable ||
        split->variablecont != project.variablecont) {
        if (split == nullptr) split = new SplitVariables;
        split->variable = project.variable;
        split->variablecont = project.variablecont;
        split->names = splitlines(split->variable);
        split->values = splitlines(split->variablecont);
    }
    return *split;
}

std::optional<std::string> systemvariable(std::string_view name, const CurrentProject& project) {
    if (name == "osspath") return project.osspath;
    if (name == "adminpath") return project.adminpath;
    if (name == "remosubpath") return project.remosubpath;
    if (name == "csspath") return std::string();  // reserved: no setting feeds it
    if (name == "jsversion") return project.jsversion;
    if (name == "imagepath") return project.osspath + project.imagepath;
    if (name == "website") return project.website;
    return std::nullopt;
}

}  // namespace

namespace {

std::string_view nameofword(std::string_view word) {
    // The word is runs of letters and "_", each but the last closed by one digit. The last
    // repetition is the last run with its digit when the word ends in one, else the last run.
    if (word.empty()) return word;
    const bool endsindigit = word.back() >= '0' && word.back() <= '9';
    std::size_t end = endsindigit ? word.size() - 1 : word.size();
    std::size_t begin = end;
    while (begin > 0 && !(word[begin - 1] >= '0' && word[begin - 1] <= '9')) --begin;
    return word.substr(begin, word.size() - begin);
}

// kPlaceholderScanPattern by hand: its repetitions are possessive, so at each "{%" there is one
// way to read on, and a start that fails is followed by the next "{%". Calls word(view) for each.
template <class Word>
void eachword(std::string_view text, Word word) {
    auto isletter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    auto isdigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = text.find("{%");
    while (i != std::string_view::npos) {
        std::size_t j = i + 2;
        for (;;) {  // runs of letters, each closed by one digit
            std::size_t k = j;
            while (k < text.size() && isletter(text[k])) ++k;
            if (k == j || k >= text.size() || !isdigit(text[k])) break;
            j = k + 1;
        }
        std::size_t k = j;  // then a last run of two letters or more, or none
        while (k < text.size() && isletter(text[k])) ++k;
        if (k - j >= 2) j = k;
        if (j < text.size() && text[j] == '}') {
            word(text.substr(i + 2, j - i - 2));
            i = text.find("{%", j + 1);
        } else {
            i = text.find("{%", i + 1);
        }
    }
}

}  // namespace

std::string placeholdername(const std::string& word) { return std::string(nameofword(word)); }

std::vector<std::string> placeholderwords(std::string_view text) {
    std::vector<std::string> words;
    eachword(text, [&](std::string_view word) { words.emplace_back(word); });
    return words;
}

namespace {

constexpr const char* kVersionPlaceholder = "{%jsversion}";

// The error for a version that cannot be written into a GBK script or style sheet.
Error unmappableversion(const std::string& filename, char32_t cp) {
    std::string character;
    appendutf8(character, cp);
    return Error("文件 " + utf8orgbk(filename) +
                 " 是 GBK 编码，变量 {%jsversion} 的值含有 GBK 无法表示的字符“" + character +
                 "”，已停止生成");
}

}  // namespace

std::string valueinpage(const std::string& value, TextEncoding page) {
    if (page == TextEncoding::utf8 || isasciitext(value)) return value;
    return utf8togbk(value,
                     [](char32_t cp) { return "&#" + std::to_string(static_cast<std::uint32_t>(cp)) + ";"; });
}

std::string fillassetversion(const std::string& bytes, const std::string& jsversion,
                             const std::string& filename) {
    if (findnocase(kVersionPlaceholder, bytes, 1) == 0) return bytes;
    std::string version = jsversion;
    if (!isasciitext(jsversion) && encodingof(bytes) == TextEncoding::gbk) {
        version =
            utf8togbk(jsversion, [&](char32_t cp) -> std::string { throw unmappableversion(filename, cp); });
    }
    return replacenocase(bytes, kVersionPlaceholder, version);
}

std::string getva(const std::string& field, const CurrentProject& project) {
    auto names = splitlines(project.variable);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] != field) continue;
        auto values = splitlines(project.variablecont);
        return i < values.size() ? std::string(values[i]) : std::string();
    }
    return std::string();
}

namespace {

bool isnamechar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// replacenocase, which also tells whether the result may hold a placeholder that was not in the
// text before: through the value itself, or by joining what stood on either side of a replaced
// one (as "{%a{%b}}" turns into "{%a}" when b is empty).
void replacetracked(std::string& text, const std::string& oldtext, const std::string& value, bool valueclean,
                    bool& mayaddplaceholders) {
    std::string result;
    std::size_t pos = 1;
    for (;;) {
        const std::size_t found = findnocase(oldtext, text, pos);
        if (found == 0) break;
        if (result.empty()) result.reserve(text.size() + value.size());
        const std::size_t at = found - 1, after = at + oldtext.size();
        // A placeholder formed across one or more sites takes its "{" from the text left of the
        // leftmost of them (values here hold no "{", "%" or "}"), so the character just left of that
        // site is part of it: "{", "%" or a name character ("{" + "%}" forms "{%}").
        const bool joinleft =
            at > 0 && (isnamechar(text[at - 1]) || text[at - 1] == '%' || text[at - 1] == '{');
        if (!valueclean || joinleft) mayaddplaceholders = true;
        if (result.size() + (at - (pos - 1)) + value.size() > kPageExpansionLimit) throw PageTooLarge{};
        result.append(text, pos - 1, at - (pos - 1));
        result.append(value);
        pos = after + 1;
    }
    if (pos == 1) return;  // nothing found: the page stays as it is, without a copy
    if (result.size() + (text.size() - (pos - 1)) > kPageExpansionLimit) throw PageTooLarge{};
    result.append(text, pos - 1, std::string::npos);
    text.swap(result);
}

// The placeholders a replacement could still find in text: "{%", name characters, "}", keyed by
// the name in upper case (the replacement ignores ASCII case). Two of them never overlap.
void collectplaceholders(std::string_view text, std::unordered_set<std::string>& keys) {
    keys.clear();
    for (std::size_t i = text.find("{%"); i != std::string_view::npos; i = text.find("{%", i + 1)) {
        std::size_t j = i + 2;
        while (j < text.size() && isnamechar(text[j])) ++j;
        if (j < text.size() && text[j] == '}')
            keys.insert(asciiupper(std::string(text.substr(i + 2, j - i - 2))));
    }
}

// The values of a page's placeholders, each in the page's own encoding: a GBK page (4,616 of the
// 4,637 pages of one Chinese site held a project value) must not get UTF-8 bytes in its text.
class PageValues {
  public:
    PageValues(const std::string& page, const CurrentProject& project,
               const std::vector<std::string_view>& names, const std::vector<std::string_view>& values)
        : page_(page), project_(project), names_(names), values_(values) {}

    std::string of(std::string_view name) {
        std::string value = utf8of(name);
        if (isasciitext(value)) return value;
        if (!encoding_) encoding_ = encodingof(page_);  // only asked when a value needs it
        return valueinpage(value, *encoding_);
    }

  private:
    std::string utf8of(std::string_view name) const {
        if (auto sys = systemvariable(name, project_)) return std::move(*sys);
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (names_[i] != name) continue;
            return i < values_.size() ? std::string(values_[i]) : std::string();
        }
        noteundefined(name);
        return std::string();
    }

    const std::string& page_;
    const CurrentProject& project_;
    const std::vector<std::string_view>& names_;
    const std::vector<std::string_view>& values_;
    std::optional<TextEncoding> encoding_;
};

// Calls site(at, end) for every "{%", name characters, "}" in text, left to right.
template <class Site>
void eachplaceholder(std::string_view text, Site site) {
    for (std::size_t i = text.find("{%"); i != std::string_view::npos; i = text.find("{%", i + 1)) {
        std::size_t j = i + 2;
        while (j < text.size() && isnamechar(text[j])) ++j;
        if (j < text.size() && text[j] == '}') site(i, j + 1);
    }
}

// The placeholders of a text, each with the key of its name (the replacement ignores ASCII case).
struct Sites {
    struct Site {
        std::size_t at, end, key;
    };
    std::vector<Site> sites;
    // By key: each name as it first stands in the text (a view into it), ASCII case ignored.
    std::vector<std::string_view> names;
    explicit Sites(std::string_view text) {
        sites.reserve(64);
        names.reserve(16);
        eachplaceholder(text, [&](std::size_t at, std::size_t end) {
            sites.push_back({at, end, add(text.substr(at + 2, end - at - 3))});
        });
    }
    // The key of a name, npos when the text holds no placeholder of it.
    std::size_t find(std::string_view name) const {
        const std::uint32_t slot = slots_[slotof(name)];
        return slot == 0 ? std::string::npos : slot - 1;
    }

  private:
    // A table of key + 1 (0: free), found by the name's hash; a page has a handful of names.
    std::vector<std::uint32_t> slots_ = std::vector<std::uint32_t>(16);
    // From the first and last eight bytes (fewer for short names), each with bit 0x20 set: that
    // folds the two cases of an ASCII letter together, so names equal but for case hash alike
    // (other bytes may collide, and so may long names, which the comparison sorts out).
    static std::size_t hash(std::string_view name) {
        constexpr std::uint64_t fold = 0x2020202020202020ull;
        const std::size_t n = name.size();
        const char* p = name.data();
        std::uint64_t a = 0, b = 0;
        if (n >= 8) {
            std::memcpy(&a, p, 8);
            std::memcpy(&b, p + n - 8, 8);
        } else if (n >= 4) {
            std::uint32_t x = 0, y = 0;
            std::memcpy(&x, p, 4);
            std::memcpy(&y, p + n - 4, 4);
            a = x, b = y;
        } else {
            for (std::size_t i = 0; i < n; ++i) a = (a << 8) | static_cast<unsigned char>(p[i]);
        }
        std::uint64_t h = (n * 0x9E3779B97F4A7C15ull) ^ ((a | fold) * 0xff51afd7ed558ccdull) ^
                          (((b | fold) + 0x2545F4914F6CDD1Dull) * 0xc4ceb9fe1a85ec53ull);
        h ^= h >> 29;
        return static_cast<std::size_t>(h);
    }
    // The slot that holds the name, or the free one where it would go.
    std::size_t slotof(std::string_view name) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash(name) & mask;
        while (slots_[i] != 0 && !equalsnocase(names[slots_[i] - 1], name)) i = (i + 1) & mask;
        return i;
    }
    // The key of a name, given the next one when it is new.
    std::size_t add(std::string_view name) {
        const std::size_t i = slotof(name);
        if (slots_[i] != 0) return slots_[i] - 1;
        names.push_back(name);
        slots_[i] = static_cast<std::uint32_t>(names.size());
        if (names.size() * 2 > slots_.size()) grow();
        return names.size() - 1;
    }
    void grow() {
        std::vector<std::uint32_t> bigger(slots_.size() * 2);
        const std::size_t mask = bigger.size() - 1;
        for (std::size_t k = 0; k < names.size(); ++k) {
            std::size_t i = hash(names[k]) & mask;
            while (bigger[i] != 0) i = (i + 1) & mask;
            bigger[i] = static_cast<std::uint32_t>(k + 1);
        }
        slots_.swap(bigger);
    }
};

// The replacements of placeva done in one pass over the page, when that gives the same text as
// replacing name after name: every value is free of "{", "%" and "}", and no placeholder that is
// replaced stands right after "{", "%" or a name character. A placeholder that was not in the
// page before needs its "{%" and "}" from the page and, between them, only name characters and
// replaced placeholders, the leftmost of which would stand after one of those three; so none can
// form, each pass replaces exactly the placeholders of its name that the page held, and the
// passes do not depend on each other. Nothing when that does not hold.
std::optional<std::string> replaceinonepass(const std::string& text, const Sites& found, PageValues& values) {
    struct Name {
        bool replaced = false;
        std::string value;
        std::size_t length = 0;  // of "{%name}"
        std::size_t count = 0;   // its placeholders in the page
    };
    std::vector<Name> replace(found.names.size());  // by key: what replaces it
    std::vector<std::size_t> order;                 // keys in the order the passes would take them
    order.reserve(found.names.size());
    bool clean = true;
    eachword(text, [&](std::string_view word) {
        if (!clean) return;
        const std::string_view name = nameofword(word);
        const std::size_t key = found.find(name);
        if (key == std::string::npos || replace[key].replaced) return;
        Name& n = replace[key];
        n = Name{true, values.of(name), name.size() + 3, 0};
        if (n.value.find_first_of("{%}") != std::string::npos) clean = false;
        order.push_back(key);
    });
    if (!clean) return std::nullopt;
    for (const auto& site : found.sites) {
        Name& n = replace[site.key];
        if (!n.replaced) continue;
        ++n.count;
        const std::size_t at = site.at;
        if (at > 0 && (isnamechar(text[at - 1]) || text[at - 1] == '%' || text[at - 1] == '{'))
            return std::nullopt;
    }
    // Name after name, a pass that would make the page larger than the limit stops the build.
    std::size_t size = text.size();
    for (const std::size_t k : order) {
        const Name& n = replace[k];
        size = size - n.count * n.length + n.count * n.value.size();
        if (n.count != 0 && size > kPageExpansionLimit) throw PageTooLarge{};
    }
    std::string out;
    out.reserve(size);
    std::size_t from = 0;
    for (const auto& site : found.sites) {
        const Name& n = replace[site.key];
        if (!n.replaced) continue;
        out.append(text, from, site.at - from);
        out.append(n.value);
        from = site.end;
    }
    out.append(text, from, std::string::npos);
    return out;
}

}  // namespace

std::string placeva(const std::string& cont, const CurrentProject& project, RegexCache* cache) {
    std::size_t work = 0;
    return placeva(cont, project, cache, work);
}

void releasethreadvariables() {
    delete threadsplit;
    threadsplit = nullptr;
}

std::string placeva(const std::string& cont, const CurrentProject& project, RegexCache* /*cache*/,
                    std::size_t& work) {
    // Matches come from the incoming text; the working copy changes underneath them, so a value
    // that contains a placeholder is only touched if that placeholder is matched later anyway.
    const std::string& snapshot = cont;
    if (snapshot.find("{%") == std::string::npos) return cont;
    const SplitVariables& split = splitvariables(project);
    // Pages repeat the same placeholders many times, and the first replacement of a name takes
    // every copy. Keeping the set of names the working text still holds lets every match whose
    // name is not among them go by without a pass over the page: its replacement would find
    // nothing. The set changes only by the name just replaced, unless a value holds placeholder
    // characters or a replacement joins the text around it into a new placeholder; then it is
    // taken afresh from the text.
    const Sites found(cont);
    PageValues pagevalues(cont, project, split.names, split.values);
    if (auto once = replaceinonepass(cont, found, pagevalues)) return std::move(*once);
    const std::vector<std::string> words = placeholderwords(snapshot);
    std::unordered_set<std::string> present;
    for (const std::string_view name : found.names) present.insert(asciiupper(std::string(name)));

    std::string working = cont;
    std::unordered_set<std::string> replaced;
    for (const std::string& word : words) {
        // A repeated group keeps its last repetition only: {%h5title} names "title".
        const std::string name = placeholdername(word);
        const std::string key = asciiupper(name);
        if (present.count(key) == 0) continue;
        const std::string value = pagevalues.of(name);
        // A name replaced before is back only through values or joins: that work is what can
        // grow without bound (values that bring each other back), so it is what the limit counts.
        if (!replaced.insert(key).second) work += working.size();
        const bool valueclean = value.find_first_of("{%}") == std::string::npos;
        bool mayaddplaceholders = false;
        replacetracked(working, "{%" + name + "}", value, valueclean, mayaddplaceholders);
        if (mayaddplaceholders) {
            work += working.size();
            collectplaceholders(working, present);
        } else {
            present.erase(key);
        }
        if (work > kPageWorkLimit) throw PageTooLarge{};
    }
    return working;
}

}  // namespace zvk
