/*
 * Collects build warnings and output counts in a BuildReport, reached through a thread-local
 * context that ReportScope sets for a build and PageScope for the page being expanded. The note
 * functions read that context, do nothing without a report (or page), fill a message pattern and
 * add it to the report. The report drops duplicates by kind, page and subject under its mutex.
 * Page warnings can also be recorded in a per-page list that replay adds again later with the
 * step's output count. encodingclass sorts text into ASCII, UTF-8, other or mixed, which the
 * encoding warnings compare between a page and its fragments.
 */
#include "generate/warnings.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "generate/textfile.h"
#include "platform/encoding.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace zvk {

namespace {

// %check here takes one of the two hints below, which notefragment chooses by the include name's
// extension.
constexpr const char* kIncludeMissing =
    "警告：页面 %page 中的 <include file=\"%name\"> 找不到文件 %path，该处留空；%check";
constexpr const char* kIncludeCheckName = "请检查文件名（从开发目录算起，不写扩展名）";
constexpr const char* kIncludeCheckExtension =
    "指令中的文件名已带扩展名 %name，生成时还会再加上 .html，请去掉指令中的 %name";
// "{%%%name}" comes out as "{%" + name + "}": "%%" gives the first "%", then "%name" the name.
constexpr const char* kPlaceholderUndefined =
    "警告：页面 %page 中的占位符 {%%%name} 没有定义，已替换为空；"
    "请在项目的变量名中加上 %name、在同一行的变量值中填写它的值，或检查拼写"
    "（系统变量：osspath、adminpath、remosubpath、csspath、"
    "jsversion、imagepath、website）";
constexpr const char* kSourceMissing =
    "警告：开发目录 %path 不存在，没有生成任何页面；请在“项目管理”中检查该项目的开发目录";
constexpr const char* kSourceRelative =
    "警告：开发目录 %path 是相对路径，本次按当前目录解析为 %name；请在“项目管理”中填写完整路径";
constexpr const char* kAdminpathEmpty =
    "警告：站点根目录（adminpath）为空，生成时加入页面的样式和脚本引用成了相对路径，一级目录中的页面会指向 "
    "home/home/index.css 这样的地址；请在“项目管理”中填写站点根目录，如 /";
constexpr const char* kSkippedExtension =
    "警告：文件 %path 不会生成：只有扩展名为 .html 的文件才是页面；如果它是页面，请改名为 %name";
constexpr const char* kSkippedAtRoot =
    "警告：文件 %path 直接放在开发目录下，不会生成：页面要放在开发目录的一级子目录中，如 %name";
constexpr const char* kMixedEncoding =
    "警告：页面 %page 混有 UTF-8 和其他编码（如 GBK）的文字，浏览器只能按一种编码显示，另一部分会成为乱码；"
    "请把整个页面存为同一种编码";
constexpr const char* kFragmentEncoding =
    "警告：页面 %page 是%name，它包含的 %path 却是%check，插入后页面混有两种编码；请把两者存为同一种编码";

// Names of a page file that the build leaves out although people mean them as pages.
constexpr const char* kPageLikeExtensions[] = {"htm", "shtml", "xhtml"};

// The message with its fields put in: %page, %name, %path, %check ("%%" stands for "%").
std::string format(const char* pattern, const std::string& page, const std::string& name,
                   const std::string& path = {}, const std::string& check = {}) {
    std::string out;
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        const std::string_view rest(p + 1);
        // "%%" writes one "%" and skips the second; a "%" followed by no known field is kept, and
        // the text after it is copied as is.
        if (rest.starts_with("%")) {
            out += '%';
            p += 1;
        } else if (rest.starts_with("page")) {
            // p moves to the field's last letter; the loop's ++p steps past it.
            out += page, p += 4;
        } else if (rest.starts_with("name")) {
            out += name, p += 4;
        } else if (rest.starts_with("path")) {
            out += path, p += 4;
        } else if (rest.starts_with("check")) {
            out += check, p += 5;
        } else {
            out += '%';
        }
    }
    return out;
}

