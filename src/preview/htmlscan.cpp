#include "preview/htmlscan.h"

namespace zvk {

namespace {

constexpr std::size_t npos = std::string_view::npos;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool isletter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isspace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The text at i is word in any letter case.
bool startswith(std::string_view s, std::size_t i, std::string_view word) {
    if (i + word.size() > s.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
        if (lower(s[i + k]) != word[k]) return false;
    }
    return true;
}

// "<name" or "</name" at i followed by what ends a tag name: how raw text ends and script escapes
// turn.
bool tagnameat(std::string_view s, std::size_t i, std::string_view opener, std::string_view name) {
    if (!startswith(s, i, opener) || !startswith(s, i + opener.size(), name)) return false;
    const std::size_t after = i + opener.size() + name.size();
    return after >= s.size() || isspace(s[after]) || s[after] == '/' || s[after] == '>';
}

// Elements whose content the browser reads as plain text up to their own end tag.
constexpr std::string_view kRawText[] = {"script", "style",   "textarea", "title",   "xmp",
                                         "iframe", "noembed", "noframes", "noscript"};

struct Tag {
    std::string name;  // lower case
    bool end = false;
    std::size_t after = npos;  // just past ">", npos when the page ends inside the tag
    char openquote = 0;        // the quote of an attribute value the page ends in
};

// The tag starting at i ("<" then a letter, or "</" then a letter). Attribute values in quotes may
// hold ">".
Tag readtag(std::string_view s, std::size_t i) {
    Tag t;
    t.end = s[i + 1] == '/';
    std::size_t p = i + (t.end ? 2 : 1);
    while (p < s.size() && !isspace(s[p]) && s[p] != '/' && s[p] != '>') t.name += lower(s[p++]);
    // Attributes: a value in quotes starts after "=" and optional space.
    bool aftereq = false;
    while (p < s.size()) {
        const char c = s[p];
        if (c == '>') {
            t.after = p + 1;
            return t;
        }
        if (aftereq && (c == '"' || c == '\'')) {
            const std::size_t close = s.find(c, p + 1);
            if (close == npos) {
                t.openquote = c;
                return t;
            }
            p = close + 1;
            aftereq = false;
            continue;
        }
        if (c == '=') {
            aftereq = true;
        } else if (!isspace(c)) {
            aftereq = false;
        }
        ++p;
    }
    return t;
}

// The end of raw text that started at p inside element name: the position of its end tag's "<",
// or npos. closer gets what ends it when the page ends first.
std::size_t rawtextend(std::string_view s, std::size_t p, const std::string& name, std::string& closer) {
    const std::string endtag = "</" + name + ">";
    if (name != "script") {
        for (std::size_t q = s.find('<', p); q != npos; q = s.find('<', q + 1)) {
            if (tagnameat(s, q, "</", name)) return q;
        }
        closer = endtag;
        return npos;
    }
    // A script's text may hold "<!--": after it, "<script" starts a part in which "</script>" does
    // not end the script, up to the next "</script" or "-->".
    enum { data, escaped, doubleescaped } state = data;
    for (std::size_t q = p; q < s.size(); ++q) {
        if (s[q] == '<') {
            if (state == data && s.compare(q, 4, "<!--") == 0) {
                state = escaped;
                q += 1;  // "<!-->" ends again at once: the "-->" may share its dashes
                continue;
            }
            if (tagnameat(s, q, "</", "script")) {
                if (state == doubleescaped) {
                    state = escaped;
                    continue;
                }
                return q;
            }
            if (state == escaped && tagnameat(s, q, "<", "script")) state = doubleescaped;
        } else if (s[q] == '-' && state != data && s.compare(q, 3, "-->") == 0) {
            state = data;
            q += 2;
        }
    }
    // A line of its own: "-->" opening a line is a comment to the script.
    closer = state == data ? endtag : "\n-->" + endtag;
    return npos;
}

}  // namespace

ScriptPlace findscriptplace(std::string_view s) {
    ScriptPlace place;
    std::size_t last = npos;  // after the last end tag that counts
    int templates = 0;        // end tags inside a template do not end the page
    std::string closer;
    std::size_t p = 0;
    while ((p = s.find('<', p)) != npos) {
        if (s.compare(p, 4, "<!--") == 0) {
            // "<!-->" and "<!--->" are whole comments; otherwise up to "-->" or "--!>".
            if (s.compare(p + 4, 1, ">") == 0 || s.compare(p + 4, 2, "->") == 0) {
                p = s.find('>', p + 4) + 1;
                continue;
            }
            const std::size_t a = s.find("-->", p + 4);
            const std::size_t b = s.find("--!>", p + 4);
            if (a == npos && b == npos) {
                closer = "-->";
                break;
            }
            p = a < b ? a + 3 : b + 4;
            continue;
        }
        const char next = p + 1 < s.size() ? s[p + 1] : '\0';
        const bool endtag = next == '/' && p + 2 < s.size() && isletter(s[p + 2]);
        if (next == '!' || next == '?' || (next == '/' && !endtag && p + 2 < s.size() && s[p + 2] != '>')) {
            // A doctype, a processing instruction, "</ x>": skipped up to the next ">".
            const std::size_t close = s.find('>', p + 2);
            if (close == npos) {
                closer = ">";
                break;
            }
            p = close + 1;
            continue;
        }
        if (!endtag && !isletter(next)) {
            ++p;  // "<" as text
            continue;
        }
        const Tag tag = readtag(s, p);
        if (tag.after == npos) {
            closer = tag.openquote != 0 ? std::string(1, tag.openquote) + ">" : ">";
            break;
        }
        if (tag.end) {
            if (tag.name == "template" && templates > 0) --templates;
            if ((tag.name == "body" || tag.name == "html") && templates == 0) last = tag.after;
            p = tag.after;
            continue;
        }
        if (tag.name == "template") ++templates;
        if (tag.name == "plaintext") {
            place.at = p;
            return place;
        }
        p = tag.after;
        for (std::string_view raw : kRawText) {
            if (tag.name != raw) continue;
            const std::size_t close = rawtextend(s, p, tag.name, closer);
            p = close == npos ? s.size() : close;  // the end tag is read as any other
            break;
        }
        if (!closer.empty()) break;
    }
    if (last != npos) {
        place.at = last;
        return place;
    }
    place.at = s.size();
    place.closer = closer;
    return place;
}

}  // namespace zvk
