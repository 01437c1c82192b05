#include "generate/stamping.h"

#include <string.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "generate/regex.h"
#include "generate/textfile.h"
#include "generate/variables.h"
#include "platform/encoding.h"

namespace zvk {

namespace {

constexpr const char* kCrLf = "\r\n";

struct Check {
    std::string pattern;
    std::string insertion;
    bool pageindependent;  // the same pattern for every page of the build: worth a JIT compile
    // Text every match must contain, or "" when that is not known: lets most pages skip the
    // regular expression engine, which would otherwise scan every "<" of the page.
    std::string required;
    // When the pieces are plain text, the pattern is a start ("<script", blanks, "src=\"" when
    // script is set) followed by lead, then literal anchors each after a lazy "(.*?)" gap.
    bool literal = false;
    bool script = false;
    std::string lead;
    std::vector<std::string> anchors;
};

// Where the line that holds position i ends: "." matches neither a line ending (any Unicode one)
// nor a byte sequence that is not UTF-8.
std::size_t lineend(const std::string& page, std::size_t i) {
    const std::size_t n = page.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(page[i]);
        if (c < 0x80) {
            if (c == '\n' || c == '\r' || c == 0x0b || c == 0x0c) return i;
            ++i;
            continue;
        }
        std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (i + len > n || !isvalidutf8(std::string_view(page).substr(i, len))) return i;
        if (len == 2 && c == 0xC2 && static_cast<unsigned char>(page[i + 1]) == 0x85) return i;  // NEL
        if (len == 3 && c == 0xE2 && static_cast<unsigned char>(page[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(page[i + 2]) == 0xA8 ||
             static_cast<unsigned char>(page[i + 2]) == 0xA9))
            return i;  // LS, PS
        i += len;
    }
    return n;
}

bool isregexspace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Whether the pattern matches anywhere, found in one pass: each lazy gap only has to reach the
// next anchor on the same line, and taking the first occurrence of every anchor leaves the most
// room for the rest. The engine instead retries every start and every split, which on a long
// minified line takes minutes.
bool literalfound(const std::string& page, const Check& c) {
    std::size_t from = 0, triedline = std::string::npos, triedfrom = 0;
    for (;;) {
        std::size_t start, end;
        if (c.script) {
            start = page.find("<script", from);
            if (start == std::string::npos) return false;
            from = start + 1;
            std::size_t i = start + 7;
            const std::size_t blanks = i;
            while (i < page.size() && isregexspace(page[i])) ++i;
            if (i == blanks || page.compare(i, 5, "src=\"") != 0) continue;
            end = i + 5;
            if (page.compare(end, c.lead.size(), c.lead) != 0) continue;
            end += c.lead.size();
        } else {
            start = page.find(c.lead, from);
            if (start == std::string::npos) return false;
            from = start + 1;
            end = start + c.lead.size();
        }
        const std::size_t line = lineend(page, end);
        // A later start on a line where an earlier one found nothing finds nothing either.
        if (line == triedline && end >= triedfrom) continue;
        triedline = line;
        triedfrom = end;
        std::size_t pos = end;
        bool all = true;
        for (const std::string& anchor : c.anchors) {
            const std::size_t at = page.find(anchor, pos);
            if (at == std::string::npos || at + anchor.size() > line) {
                all = false;
                break;
            }
            pos = at + anchor.size();
        }
        if (all) return true;
    }
}

// True when valid UTF-8 text holds no line ending.
bool onelineutf8(const std::string& text) { return lineend(text, 0) == text.size(); }

// True when text is matched literally by the regular expression engine.
bool isplain(const std::string& text) { return text.find_first_of("\\^$.[|()?*+{") == std::string::npos; }

// Raised for a name that is not UTF-8 and uses pattern syntax the one-pass search does not take:
// such a pattern has no meaning the engine could give it.
constexpr const char* kBytesPatternMessage =
    "文件夹名或页面名不是 UTF-8 编码，且含有无法按字节匹配的正则表达式写法";

// Counts in the page as it stands, so a reference inserted by an earlier check is seen by the
// later ones; the compile happens here, so a bad pattern fails at the check that needs it.
bool hasreference(const std::string& page, const Check& check, RegexCache* cache, bool shortcuts) {
    if (!shortcuts) {
        std::unique_ptr<Regex> own;
        const Regex& re = (cache != nullptr && check.pageindependent)
                              ? cache->get(check.pattern, true)
                              : *(own = std::make_unique<Regex>(check.pattern));
        return re.found(page);
    }
    const bool literalabsent =
        !check.required.empty() && findexact(page, check.required) == std::string_view::npos;
    // A page-dependent pattern whose pieces are plain text and UTF-8 cannot fail to compile, and
    // is never used twice: when its literal is absent there is nothing to compile or match.
    if (literalabsent && !check.pageindependent) return false;
    if (check.literal && !check.pageindependent) return literalfound(page, check);
    // The engine decides what the pattern means, or that it is none (its error ends the build).
    // A name in another encoding is checked in the shape the engine can read: the same syntax at
    // the same offsets, its foreign bytes standing for themselves.
    const bool utf8 = isvalidutf8(check.pattern);
    std::unique_ptr<Regex> own;
    const Regex* re = nullptr;
    const Regex* shape = nullptr;
    if (!utf8) {
        own = std::make_unique<Regex>(utf8shape(check.pattern));
        shape = own.get();
    } else if (cache != nullptr && check.pageindependent) {
        re = &cache->get(check.pattern, true);
    } else {
        own = std::make_unique<Regex>(check.pattern);
        re = own.get();
    }
    if (shape == nullptr) shape = re;
    if (literalabsent) return false;
    if (check.literal) return literalfound(page, check);
    // Lazy groups around the names backtrack over every tag of a long line; the one-pass search
    // gives the same answer in time proportional to the page.
    if (auto linear = LinearSearch::make(check.pattern, *shape)) return linear->found(page);
    if (re == nullptr) throw RegexSearchFailed(kBytesPatternMessage);
    return re->found(page);
}

// The checks in the order they run: the page's style sheet, the shared style sheet, api.js, the
// page's script, the shared script. The shared ones are the same for every page of a build.
enum { kPageCss, kCommonCss, kApiJs, kPageJs, kCommonJs, kChecks };

bool holdshead(const std::string& insertion) { return findnocase("</head>", insertion, 1) != 0; }

}  // namespace

// The references that go into pages written in one encoding: the prefix P, the version V and the
// insertions of the shared files, in check order (the page's own two left empty).
struct Encoded {
    std::string P, V;
    std::string insertions[kChecks];
};

struct Stamper::Shared {
    bool shortcuts = true;
    Check checks[kChecks];  // the shared files' checks; their insertions are utf8's
    bool sharedholdhead = false;
    Encoded utf8;
    // For pages in GBK, when the settings or the version hold more than ASCII: they go into such a
    // page in GBK, a character GBK cannot hold as a numeric character reference.
    std::optional<Encoded> gbk;
};

namespace {

std::string cssinsertion(const std::string& P, const std::string& name, const std::string& V) {
    return "<link rel=\"stylesheet\" type=\"text/css\" href=\"" + P + name + ".css?v=" + V + "\" />";
}

std::string scriptinsertion(const std::string& P, const std::string& file, const std::string& V) {
    return kCrLf + ("<script src=\"" + P + file + "?v=" + V + "\" type=\"text/javascript\"></script>") +
           kCrLf;
}

Encoded encoded(const CurrentProject& project, TextEncoding encoding) {
    auto in = [&](const std::string& value) { return valueinpage(value, encoding); };
    Encoded e;
    e.P = project.isremo ? in(project.osspath) + in(project.remosubpath) : in(project.adminpath);
    e.V = in(project.jsversion);
    e.insertions[kCommonCss] = kCrLf + cssinsertion(e.P, "common", e.V) + kCrLf;
    e.insertions[kApiJs] = scriptinsertion(e.P, "api.js", e.V);
    e.insertions[kCommonJs] = scriptinsertion(e.P, "common.js", e.V);
    return e;
}

// A name on disk as the checks look for it: a name is characters, and one that is not UTF-8 is
// read as GBK, the encoding Chinese sites name their files in. Its bytes never act as pattern
// syntax: GBK's second bytes include "[", "\\", "]", "^", "{", "|" and "}" (區 is 85 5E).
// The page is read the same way, so bytes that are not GBK either (U+FFFD) meet their like.
std::string namechecked(const std::string& name) { return isvalidutf8(name) ? name : gbktoutf8(name); }

// The name as it goes into a page written in the given encoding. A GBK name goes into a UTF-8 page
// in UTF-8, unless the page is all ASCII: nothing then says which encoding the browser reads it
// in, and the name keeps its bytes, as does one that does not read cleanly as GBK either (the
// reference must name that very file).
std::string nameinpage(const std::string& name, TextEncoding encoding, const std::string& page) {
    if (isvalidutf8(name)) return valueinpage(name, encoding);
    if (encoding == TextEncoding::gbk || isasciitext(page)) return name;
    std::string text = gbktoutf8(name);
    return text.find("\xEF\xBF\xBD") == std::string::npos ? text : name;
}

// Puts each missing reference, in check order, before every "</head>" of text. missing(k) answers
// for check k on the text as it stands, so a reference inserted by an earlier check is seen by
// the later ones. An insertion that holds no "</head>" of its own cannot make or break one (it
// starts with a line break or "<link", and "</head>" does not overlap itself), so with placesknown
// the places found once hold for every insertion; otherwise (and without shortcuts, the reference
// the fast way is held to) each insertion is a plain replacement.
template <class Missing>
std::string insertmissing(std::string text, const std::string* const (&insertions)[kChecks], bool placesknown,
                          Missing missing) {
    std::vector<std::size_t> heads;  // where each "</head>" of text starts
    bool headsfound = false;
    for (int k = 0; k < kChecks; ++k) {
        if (!missing(k, text)) continue;
        const std::string& in = *insertions[k];
        if (!placesknown) {
            text = replacenocase(text, "</head>", in + "</head>");
            continue;
        }
        if (!headsfound) {
            for (std::size_t at = findnocase("</head>", text, 1); at != 0;
                 at = findnocase("</head>", text, at + 7))
                heads.push_back(at - 1);
            headsfound = true;
        }
        if (heads.empty()) continue;
        // A new string each time: reserving on one that held a shorter text would double its room,
        // and the page is kept that way until it is written.
        std::string next;
        next.reserve(text.size() + heads.size() * in.size());
        std::size_t from = 0;
        for (std::size_t h = 0; h < heads.size(); ++h) {
            next.append(text, from, heads[h] - from);
            next.append(in);
            next.append("</head>");  // as the replacement writes it, whatever its case was
            from = heads[h] + 7;
            heads[h] += (h + 1) * in.size();
        }
        next.append(text, from, std::string::npos);
        text.swap(next);
    }
    return text;
}

}  // namespace

Stamper::Stamper(const CurrentProject& project, bool shortcuts) {
    auto made = std::make_shared<Shared>();
    Shared& sh = *made;
    sh.shortcuts = shortcuts;
    sh.utf8 = encoded(project, TextEncoding::utf8);
    if (!isasciitext(project.osspath + project.remosubpath + project.adminpath + project.jsversion))
        sh.gbk = encoded(project, TextEncoding::gbk);
    // The shared files' patterns look for the placeholder text with isremo (which substitution has
    // already replaced by now) and for adminpath followed by another "/" without it.
    const std::string shared =
        project.isremo ? "\\{\\%osspath\\}" + project.remosubpath + "/" : project.adminpath + "/";
    // When the inserted settings hold no pattern syntax, each pattern is literal text around lazy
    // groups, so a match must contain these pieces as they stand.
    const std::string& sharedpiece = project.isremo ? project.remosubpath : project.adminpath;
    const bool sharedplain = isplain(sharedpiece);
    const bool sharedliteral = sharedplain && isvalidutf8(sharedpiece) && onelineutf8(sharedpiece);
    const std::string sharedtext =
        project.isremo ? "{%osspath}" + project.remosubpath + "/" : project.adminpath + "/";
    auto need = [](bool plain, std::string text) { return plain ? text : std::string(); };

    Check* c = sh.checks;
    c[kCommonCss] = {
        "<link rel=\"stylesheet\" type=\"text/css\" href=\"" + shared + "common\\.css(.*?)\"(.*?)/>",
        sh.utf8.insertions[kCommonCss],
        true,
        need(sharedplain, sharedtext + "common.css"),
        false,
        false,
        {},
        {}};
    c[kApiJs] = {"<script\\s+src=\"" + shared + "api\\.js(.*?)\"(.*?)>(.*?)</script>",
                 sh.utf8.insertions[kApiJs],
                 true,
                 need(sharedplain, sharedtext + "api.js"),
                 false,
                 false,
                 {},
                 {}};
    c[kCommonJs] = {"<script\\s+src=\"" + shared + "common\\.js(.*?)\"(.*?)>(.*?)</script>",
                    sh.utf8.insertions[kCommonJs],
                    true,
                    need(sharedplain, sharedtext + "common.js"),
                    false,
                    false,
                    {},
                    {}};
    if (sharedliteral) {
        c[kCommonCss].literal = true;
        c[kCommonCss].lead = "<link rel=\"stylesheet\" type=\"text/css\" href=\"" + sharedtext + "common.css";
        c[kCommonCss].anchors = {"\"", "/>"};
        c[kApiJs].literal = c[kApiJs].script = true, c[kApiJs].lead = sharedtext + "api.js",
        c[kApiJs].anchors = {"\"", ">", "</script>"};
        c[kCommonJs].literal = c[kCommonJs].script = true, c[kCommonJs].lead = sharedtext + "common.js";
        c[kCommonJs].anchors = {"\"", ">", "</script>"};
    }
    sh.sharedholdhead = holdshead(c[kCommonCss].insertion) || holdshead(c[kApiJs].insertion) ||
                        holdshead(c[kCommonJs].insertion);
    shared_ = std::move(made);
}

std::string Stamper::stamp(std::string page, const std::string& folder, const std::string& base,
                           RegexCache* cache) const {
    const Shared& sh = *shared_;
    const bool shortcuts = sh.shortcuts;
    // A page in GBK is checked as the same page in UTF-8 (a GBK character is one character to ".",
    // and a name is characters, whatever bytes GBK gives them), and its references go in in GBK.
    const TextEncoding encoding = encodingof(page);
    const bool gbk = encoding == TextEncoding::gbk;
    const std::string F = namechecked(folder), B = namechecked(base);
    const std::string& P = sh.utf8.P;
    const std::string& V = sh.utf8.V;
    const bool pageplain =
        isplain(F) && isplain(B) && isvalidutf8(F) && isvalidutf8(B) && onelineutf8(F) && onelineutf8(B);
    // A plain page's own patterns are only matched through their pieces (see hasreference): the
    // pattern text is made when the engine may need it.
    const bool needpattern = !shortcuts || !pageplain;
    const std::string name = F + "/" + B;

    Check css;
    if (needpattern) css.pattern = "<link (.*?)src=\"(.*?)" + F + "/" + B + "\\.css(.*?)\"(.*?)>";
    const std::string inpage =
        gbk ? name : nameinpage(folder, encoding, page) + "/" + nameinpage(base, encoding, page);
    css.insertion = cssinsertion(P, inpage, V);
    css.pageindependent = false;
    Check js;
    if (needpattern) js.pattern = "<script\\s+src=\"(.*?)" + F + "/" + B + "\\.js(.*?)\"(.*?)>(.*?)</script>";
    js.insertion = scriptinsertion(P, inpage + ".js", V);
    js.pageindependent = false;
    if (pageplain) {
        css.required = name + ".css";
        js.required = name + ".js";
        css.literal = true, css.lead = "<link ", css.anchors = {"src=\"", css.required, "\"", ">"};
        js.literal = js.script = true, js.anchors = {js.required, "\"", ">", "</script>"};
    }
    const Check* checks[kChecks] = {&css, &sh.checks[kCommonCss], &sh.checks[kApiJs], &js,
                                    &sh.checks[kCommonJs]};
    const std::string* utf8insertions[kChecks];
    for (int k = 0; k < kChecks; ++k) utf8insertions[k] = &checks[k]->insertion;
    const bool placesknown =
        shortcuts && !sh.sharedholdhead && !holdshead(css.insertion) && !holdshead(js.insertion);
    auto check = [&](int k, const std::string& text) {
        return !hasreference(text, *checks[k], cache, shortcuts);
    };
    if (!gbk) return insertmissing(std::move(page), utf8insertions, placesknown, check);

    // The checks run on the page read as UTF-8, with the UTF-8 references inserted as they go.
    bool missing[kChecks] = {};
    insertmissing(gbktoutf8(page), utf8insertions, placesknown,
                  [&](int k, const std::string& text) { return missing[k] = check(k, text); });
    const Encoded& e = sh.gbk ? *sh.gbk : sh.utf8;  // all ASCII: the same in GBK
    const std::string gbkname = nameinpage(folder, encoding, page) + "/" + nameinpage(base, encoding, page);
    const std::string gbkcss = cssinsertion(e.P, gbkname, e.V),
                      gbkjs = scriptinsertion(e.P, gbkname + ".js", e.V);
    const std::string* gbkinsertions[kChecks] = {&gbkcss, &e.insertions[kCommonCss], &e.insertions[kApiJs],
                                                 &gbkjs, &e.insertions[kCommonJs]};
    return insertmissing(std::move(page), gbkinsertions,
                         placesknown && !holdshead(gbkcss) && !holdshead(gbkjs),
                         [&](int k, const std::string&) { return missing[k]; });
}

std::string stampreferences(const std::string& page, const std::string& folder, const std::string& base,
                            const CurrentProject& project, RegexCache* cache) {
    return Stamper(project).stamp(page, folder, base, cache);
}

std::string stampreferencesplain(const std::string& page, const std::string& folder, const std::string& base,
                                 const CurrentProject& project) {
    return Stamper(project, false).stamp(page, folder, base, nullptr);
}

}  // namespace zvk