// The page class passed here is only utf8 or other; a fragment's class can also be mixed, which
// takes the default.
const char* encodingname(EncodingClass e) {
    switch (e) {
        case EncodingClass::utf8:
            return "UTF-8 编码";
        case EncodingClass::other:
            return "其他编码（如 GBK）";
        default:
            return "混有两种编码的文字";
    }
}

// What the build running on this thread notes to, and the page it expands.
struct Context {
    BuildReport* report = nullptr;
    const std::string* page = nullptr;
    std::vector<NotedWarning>* noted = nullptr;  // the page's warnings, when its step is recorded
    // Reset to ascii by each PageScope and set by notepagetext; notefragment checks encodings only
    // after notepagetext has classified the page.
    EncodingClass pageencoding = EncodingClass::ascii;
    // Fragments' encodings, by path, for this build: pages share a handful of fragments. Made
    // when first needed and freed when the report scope ends: a thread-local object with a
    // destructor of its own is destroyed by the Windows build's runtime after the thread's
    // storage has been freed, which crashes the ending thread.
    std::unordered_map<std::string, EncodingClass>* fragments = nullptr;
};
// Each thread has its own context, so threads building pages at once note to their own report and
// page.
thread_local Context context;

// Called when a report scope starts and ends, so fragment encodings found in one build are not
// reused in the next.
void forgetfragments() {
    delete context.fragments;
    context.fragments = nullptr;
}

// Whether bytes[from, to), all above 0x7F, are UTF-8 characters of three bytes or more, at least
// two of them: how text in Chinese looks in UTF-8, and what GBK bytes almost never make by chance.
bool isutf8run(std::string_view bytes, std::size_t from, std::size_t to) {
    std::size_t characters = 0;
    for (std::size_t i = from; i < to;) {
        char32_t cp;
        // Decoding sees only bytes before to, so a character cannot reach past the run; any length
        // below 3 rejects the whole run. Six bytes read as two three-byte characters give true;
        // one three-byte character gives false.
        const std::size_t n = utf8decode(bytes.substr(0, to), i, cp);
        if (n < 3) return false;
        i += n;
        ++characters;
    }
    return characters >= 2;
}

std::string shown(const std::string& path) { return utf8orgbk(path); }

// A warning about the page being expanded; the caller has checked that there is one.
void notepage(WarningKind kind, const std::string& subject, std::string text) {
    // When the page's warnings are recorded, only those new to the report go into the list, so a
    // replay does not add them twice; text is copied into add because it is still needed for the
    // list.
    const std::string& page = *context.page;
    if (context.noted == nullptr) {
        context.report->add(kind, page, subject, std::move(text));
        return;
    }
    if (context.report->add(kind, page, subject, text))
        context.noted->push_back(NotedWarning{kind, page, subject, std::move(text)});
}

}  // namespace

EncodingClass encodingclass(std::string_view text) {
    // Only text that is neither pure ASCII nor well-formed UTF-8 is scanned: each run of bytes at
    // or above 0x80 between ASCII bytes is tested, and one run that looks like UTF-8 makes the
    // whole text mixed.
    switch (utf8kind(text)) {
        case Utf8Kind::ascii:
            return EncodingClass::ascii;
        case Utf8Kind::utf8:
            return EncodingClass::utf8;
        case Utf8Kind::invalid:
            break;
    }
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) ++end;
        if (isutf8run(text, i, end)) return EncodingClass::mixed;
        i = end;
    }
    return EncodingClass::other;
}

bool BuildReport::add(WarningKind kind, const std::string& page, const std::string& subject,
                      std::string text) {
    // Kind, page and subject joined by NUL bytes, so "ab"+"c" and "a"+"bc" give different keys.
    std::string key = std::to_string(static_cast<int>(kind));
    key.append(1, '\0').append(page).append(1, '\0').append(subject);
    std::lock_guard lock(mutex_);
    // The first warning with a key wins; later ones return false and their text is dropped.
    if (!keys_.insert(std::move(key)).second) return false;
    BuildWarning w;
    w.kind = kind;
    w.page = page;
    w.text = std::move(text);
    warnings_.push_back(std::move(w));
    return true;
}

