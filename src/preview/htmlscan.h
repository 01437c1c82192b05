#pragma once
// Where a script added to a page always runs and never changes the page: read the way a browser
// reads the page, not by searching its text.
#include <cstddef>
#include <string>
#include <string_view>

namespace zvk {

struct ScriptPlace {
    std::size_t at = 0;  // where the script goes
    // Written before the script when the page ends inside a comment, a script, a style sheet or
    // another element whose content is text, or inside a tag: it ends that first.
    std::string closer;
};

// Right after the last "</body>" or "</html>" end tag (any letter case) that is markup: not in a
// comment, nor in the text of a script, style, textarea, title, noscript or similar element, nor
// inside a tag's attribute value or a template. Without one, at the end of the page. Before a
// plaintext element, after which nothing is markup.
ScriptPlace findscriptplace(std::string_view html);

}  // namespace zvk
