/*
 * Parses an update-server reply into a map of top-level members, each holding a text reading and a
 * 32-bit integer reading worked out once at parse time. A DOM parse supplies each member's type
 * and value. A SAX pass over the same text records how top-level numbers were written, since the
 * DOM keeps only their values. readvalue joins both for each member, using wholenumber,
 * roundhalfeven and fitted for the integer reading, and text and integer then only look members
 * up.
 */
#include "update/reply.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

namespace zvk {

namespace {

using json = nlohmann::json;

// A value outside the 32-bit range gives 0 rather than the nearest limit, so 3e9 reads as 0.
std::int32_t fitted(long double v) {
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(v);
}

// Halves go to the even neighbour, whatever the floating-point rounding mode happens to be.
std::int32_t roundhalfeven(double v) {
    // Infinity and NaN give 0 before any arithmetic is done.
    if (!std::isfinite(v)) return 0;
    const double below = std::floor(v);
    const double frac = v - below;
    double r = below;
    // Only an exact half looks at parity: 2.5 has floor 2, which is even, so it stays 2; 3.5 goes
    // to 4; -2.5 has floor -3, which is odd, so it goes to -2.
    if (frac > 0.5 || (frac == 0.5 && std::fmod(below, 2.0) != 0.0)) r = below + 1.0;
    return fitted(r);
}

std::int32_t wholenumber(const std::string& s) {
    std::size_t i = 0;
    bool negative = false;
    // At most one leading sign is taken; a lone sign, the empty text, spaces or any other
    // character give 0.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return 0;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return 0;
        v = v * 10 + (s[i] - '0');
        // The cap at 2^32 keeps the accumulator from overflowing, yet still lets -2147483648 reach
        // fitted, while 2147483648 falls to 0 there.
        if (v > (1LL << 32)) return 0;  // far outside the range already
    }
    return fitted(static_cast<long double>(negative ? -v : v));
}

// The DOM forgets how a number was written; this pass keeps the literal text of every top-level
// number so that "version": 2.50424e5 reads as written.
class NumberTexts : public nlohmann::json_sax<json> {
  public:
    std::map<std::string, std::string> texts;

    bool null() override { return other(); }
    bool boolean(bool) override { return other(); }
    // Integers are recorded in their decimal form from to_string; only floats keep the literal
    // token the parser saw.
    bool number_integer(number_integer_t v) override { return number(std::to_string(v)); }
    bool number_unsigned(number_unsigned_t v) override { return number(std::to_string(v)); }
    bool number_float(number_float_t, const string_t& s) override { return number(s); }
    bool string(string_t&) override { return other(); }
    bool binary(binary_t&) override { return other(); }
    bool start_object(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    // Keys are tracked only at depth 1, the root object's own members; keys inside nested values
    // are ignored.
    bool key(string_t& k) override {
        if (depth_ == 1) key_ = k;
        return true;
    }
    // Returning false makes sax_parse return false, which parse turns into no reply.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool number(const std::string& text) {
        if (depth_ == 1) texts[key_] = text;
        return true;
    }
    bool other() {
        if (depth_ == 1) texts.erase(key_);  // a later duplicate member replaces an earlier number
        return true;
    }
    // other() runs before the depth rises, so a member whose value is an object or array drops any
    // number recorded earlier under that key; the root object's own start, at depth 0, touches
    // nothing.
    bool open() {
        other();
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }
    int depth_ = 0;
    std::string key_;
};

// For example, the string "42" gives text "42" and integer 42, while the string "4.2" gives
// integer 0.
UpdateReply::Value readvalue(const json& v, const std::map<std::string, std::string>& numbertexts,
                             const std::string& name) {
    UpdateReply::Value out;
    switch (v.type()) {
        case json::value_t::string:
            out.text = v.get<std::string>();
            out.integer = wholenumber(out.text);
            break;
        case json::value_t::null:
            break;
        case json::value_t::boolean:
            out.text = v.get<bool>() ? "true" : "false";
            out.integer = v.get<bool>() ? 1 : 0;
            break;
        case json::value_t::number_integer:
            out.integer = fitted(static_cast<long double>(v.get<std::int64_t>()));
            break;
        case json::value_t::number_unsigned:
            out.integer = fitted(static_cast<long double>(v.get<std::uint64_t>()));
            break;
        case json::value_t::number_float:
            out.integer = roundhalfeven(v.get<double>());
            break;
        // Objects and arrays keep their serialised JSON as text and integer 0.
        default:
            out.text = v.dump();
            break;
    }
    // Numbers take their text from the SAX pass; dump is used only when that pass recorded nothing
    // under the name.
    if (v.is_number()) {
        const auto it = numbertexts.find(name);
        out.text = it != numbertexts.end() ? it->second : v.dump();
    }
    return out;
}

}  // namespace

// The DOM pass rejects a root that is not an object; the non-strict SAX pass then collects number
// literals and also ignores trailing text. A syntax error in either pass gives nothing.
std::optional<UpdateReply> UpdateReply::parse(const std::string& text) {
    json root;
    NumberTexts numbers;
    try {
        std::istringstream in(text);
        in >> root;  // stops after the first complete value
        if (!root.is_object()) return std::nullopt;
        if (!json::sax_parse(text, &numbers, json::input_format_t::json, false)) return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
    UpdateReply reply;
    for (const auto& [name, value] : root.items())
        reply.members_[name] = readvalue(value, numbers.texts, name);
    return reply;
}

// A member absent from the reply reads as the empty text, just as a JSON null does.
std::string UpdateReply::text(const std::string& member) const {
    const auto it = members_.find(member);
    return it == members_.end() ? std::string() : it->second.text;
}

// A missing member gives 0, which cannot be told apart from a stored 0.
std::int32_t UpdateReply::integer(const std::string& member) const {
    const auto it = members_.find(member);
    return it == members_.end() ? 0 : it->second.integer;
}

}  // namespace zvk
