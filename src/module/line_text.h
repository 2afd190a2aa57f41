// Outside text in diagnostic lines: endpoint ids and names, the system's and drivers' error
// descriptions, file names, failure messages. Whatever such a text holds, it can neither end the line
// it stands in (and so forge a line of its own) nor pass for an escape the line writer made.
//
// The control characters are C0 (U+0000 to U+001F), DEL (U+007F), C1 (U+0080 to U+009F) and the
// Unicode line and paragraph separators (U+2028, U+2029). The texts are UTF-8; bytes that are not
// part of such a character pass unchanged.
#pragma once

#include <string>
#include <string_view>

namespace binding {

// The text as it stands in a line: the backslash doubled, C0 and DEL as \xHH, C1 and the two
// separators as \uHHHH (upper-case hexadecimal).
std::string escape_line_text(std::string_view text);

// The same escapes without doubling the backslash, for texts of thrown messages that are read as they
// are (a Windows path keeps its backslashes).
std::string escape_control_characters(std::string_view text);

// Debug notation of a text: in double quotes, with \" \\ \n \r \t \0 escaped and every other control
// character written as \u{hex} (lower case, no leading zeros).
void append_debug_quoted(std::string& out, std::string_view text);
std::string debug_quoted(std::string_view text);

}  // namespace binding
