#define PCRE2_CODE_UNIT_WIDTH 8
#include "generate/regex.h"

#include <pcre2.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/encoding.h"
#include "platform/error.h"

namespace zvk {

namespace {

// Pages saved in a Chinese code page are not UTF-8; MATCH_INVALID_UTF lets them be searched as
// bytes instead of making the match undefined or failing with a UTF error.
constexpr uint32_t kCompileOptions = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;

std::string errortext(int code) {
    PCRE2_UCHAR buffer[256];
    int n = pcre2_get_error_message(code, buffer, sizeof buffer);
    if (n < 0) return "unknown error";
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

struct CompileContext {
    pcre2_compile_context* ctx = pcre2_compile_context_create(nullptr);
    CompileContext() { pcre2_set_newline(ctx, PCRE2_NEWLINE_ANY); }
    ~CompileContext() { pcre2_compile_context_free(ctx); }
};

struct MatchData {
    pcre2_match_data* data;
    explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
    ~MatchData() { pcre2_match_data_free(data); }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
};

}  // namespace

struct Regex::Impl {
    pcre2_code* code = nullptr;
    uint32_t groupcount = 0;

    ~Impl() { pcre2_code_free(code); }

    // One search from offset; false when there is no further match.
    bool matchat(std::string_view subject, std::size_t offset, MatchData& md, RegexMatch* out) const {
        int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset,
                             PCRE2_NOTEMPTY, md.data, nullptr);
        if (rc == PCRE2_ERROR_NOMATCH) return false;
        // A limit (match, depth, heap) or any other failure says nothing about the text.
        if (rc < 0) throw RegexSearchFailed("正则表达式匹配未能完成：" + errortext(rc));
        if (out == nullptr) return true;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.data);
        out->start = ov[0];
        out->end = ov[1];
        out->groups.assign(groupcount, std::string());
        out->set.assign(groupcount, false);
        for (uint32_t i = 1; i <= groupcount; ++i) {
            // rc counts only up to the highest group that was set; later ones stay unset.
            if (static_cast<int>(i) >= rc || ov[2 * i] == PCRE2_UNSET) continue;
            out->groups[i - 1] = std::string(subject.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]));
            out->set[i - 1] = true;
        }
        return true;
    }
};

Regex::Regex(const std::string& pattern, bool jit) : impl_(std::make_unique<Impl>()) {
    CompileContext cc;
    int errorcode = 0;
    PCRE2_SIZE erroroffset = 0;
    impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), kCompileOptions,
                                &errorcode, &erroroffset, cc.ctx);
    if (impl_->code == nullptr) {
        std::string message = errortext(errorcode);
        char head[96];
        std::snprintf(head, sizeof head,
                      "TPerlRegEx.Compile() - Error in regex at offset %d: ", static_cast<int>(erroroffset));
        throw Error(head + message);
    }
    pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &impl_->groupcount);
    // JIT only speeds matching up; the interpreter gives the same results when it is unavailable.
    if (jit) pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);
}

Regex::~Regex() = default;

std::vector<RegexMatch> Regex::findall(std::string_view subject) const {
    std::vector<RegexMatch> matches;
    MatchData md(impl_->code);
    std::size_t offset = 0;
    while (offset <= subject.size()) {
        RegexMatch m;
        if (!impl_->matchat(subject, offset, md, &m)) break;
        // NOTEMPTY guarantees progress, so the next search never repeats this one.
        offset = m.end;
        matches.push_back(std::move(m));
    }
    return matches;
}

bool Regex::namescrorlf() const {
    uint32_t flag = 0;
    pcre2_pattern_info(impl_->code, PCRE2_INFO_HASCRORLF, &flag);
    return flag != 0;
}

bool Regex::onlyatlinestarts() const {
    uint32_t type = 0;
    pcre2_pattern_info(impl_->code, PCRE2_INFO_FIRSTCODETYPE, &type);
    return type == 2;
}

bool Regex::found(std::string_view subject) const {
    MatchData md(impl_->code);
    return impl_->matchat(subject, 0, md, nullptr);
}

