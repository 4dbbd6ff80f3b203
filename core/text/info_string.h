// Info strings: the backslash-separated key/value texts in which userinfo, server info and
// system info travel ("\key\value\key\value"; the leading backslash is optional when reading).
// Keys compare case-sensitively; keys and values hold at most 511 characters and never contain
// '\\', ';' or '"'; a whole string is shorter than MAX_INFO_STRING (1024).
#pragma once

#include "core/text/shared.h"

// The value of key in one of two static buffers used alternately; "" when the key is absent or
// either argument is null. An info string of 1024 characters or more is a drop error.
const char *Info_ValueForKey(const char *info, const char *key);

// Removes the first pair with that key. info is a buffer of MAX_INFO_STRING bytes.
void Info_RemoveKey(char *info, const char *key);

// Sets key to value in info (a buffer of MAX_INFO_STRING bytes); an empty or null value removes
// the key. Returns false, leaving info unchanged, when the key or value holds a forbidden
// character or the new pair would not fit.
bool Info_SetValueForKey(char *info, const char *key, const char *value);

// Reads the next pair at *cursor into key and value (each MAX_INFO_KEY bytes) and advances the
// cursor; the key is empty at the end of the string.
void Info_ReadPair(const char **cursor, char *key, char *value);
