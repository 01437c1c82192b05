#include "generate/includes.h"

#include <string_view>
#include <unordered_set>
#include <vector>

#include "generate/buildrecord.h"
#include "generate/regex.h"
#include "generate/textfile.h"
#include "generate/variables.h"
#include "generate/warnings.h"
#include "platform/encoding.h"
#include "platform/error.h"
#include "platform/fs.h"

namespace zvk {

namespace {

constexpr std::string_view kDirectiveStart = "<include file=\"";

const Regex& includeregex(RegexCache* cache) {
    if (cache != nullptr) return cache->get(kIncludeScanPattern, true);
    static const Regex compiled(kIncludeScanPattern, true);
    return compiled;
}

// The directive as matched, put back together from its two groups.
std::string directivetext(const RegexMatch& m) {
    return std::string(kDirectiveStart) + m.groups.at(0) + "\"" + m.groups.at(1) + ">";
}

// A fragment's content: its bytes with a UTF-8 byte-order mark dropped (editors on Windows add
// one, and it would otherwise land in the middle of the page), then trimmed of characters up to
// the space at both ends. A missing file gives "".
std::string trimfragment(const std::string& text) {
    std::string_view view = text;
    if (view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
    while (!view.empty() && static_cast<unsigned char>(view.front()) <= 0x20) view.remove_prefix(1);
    while (!view.empty() && static_cast<unsigned char>(view.back()) <= 0x20) view.remove_suffix(1);
    return std::string(view);
}

std::string readfragment(const CurrentProject& project, const std::string& name, FragmentCache* fragments) {
    std::string own;
    const std::string& path =
        fragments != nullptr ? fragments->pathof(project, name) : (own = includepath(project, name));
    std::string content = fragments != nullptr ? fragments->get(path) : trimfragment(readbytesfile(path));
    notefragment(name, path, content);
    return content;
}

bool isinside(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            (root == "/" || path[root.size()] == '/'));
}

// Every occurrence, exactly as written, left to right; inserted text is not searched again.
std::string replaceall(std::string_view text, std::string_view oldtext, std::string_view newtext) {
    if (oldtext.empty()) return std::string(text);
    std::string result;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(oldtext, pos)) != std::string_view::npos;
         pos = hit + oldtext.size()) {
        if (result.size() + (hit - pos) + newtext.size() > kPageExpansionLimit) throw PageTooLarge{};
        result.append(text.substr(pos, hit - pos));
        result.append(newtext);
    }
    result.append(text.substr(pos));
    return result;
}

// Directives already replaced in one text, compared as the replacement compares them (ASCII case
// ignored). The first replacement takes every copy; a later match of the same directive finds only
// copies that arrived with content inserted since, and that repeated work is what can grow without
// bound (fragments that include themselves), so it is what kPageWorkLimit counts.
class Replaced {
  public:
    // Whether directive was replaced before; adds the pass over text to work when it was.
    bool again(const std::string& directive, std::size_t textsize, std::size_t& work) {
        std::string key = directive;
        for (char& c : key) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        if (keys_.insert(std::move(key)).second) return false;
        work += textsize;
        if (work > kPageWorkLimit) throw PageTooLarge{};
        return true;
    }

  private:
    std::unordered_set<std::string> keys_;
};

// The second level: directives inside an included fragment are expanded once, and whatever they
// bring in stays as written, so a fragment that includes itself cannot loop.
std::string expandsecondlevel(std::string content, const CurrentProject& project, RegexCache* cache,
                              FragmentCache* fragments, std::size_t& work) {
    if (content.find(kDirectiveStart) == std::string::npos) return content;
    // The matches of the content as it came, found before any replacement.
    const std::vector<RegexMatch> matches = includeregex(cache).findall(content);
    Replaced replaced;
    for (const RegexMatch& m : matches) {
        const std::string directive = directivetext(m);
        const std::string fragment = readfragment(project, m.groups.at(0), fragments);
        // Exact text, so a copy that is absent means the pass would change nothing.
        if (replaced.again(directive, content.size(), work) && content.find(directive) == std::string::npos)
            continue;
        content = replaceall(content, directive, fragment);
    }
    return content;
}

}  // namespace

std::string includepath(const CurrentProject& project, const std::string& name) {
    return project.source + thpa(name, true) + ".html";
}

FragmentCache::FragmentCache(const std::string& outputfolder)
    : outputroot_(resolvedpath(outputfolder.empty() ? "." : outputfolder)) {}

const std::string& FragmentCache::pathof(const CurrentProject& project, const std::string& name) {
    auto it = paths_.find(name);
    if (it == paths_.end()) it = paths_.emplace(name, includepath(project, name)).first;
    return it->second;
}

std::string FragmentCache::get(const std::string& path) {
    if (auto it = kept_.find(path); it != kept_.end()) {
        const Kept& k = it->second;
        readwritten_ = readwritten_ || k.written;
        if (recording_) uses_.push_back(Use{path, k.id, k.readns, k.reread});
        return k.reread ? trimfragment(readbytesfile(path)) : k.content;
    }
    FileId id;
    std::int64_t readns = 0;
    if (recording_) {
        readns = nowns();
        id = fileid(path);
    }
    std::string content = trimfragment(readbytesfile(path));
    // The build makes folders but no links, so a path resolves the same way all through it.
    const std::string resolved = resolvedpath(path);
    const bool written = written_ != nullptr && (*written_)(resolved);
    readwritten_ = readwritten_ || written;
    const bool reread = written || isinside(resolved, outputroot_);
    kept_.emplace(path, Kept{reread ? std::string() : content, reread, written, id, readns});
    if (recording_) uses_.push_back(Use{path, id, readns, reread});
    return content;
}

std::string placemb(const std::string& fname, const CurrentProject& project, RegexCache* cache,
                    FragmentCache* fragments) {
    // Bytes rather than strict UTF-8: a page saved in a Chinese code page would otherwise come
    // out empty; this way it keeps its encoding and still gets its includes and placeholders.
    std::string working = readbytesfile(fname);
    notepagetext(working);
    try {
        std::size_t work = 0;
        Replaced replaced;
        // The directives of the page as read, found before any replacement.
        const std::vector<RegexMatch> matches = working.find(kDirectiveStart) == std::string::npos
                                                    ? std::vector<RegexMatch>{}
                                                    : includeregex(cache).findall(working);
        for (const RegexMatch& m : matches) {
            std::string content = expandsecondlevel(readfragment(project, m.groups.at(0), fragments), project,
                                                    cache, fragments, work);
            const std::string directive = directivetext(m);
            // A directive whose copies are all gone leaves the page as it is: no pass, no copy.
            if (replaced.again(directive, working.size(), work) && findnocase(directive, working, 1) == 0)
                continue;
            working = replacenocasebounded(working, directive, content);
        }
        return placeva(working, project, cache, work);
    } catch (const RegexSearchFailed& e) {
        throw Error("页面 " + utf8orgbk(fname) + " 展开时匹配未能完成，已停止生成：" + e.what());
    } catch (const PageTooLarge&) {
        throw Error("页面 " + utf8orgbk(fname) +
                    " 展开后超过 16 MB，已停止生成：请检查它包含的文件和变量值是否引用了自身");
    }
}

}  // namespace zvk
