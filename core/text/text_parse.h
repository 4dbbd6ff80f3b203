// Text tokenizers for configuration, script and shader readers. A cursor points into the text and
// is advanced by each call; it becomes null after the end of the text. Tokens are returned in one
// static buffer of TEXT_TOKEN_SIZE bytes, valid until the next call.
#pragma once

#include "core/text/shared.h"

constexpr int TEXT_TOKEN_SIZE = 1024;

// The next token: quoted ("\"" and "\n" escapes) or a run of characters above ' '. Bytes of 0x80
// and above count as blanks. Without allowLineBreaks a newline ends the call with an empty token
// and the cursor left on it.
char *Text_ParseToken(const char **cursor, bool allowLineBreaks);
// Text_ParseToken with line breaks allowed.
char *Text_ParseAny(const char **cursor);

// The line-counting variant for shader and script files: braces are tokens of their own, quoted
// tokens have no escapes, "\n" inside a token stands for a newline.
char *Text_ParseTokenLine(const char **cursor, bool allowLineBreaks);
// Moves past the next newline (counting it).
void Text_SkipRestOfLine(const char **cursor);
// The first character above ' ' or null at the end of the text; counts newlines and sets
// *crossedLine (when not null) when one was crossed.
const char *Text_SkipWhitespace(const char *text, bool *crossedLine);
// Skips a braced section read with Text_ParseTokenLine, nested braces included.
void Text_SkipBracedSection(const char **cursor);
