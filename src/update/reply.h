#pragma once
// A reply of the update server: the top-level members of a JSON object, each readable as text or
// as an integer under the client's fixed reading rules.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zvk {

class UpdateReply {
  public:
    // Nothing when the text does not start with a JSON object. Whatever follows the first complete
    // JSON value is ignored.
    static std::optional<UpdateReply> parse(const std::string& text);

    bool has(const std::string& member) const { return members_.count(member) != 0; }

    // A string gives its content, null the empty text, a number its own text as written in the
    // reply, true and false "true" and "false", an object or array its JSON text. A missing
    // member gives the empty text.
    std::string text(const std::string& member) const;

    // An integer gives its value, a number with a fraction the nearest whole number (halves to
    // even), a string holding a whole number that number, true 1 and false 0. Anything else, a
    // missing member, and a value that does not fit 32 bits give 0.
    std::int32_t integer(const std::string& member) const;

    struct Value {
        std::string text;
        std::int32_t integer = 0;
    };

  private:
    std::map<std::string, Value> members_;
};

}  // namespace zvk