namespace {

// The line endings of newline ANY: "." matches none of them.
bool islineending(char32_t cp) {
    return (cp >= 0x0A && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

// Length of the line ending that starts at i (CR LF counts as one), 0 when there is none.
std::size_t lineendingat(std::string_view s, std::size_t i) {
    char32_t cp;
    const std::size_t len = utf8decode(s, i, cp);
    if (len == 0 || !islineending(cp)) return 0;
    if (cp == '\r' && i + 1 < s.size() && s[i + 1] == '\n') return 2;
    return len;
}

using Ranges = std::vector<std::pair<char32_t, char32_t>>;

// The class escapes without Unicode properties: ASCII digits, the six white-space characters
// (tab to carriage return, and space), ASCII letters, digits and underscore.
Ranges escapeclass(char letter) {
    Ranges r;
    switch (letter | 0x20) {
        case 'd':
            r = {{'0', '9'}};
            break;
        case 's':
            r = {{'\t', '\r'}, {' ', ' '}};
            break;
        default:
            r = {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
            break;
    }
    if (letter >= 'a') return r;
    Ranges inverse;
    char32_t next = 0;
    for (const auto& [lo, hi] : r) {
        if (lo > next) inverse.emplace_back(next, lo - 1);
        next = hi + 1;
    }
    inverse.emplace_back(next, 0x10FFFF);
    return inverse;
}

bool isclassescape(char c) { return c == 'd' || c == 'D' || c == 's' || c == 'S' || c == 'w' || c == 'W'; }

// Escapes that stand for one control character.
bool controlescape(char c, char32_t& cp) {
    switch (c) {
        case 't':
            cp = '\t';
            return true;
        case 'n':
            cp = '\n';
            return true;
        case 'r':
            cp = '\r';
            return true;
        case 'f':
            cp = '\f';
            return true;
        case 'e':
            cp = 0x1B;
            return true;
        case 'a':
            cp = 0x07;
            return true;
        default:
            return false;
    }
}

bool isasciialnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

struct Node {
    enum Kind { Empty, Byte, Char, Any, Class, Begin, End, Cat, Alt, Repeat } kind = Empty;
    char32_t value = 0;  // the byte or the code point
    Ranges ranges;
    bool negated = false;
    std::vector<Node> kids;
    int least = 0, most = -1;  // Repeat: most -1 is unbounded
};

// Instructions of the matching program: consume one character (or one raw byte), branch, jump,
// the two anchors, and the end of a match.
struct Instr {
    enum Op { Byte, Char, Any, Class, Split, Jump, Begin, End, Match } op;
    char32_t value = 0;
    std::size_t x = 0, y = 0;  // Split: both targets; Jump: x; Class: index into classes
};

constexpr std::size_t kMaxInstructions = 4096;

class Parser {
  public:
    explicit Parser(std::string_view pattern) : p_(pattern) {}

    bool parse(Node& out) {
        out = alternation();
        return ok_ && i_ == p_.size();
    }

  private:
    bool more() const { return i_ < p_.size(); }
    char peek(std::size_t ahead = 0) const { return i_ + ahead < p_.size() ? p_[i_ + ahead] : '\0'; }

    Node alternation() {
        Node alt;
        alt.kind = Node::Alt;
        alt.kids.push_back(sequence());
        while (ok_ && more() && peek() == '|') {
            ++i_;
            alt.kids.push_back(sequence());
        }
        return alt;
    }

    Node sequence() {
        Node cat;
        cat.kind = Node::Cat;
        while (ok_ && more() && peek() != '|' && peek() != ')') {
            Node a;
            const bool repeatable = atom(a);
            if (!ok_) break;
            if (isquantifierhere()) {
                if (!repeatable) return fail();
                quantify(a);
                if (isquantifierhere()) return fail();  // a quantifier on a quantifier
            }
            cat.kids.push_back(std::move(a));
        }
        return cat;
    }

    Node fail() {
        ok_ = false;
        return Node();
    }

    // A brace quantifier as this engine reads it: {n}, {n,} or {n,m}. Forms that later versions
    // also read as quantifiers ("{,m}", blanks inside) are refused rather than guessed.
    bool bracequantifier(int& least, int& most, std::size_t& length, bool& ambiguous) const {
        ambiguous = false;
        std::size_t j = i_ + 1;
        auto number = [&](int& v) {
            const std::size_t from = j;
            long n = 0;
            while (j < p_.size() && p_[j] >= '0' && p_[j] <= '9') {
                n = std::min(n * 10 + (p_[j] - '0'), 1000000L);
                ++j;
            }
            v = static_cast<int>(n);
            return j > from;
        };
        int a = 0, b = -1;
        bool strict = false;
        if (number(a)) {
            if (j < p_.size() && p_[j] == '}') {
                b = a, strict = true;
            } else if (j < p_.size() && p_[j] == ',') {
                ++j;
                if (j < p_.size() && p_[j] == '}') {
                    strict = true;
                } else if (number(b) && j < p_.size() && p_[j] == '}') {
                    strict = true;
                }
            }
        }
        if (strict) {
            least = a, most = b, length = j + 1 - i_;
            return true;
        }
        // Digits, commas and blanks up to a "}" with a digit among them: not a literal everywhere.
        bool digit = false;
        for (std::size_t k = i_ + 1; k < p_.size(); ++k) {
            const char c = p_[k];
            if (c == '}') {
                ambiguous = digit;
                break;
            }
            if (c >= '0' && c <= '9') {
                digit = true;
            } else if (c != ',' && c != ' ' && c != '\t') {
                break;
            }
        }
        return false;
    }

    bool isquantifierhere() {
        if (!more()) return false;
        const char c = peek();
        if (c == '*' || c == '+' || c == '?') return true;
        if (c != '{') return false;
        int a, b;
        std::size_t len;
        bool ambiguous;
        if (bracequantifier(a, b, len, ambiguous)) return true;
        if (ambiguous) ok_ = false;
        return false;
    }

    void quantify(Node& a) {
        int least = 0, most = -1;
        const char c = peek();
        if (c == '*') {
            ++i_;
        } else if (c == '+') {
            least = 1, ++i_;
        } else if (c == '?') {
            most = 1, ++i_;
        } else {
            std::size_t len;
            bool ambiguous;
            bracequantifier(least, most, len, ambiguous);
            i_ += len;
            if (most >= 0 && most < least) {
                fail();
                return;
            }
        }
        if (more() && peek() == '+') {  // possessive: gives nothing back, which a set of states cannot follow
            fail();
            return;
        }
        if (more() && peek() == '?') ++i_;  // lazy: the same texts match, only the order of trying differs
        Node r;
        r.kind = Node::Repeat;
        r.least = least, r.most = most;
        r.kids.push_back(std::move(a));
        a = std::move(r);
    }

    // One item; false when it cannot carry a quantifier.
    bool atom(Node& a) {
        const auto c = static_cast<unsigned char>(peek());
        switch (c) {
            case '(': {
                if (peek(1) == '?' || peek(1) == '*') {
                    fail();
                    return false;
                }
                ++i_;
                a = alternation();
                if (!ok_ || !more() || peek() != ')') {
                    fail();
                    return false;
                }
                ++i_;
                return true;
            }
            case '[':
                return characterclass(a);
            case '.':
                ++i_, a.kind = Node::Any;
                return true;
            case '^':
                ++i_, a.kind = Node::Begin;
                return false;
            case '$':
                ++i_, a.kind = Node::End;
                return false;
            case '*':
            case '+':
            case '?':
                fail();
                return false;
            case '{': {
                int x, y;
                std::size_t len;
                bool ambiguous;
                if (bracequantifier(x, y, len, ambiguous) || ambiguous) {
                    fail();
                    return false;
                }
                ++i_, a.kind = Node::Char, a.value = '{';
                return true;
            }
            case '\\':
                return escape(a);
            default:
                break;
        }
        char32_t cp;
        const std::size_t len = utf8decode(p_, i_, cp);
        if (len == 0) {
            a.kind = Node::Byte, a.value = c;
            ++i_;
        } else {
            a.kind = Node::Char, a.value = cp;
            i_ += len;
        }
        return true;
    }

    bool escape(Node& a) {
        ++i_;
        if (!more()) {
            fail();
            return false;
        }
        const char c = peek();
        char32_t cp;
        if (isclassescape(c)) {
            a.kind = Node::Class, a.ranges = escapeclass(c);
            ++i_;
            return true;
        }
        if (controlescape(c, cp)) {
            a.kind = Node::Char, a.value = cp;
            ++i_;
            return true;
        }
        if (isasciialnum(static_cast<unsigned char>(c))) {
            fail();
            return false;
        }
        const std::size_t len = utf8decode(p_, i_, cp);
        if (len == 0) {
            fail();
            return false;
        }
        a.kind = Node::Char, a.value = cp;
        i_ += len;
        return true;
    }

    // One member of a class: a character (false in isset) or a class escape (its ranges).
    bool classmember(char32_t& cp, bool& isset, Ranges& set) {
        isset = false;
        const char c = peek();
        if (c == '[' && (peek(1) == ':' || peek(1) == '.' || peek(1) == '=')) return false;
        if (c == '\\') {
            const char e = peek(1);
            if (isclassescape(e)) {
                isset = true, set = escapeclass(e), i_ += 2;
                return true;
            }
            if (e == 'b') {
                cp = 0x08, i_ += 2;
                return true;
            }
            if (controlescape(e, cp)) {
                i_ += 2;
                return true;
            }
            if (e == '\0' || isasciialnum(static_cast<unsigned char>(e))) return false;
            ++i_;
        }
        const std::size_t len = utf8decode(p_, i_, cp);
        if (len == 0) return false;
        i_ += len;
        return true;
    }

    bool characterclass(Node& a) {
        ++i_;
        a.kind = Node::Class;
        if (more() && peek() == '^') a.negated = true, ++i_;
        bool first = true;
        for (;;) {
            if (!more()) return fail(), false;
            if (peek() == ']' && !first) break;
            first = false;
            char32_t lo;
            bool isset;
            Ranges set;
            if (!classmember(lo, isset, set)) return fail(), false;
            if (isset) {
                if (more() && peek() == '-' && peek(1) != ']') return fail(), false;
                a.ranges.insert(a.ranges.end(), set.begin(), set.end());
                continue;
            }
            if (more() && peek() == '-' && i_ + 1 < p_.size() && peek(1) != ']') {
                ++i_;
                char32_t hi;
                if (!classmember(hi, isset, set) || isset || hi < lo) return fail(), false;
                a.ranges.emplace_back(lo, hi);
            } else {
                a.ranges.emplace_back(lo, lo);
            }
        }
        ++i_;
        return true;
    }

    std::string_view p_;
    std::size_t i_ = 0;
    bool ok_ = true;
};

// Instructions a node compiles to, saturating: repeats multiply their body.
std::size_t programsize(const Node& n) {
    auto capped = [](std::size_t v) { return std::min(v, kMaxInstructions + 1); };
    switch (n.kind) {
        case Node::Cat:
        case Node::Alt: {
            std::size_t total = n.kind == Node::Alt ? 2 * n.kids.size() : 0;
            for (const Node& k : n.kids) total = capped(total + programsize(k));
            return total;
        }
        case Node::Repeat: {
            const std::size_t body = programsize(n.kids[0]) + 2;
            const std::size_t copies =
                static_cast<std::size_t>(n.most < 0 ? n.least + 1 : std::max(n.least, n.most));
            return capped(body * copies);
        }
        default:
            return 1;
    }
}

}  // namespace

struct LinearSearch::Program {
    std::vector<Instr> code;
    std::vector<Ranges> classes;
    std::vector<bool> negated;
    bool skip = false;             // idle stretches may jump to the next possible first byte
    std::vector<bool> firstbytes;  // 256 entries
    // The engine does not start a match on the LF of a CR LF after it tried the CR, unless the
    // pattern names CR or LF itself; it tries the CR whenever a match may start with it.
    bool nolfaftercr = false;
    // Starts only at the subject's start and after a line ending (Regex::onlyatlinestarts).
    bool linestarts = false;

    std::size_t emit(Instr in) {
        code.push_back(in);
        return code.size() - 1;
    }

    void compile(const Node& n) {
        switch (n.kind) {
            case Node::Empty:
                return;
            case Node::Byte:
                emit({Instr::Byte, n.value});
                return;
            case Node::Char:
                emit({Instr::Char, n.value});
                return;
            case Node::Any:
                emit({Instr::Any});
                return;
            case Node::Class:
                classes.push_back(n.ranges);
                negated.push_back(n.negated);
                emit({Instr::Class, 0, classes.size() - 1});
                return;
            case Node::Begin:
                emit({Instr::Begin});
                return;
            case Node::End:
                emit({Instr::End});
                return;
            case Node::Cat:
                for (const Node& k : n.kids) compile(k);
                return;
            case Node::Alt: {
                std::vector<std::size_t> jumps;
                for (std::size_t k = 0; k + 1 < n.kids.size(); ++k) {
                    const std::size_t split = emit({Instr::Split});
                    code[split].x = code.size();
                    compile(n.kids[k]);
                    jumps.push_back(emit({Instr::Jump}));
                    code[split].y = code.size();
                }
                compile(n.kids.back());
                for (std::size_t j : jumps) code[j].x = code.size();
                return;
            }
            case Node::Repeat: {
                const Node& body = n.kids[0];
                for (int k = 0; k < n.least; ++k) compile(body);
                if (n.most < 0) {
                    const std::size_t split = emit({Instr::Split});
                    code[split].x = code.size();
                    compile(body);
                    emit({Instr::Jump, 0, split});
                    code[split].y = code.size();
                    return;
                }
                std::vector<std::size_t> splits;
                for (int k = n.least; k < n.most; ++k) {
                    const std::size_t split = emit({Instr::Split});
                    code[split].x = code.size();
                    compile(body);
                    splits.push_back(split);
                }
                for (std::size_t s : splits) code[s].y = code.size();
                return;
            }
        }
    }

    bool inclass(std::size_t k, char32_t cp) const {
        bool in = false;
        for (const auto& [lo, hi] : classes[k]) {
            if (cp >= lo && cp <= hi) {
                in = true;
                break;
            }
        }
        return in != negated[k];
    }

    // The bytes a non-empty match can start with, when a start somewhere other than the subject's
    // start can only begin with a known byte (not a continuation byte, so always a character start).
    void findfirstbytes() {
        firstbytes.assign(256, false);
        std::vector<bool> seen(code.size(), false);
        std::vector<std::size_t> stack{0};
        skip = true;
        bool crfirst = false;
        auto addchar = [&](char32_t cp) {
            char buf[4];
            if (cp < 0x80)
                buf[0] = static_cast<char>(cp);
            else if (cp < 0x800)
                buf[0] = static_cast<char>(0xC0 | (cp >> 6));
            else if (cp < 0x10000)
                buf[0] = static_cast<char>(0xE0 | (cp >> 12));
            else
                buf[0] = static_cast<char>(0xF0 | (cp >> 18));
            firstbytes[static_cast<unsigned char>(buf[0])] = true;
        };
        while (!stack.empty()) {
            const std::size_t pc = stack.back();
            stack.pop_back();
            if (pc >= code.size() || seen[pc]) continue;
            seen[pc] = true;
            const Instr& in = code[pc];
            switch (in.op) {
                case Instr::Byte:
                    if ((in.value & 0xC0) == 0x80) skip = false;
                    firstbytes[in.value] = true;
                    crfirst = crfirst || in.value == '\r';
                    break;
                case Instr::Char:
                    addchar(in.value);
                    crfirst = crfirst || in.value == '\r';
                    break;
                case Instr::Class:
                    skip = false;
                    crfirst = crfirst || inclass(in.x, '\r');
                    break;
                case Instr::Any:
                    skip = false;
                    break;
                case Instr::End:
                case Instr::Match:
                    skip = false, crfirst = true;
                    break;
                case Instr::Begin:
                    break;  // passes only at the start, which is always searched
                case Instr::Split:
                    stack.push_back(in.x);
                    stack.push_back(in.y);
                    break;
                case Instr::Jump:
                    stack.push_back(in.x);
                    break;
            }
        }
        nolfaftercr = nolfaftercr && crfirst;
    }
};

LinearSearch::LinearSearch(std::unique_ptr<Program> program) : program_(std::move(program)) {}
LinearSearch::~LinearSearch() = default;

std::unique_ptr<LinearSearch> LinearSearch::make(std::string_view pattern, const Regex& compiled) {
    Node root;
    Parser parser(pattern);
    if (!parser.parse(root) || programsize(root) > kMaxInstructions) return nullptr;
    auto program = std::make_unique<Program>();
    program->compile(root);
    program->emit({Instr::Match});
    program->nolfaftercr = !compiled.namescrorlf();
    program->linestarts = compiled.onlyatlinestarts();
    program->findfirstbytes();
    // Jumping ahead to a first byte would lose track of where lines start.
    if (program->linestarts) program->skip = false;
    return std::unique_ptr<LinearSearch>(new LinearSearch(std::move(program)));
}

bool LinearSearch::found(std::string_view s) const {
    const Program& prog = *program_;
    const std::vector<Instr>& code = prog.code;
    const std::size_t n = s.size();
    // Threads are (instruction, whether the match has consumed anything yet): empty matches do not
    // count. A character is at most four bytes, so the threads waiting at p .. p + 4 fit in a ring.
    constexpr std::size_t kRing = 5;
    struct Slot {
        std::vector<std::size_t> threads;
        std::vector<std::size_t> mark;  // the position a thread was last added for
    };
    Slot ring[kRing];
    for (Slot& slot : ring) slot.mark.assign(code.size() * 2, static_cast<std::size_t>(-1));
    std::vector<std::size_t> stack;

    // Adds a thread at position at, following branches and anchors; true when it completes a
    // non-empty match.
    auto add = [&](std::size_t pc0, bool consumed, std::size_t at) {
        Slot& slot = ring[at % kRing];
        stack.assign(1, pc0);
        while (!stack.empty()) {
            const std::size_t pc = stack.back();
            stack.pop_back();
            const std::size_t id = pc * 2 + (consumed ? 1 : 0);
            if (slot.mark[id] == at) continue;
            slot.mark[id] = at;
            const Instr& in = code[pc];
            switch (in.op) {
                case Instr::Match:
                    if (consumed) return true;
                    break;
                case Instr::Split:
                    stack.push_back(in.y);
                    stack.push_back(in.x);
                    break;
                case Instr::Jump:
                    stack.push_back(in.x);
                    break;
                case Instr::Begin:
                    if (at == 0) stack.push_back(pc + 1);
                    break;
                case Instr::End:
                    if (at == n || at + lineendingat(s, at) == n) stack.push_back(pc + 1);
                    break;
                default:
                    slot.threads.push_back(id);
                    break;
            }
        }
        return false;
    };
    auto idle = [&] {
        for (const Slot& slot : ring) {
            if (!slot.threads.empty()) return false;
        }
        return true;
    };

    std::vector<std::size_t> scratch;
    std::size_t nextstart = 0;  // where the next character starts, reading from the left
    bool linestart = true;      // whether a line starts at nextstart
    for (std::size_t p = 0; p <= n; ++p) {
        if (p > 0 && prog.skip && idle()) {
            std::size_t q = p;
            while (q < n && !prog.firstbytes[static_cast<unsigned char>(s[q])]) ++q;
            if (q == n) return false;
            p = q, nextstart = q;
        }
        Slot& cur = ring[p % kRing];
        const bool atstart = p == nextstart;
        const bool skipstart = prog.linestarts
                                   ? !linestart
                                   : prog.nolfaftercr && p > 0 && p < n && s[p] == '\n' && s[p - 1] == '\r';
        if (atstart && !skipstart && add(0, false, p)) return true;
        if (p == n) break;
        char32_t cp = 0;
        const std::size_t len = utf8decode(s, p, cp);
        if (atstart) {
            nextstart = p + (len == 0 ? 1 : len);
            // A byte that is not UTF-8 is no line ending, and the LF of a CR LF ends the same line.
            linestart =
                len != 0 && islineending(cp) && !(cp == '\r' && nextstart < n && s[nextstart] == '\n');
        }
        // Threads added below go to later slots, never to this one.
        scratch.clear();
        scratch.swap(cur.threads);
        for (const std::size_t id : scratch) {
            const Instr& in = code[id / 2];
            bool ok = false;
            std::size_t step = len;
            switch (in.op) {
                case Instr::Byte:
                    ok = static_cast<unsigned char>(s[p]) == in.value, step = 1;
                    break;
                case Instr::Char:
                    ok = len != 0 && cp == in.value;
                    break;
                case Instr::Any:
                    ok = len != 0 && !islineending(cp);
                    break;
                case Instr::Class:
                    ok = len != 0 && prog.inclass(in.x, cp);
                    break;
                default:
                    break;
            }
            if (ok && add(id / 2 + 1, true, p + step)) return true;
        }
    }
    return false;
}

std::string utf8shape(std::string_view pattern) {
    std::string out(pattern);
    for (std::size_t i = 0; i < out.size();) {
        char32_t cp;
        const std::size_t len = utf8decode(pattern, i, cp);
        if (len == 0) {
            out[i] = '\x01';
            ++i;
        } else {
            i += len;
        }
    }
    return out;
}

const Regex& RegexCache::get(const std::string& pattern) { return get(pattern, false); }

const Regex& RegexCache::get(const std::string& pattern, bool jit) {
    auto it = cache_.find(pattern);
    if (it != cache_.end()) return *it->second;
    auto compiled = std::make_unique<Regex>(pattern, jit);
    const Regex& ref = *compiled;
    cache_.emplace(pattern, std::move(compiled));
    return ref;
}

}  // namespace zvk
