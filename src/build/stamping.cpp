#include "build/stamping.h"

#include <string.h>

#include <memory>
#include <optional>

#include "build/regex.h"
#include "build/textfile.h"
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
};

// True when text is matched literally by the regular expression engine.
bool isplain(const std::string& text) {
    return text.find_first_of("\\^$.[|()?*+{") == std::string::npos;
}

// Counts in the page as it stands, so a reference inserted by an earlier check is seen by the
// later ones; the compile happens here, so a bad pattern fails at the check that needs it.
bool hasreference(const std::string& page, const Check& check, RegexCache* cache, bool shortcuts) {
    const bool literalabsent =
        shortcuts && !check.required.empty() &&
        ::memmem(page.data(), page.size(), check.required.data(), check.required.size()) == nullptr;
    // A page-dependent pattern whose pieces are plain text and UTF-8 cannot fail to compile, and
    // is never used twice: when its literal is absent there is nothing to compile or match.
    if (literalabsent && !check.pageindependent) return false;
    std::unique_ptr<Regex> own;
    const Regex& re = (cache != nullptr && check.pageindependent)
                          ? cache->get(check.pattern, true)
                          : *(own = std::make_unique<Regex>(check.pattern));
    if (literalabsent) return false;
    return re.found(page);
}

std::string stampwith(const std::string& page, const std::string& folder, const std::string& base,
                      const CurrentProject& project, RegexCache* cache, bool shortcuts) {
    const std::string& F = folder;
    const std::string& B = base;
    const std::string& V = project.jsversion;
    const std::string P = project.isremo ? project.osspath + project.remosubpath : project.adminpath;
    // The shared files' patterns look for the placeholder text with isremo (which substitution has
    // already replaced by now) and for adminpath followed by another "/" without it.
    const std::string shared =
        project.isremo ? "\\{\\%osspath\\}" + project.remosubpath + "/" : project.adminpath + "/";

    // When the inserted settings hold no pattern syntax, each pattern is literal text around lazy
    // groups, so a match must contain these pieces as they stand.
    const bool pageplain = isplain(F) && isplain(B) && isvalidutf8(F) && isvalidutf8(B);
    const bool sharedplain = project.isremo ? isplain(project.remosubpath) : isplain(project.adminpath);
    const std::string sharedtext = project.isremo ? "{%osspath}" + project.remosubpath + "/" : project.adminpath + "/";
    auto need = [](bool plain, std::string text) { return plain ? text : std::string(); };

    const Check checks[] = {
        {"<link (.*?)src=\"(.*?)" + F + "/" + B + "\\.css(.*?)\"(.*?)>",
         "<link rel=\"stylesheet\" type=\"text/css\" href=\"" + P + F + "/" + B + ".css?v=" + V + "\" />",
         false, need(pageplain, F + "/" + B + ".css")},
        {"<link rel=\"stylesheet\" type=\"text/css\" href=\"" + shared + "common\\.css(.*?)\"(.*?)/>",
         kCrLf + ("<link rel=\"stylesheet\" type=\"text/css\" href=\"" + P + "common.css?v=" + V + "\" />") +
             kCrLf,
         true, need(sharedplain, sharedtext + "common.css")},
        {"<script\\s+src=\"" + shared + "api\\.js(.*?)\"(.*?)>(.*?)</script>",
         kCrLf + ("<script src=\"" + P + "api.js?v=" + V + "\" type=\"text/javascript\"></script>") + kCrLf,
         true, need(sharedplain, sharedtext + "api.js")},
        {"<script\\s+src=\"(.*?)" + F + "/" + B + "\\.js(.*?)\"(.*?)>(.*?)</script>",
         kCrLf +
             ("<script src=\"" + P + F + "/" + B + ".js?v=" + V + "\" type=\"text/javascript\"></script>") +
             kCrLf,
         false, need(pageplain, F + "/" + B + ".js")},
        {"<script\\s+src=\"" + shared + "common\\.js(.*?)\"(.*?)>(.*?)</script>",
         kCrLf + ("<script src=\"" + P + "common.js?v=" + V + "\" type=\"text/javascript\"></script>") +
             kCrLf,
         true, need(sharedplain, sharedtext + "common.js")},
    };

    std::string text = page;
    for (const Check& check : checks) {
        if (hasreference(text, check, cache, shortcuts)) continue;
        text = replacenocase(text, "</head>", check.insertion + "</head>");
    }
    return text;
}

}  // namespace

std::string stampreferences(const std::string& page, const std::string& folder, const std::string& base,
                            const CurrentProject& project, RegexCache* cache) {
    return stampwith(page, folder, base, project, cache, true);
}

std::string stampreferencesplain(const std::string& page, const std::string& folder, const std::string& base,
                                 const CurrentProject& project) {
    return stampwith(page, folder, base, project, nullptr, false);
}

}  // namespace zvk