void BuildReport::replay(const std::vector<NotedWarning>& warnings, std::size_t outputs) {
    // Each add takes the lock itself, so the lock is taken only after the loop; warnings already
    // present are skipped.
    for (const NotedWarning& w : warnings) add(w.kind, w.page, w.subject, w.text);
    std::lock_guard lock(mutex_);
    counts_.unchanged += outputs;
}

void BuildReport::output(const std::string& filename, bool changed) {
    std::lock_guard lock(mutex_);
    // Outputs that did not change count as unchanged whatever they are; changed .html files (any
    // case) count as pages, the rest as copies.
    if (!changed)
        ++counts_.unchanged;
    else if (equalsnocase(extensionof(filename), "html"))
        ++counts_.pages;
    else
        ++counts_.copies;
}

BuildCounts BuildReport::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

std::vector<BuildWarning> BuildReport::warnings(const CurrentProject& project) const {
    std::vector<BuildWarning> out;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock, sorted outside it.
        out = warnings_;
    }
    // A page's place: its folder below the development folder ("" directly in it) and its name.
    auto place = [&project](const std::string& page) {
        // With source "/s/", "/s/news/a.html" gives ("news", "a.html") and "/s/a.html" gives ("",
        // "a.html").
        std::string rel = page.starts_with(project.source) ? page.substr(project.source.size()) : page;
        const auto slash = rel.find('/');
        if (slash == std::string::npos) return std::pair<std::string, std::string>({}, rel);
        return std::pair<std::string, std::string>(rel.substr(0, slash), rel.substr(slash + 1));
    };
    // Found by threads in any order: put in the order a build on one thread finds them.
    std::stable_sort(out.begin(), out.end(), [&](const BuildWarning& a, const BuildWarning& b) {
        // Warnings without a page (about the development folder) come first; stable_sort keeps the
        // report's order among warnings of one page.
        if (a.page.empty() || b.page.empty()) return a.page.empty() && !b.page.empty();
        const auto [afolder, aname] = place(a.page);
        const auto [bfolder, bname] = place(b.page);
        if (const int c = comparenames(afolder, bfolder); c != 0) return c < 0;
        return comparenames(aname, bname) < 0;
    });
    for (BuildWarning& w : out) {
        if (w.page.empty() || w.kind == WarningKind::pageskipped) continue;
        const auto [folder, name] = place(w.page);
        // Skipped files get no output name. With isindex, "index/a.html" is written as "a.html";
        // otherwise as "folder/name".
        w.pageout = project.isindex && folder == "index" ? name : folder + "/" + name;
    }
    return out;
}

// The outer report is saved, so a nested scope gives it back when it ends.
ReportScope::ReportScope(BuildReport* report) : previous_(context.report) {
    context.report = report;
    forgetfragments();
}

ReportScope::~ReportScope() {
    context.report = previous_;
    forgetfragments();
}

BuildReport* currentreport() { return context.report; }

// The page is held by reference and must outlive the scope; its end clears the page rather than
// restoring an outer one.
PageScope::PageScope(const std::string& page, std::vector<NotedWarning>* noted) {
    context.page = &page;
    context.noted = noted;
    context.pageencoding = EncodingClass::ascii;
}

PageScope::~PageScope() {
    context.page = nullptr;
    context.noted = nullptr;
}

void notesource(const CurrentProject& project, bool haspagefolders) {
    BuildReport* report = context.report;
    if (report == nullptr) return;
    const std::string& source = project.source;
    // One trailing slash is removed for the checks and messages ("src/" becomes "src"); "/" stays
    // as it is.
    const std::string folder =
        source.size() > 1 && source.back() == '/' ? source.substr(0, source.size() - 1) : source;
    if (!isabsolutepath(source))
        report->add(WarningKind::sourcerelative, "", "",
                    format(kSourceRelative, "", resolvedpath(folder), shown(folder)));
    if (!direxists(folder)) {
        report->add(WarningKind::sourcemissing, "", "", format(kSourceMissing, "", "", shown(folder)));
        // With no folder to list, the checks below are skipped.
        return;
    }
    if (haspagefolders && !project.isremo && trimcontrol(project.adminpath).empty())
        report->add(WarningKind::adminpathempty, "", "", kAdminpathEmpty);
    // Files directly in the development folder with an .html or .htm extension are warned as
    // skipped, with "home/" plus the name suggested as a place.
    for (const DirEntry& e : listentries(source)) {
        if (e.isdir) continue;
        const std::string_view ext = extensionof(e.name);
        if (e.name.find('.') == std::string::npos || !(equalsnocase(ext, "html") || equalsnocase(ext, "htm")))
            continue;
        const std::string path = source + e.name;
        report->add(WarningKind::pageskipped, path, "",
                    format(kSkippedAtRoot, "", shown("home/" + e.name), shown(path)));
    }
}

void notefile(const std::string& folder, const std::string& name) {
    BuildReport* report = context.report;
    if (report == nullptr) return;
    const auto dot = name.rfind('.');
    // Only htm, shtml and xhtml files are warned; the suggested name swaps the last extension, so
    // "a.htm" becomes "a.html".
    if (dot == std::string::npos) return;
    const std::string_view ext = std::string_view(name).substr(dot + 1);
    if (std::none_of(std::begin(kPageLikeExtensions), std::end(kPageLikeExtensions),
                     [&](const char* e) { return equalsnocase(ext, e); }))
        return;
    const std::string path = folder + name;
    report->add(WarningKind::pageskipped, path, "",
                format(kSkippedExtension, "", shown(name.substr(0, dot) + ".html"), shown(path)));
}

void notepagetext(std::string_view text) {
    if (context.report == nullptr || context.page == nullptr) return;
    context.pageencoding = encodingclass(text);
    if (context.pageencoding == EncodingClass::mixed)
        notepage(WarningKind::mixedencoding, "", format(kMixedEncoding, shown(*context.page), ""));
}

void notefragment(const std::string& name, const std::string& path, std::string_view content) {
    BuildReport* report = context.report;
    if (report == nullptr || context.page == nullptr) return;
    const std::string& page = *context.page;
    // Empty content counts as a missing include only when no file exists at path; an existing
    // empty fragment is not warned.
    if (content.empty()) {
        if (fileexists(path)) return;
        // The extension is always added, so a name that carries one looks for ".html.html".
        const auto dot = name.rfind('.');
        const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
        // A name ending in .html or .htm gets the hint to drop its extension; any other gets the
        // hint to check the name.
        const bool named = equalsnocase(ext, ".html") || equalsnocase(ext, ".htm");
        notepage(WarningKind::includemissing, path,
                 format(kIncludeMissing, shown(page), shown(name), shown(path),
                        named ? format(kIncludeCheckExtension, "", ext) : kIncludeCheckName));
        return;
    }
    const EncodingClass pagee = context.pageencoding;
    // An ASCII page fits any fragment, and a mixed page has already been warned.
    if (pagee == EncodingClass::ascii || pagee == EncodingClass::mixed) return;
    // Made on first need and freed by forgetfragments; each path is classified once per build.
    if (context.fragments == nullptr) context.fragments = new std::unordered_map<std::string, EncodingClass>;
    auto known = context.fragments->find(path);
    if (known == context.fragments->end())
        known = context.fragments->emplace(path, encodingclass(content)).first;
    const EncodingClass fragmente = known->second;
    // An ASCII fragment fits any page; a UTF-8 page with an other-encoded fragment is warned.
    if (fragmente == EncodingClass::ascii || fragmente == pagee) return;
    notepage(
        WarningKind::fragmentencoding, path,
        format(kFragmentEncoding, shown(page), encodingname(pagee), shown(path), encodingname(fragmente)));
}

void noteundefined(std::string_view name) {
    if (context.report == nullptr || context.page == nullptr) return;
    const std::string n(name);
    // The name is the subject, so each undefined name is warned once per page however often it
    // appears.
    notepage(WarningKind::placeholderundefined, n,
             format(kPlaceholderUndefined, shown(*context.page), shown(n)));
}

void noteoutput(const std::string& filename, bool changed) {
    // Without a report the output is not counted.
    if (context.report != nullptr) context.report->output(filename, changed);
}

}  // namespace zvk
