#pragma once
// The stored-password scrambler. Passwords the program keeps for the user (FTP passwords of site
// profiles and WebSite files, password fields that remember their value in the registry) are not
// written in clear: each character is XOR-ed with a fixed key and the codes are written as decimal
// numbers separated by ",". This hides a password from a casual look; it is no encryption.
//
// Scrambled form: "42,7,0" (no blanks, no leading zeros, no trailing ","); an empty password gives an
// empty form. A one-character password is written with a trailing "," ("42,") so that it reads back;
// a form without any "," is taken as clear text by mode "DEC" (as older stored forms of one character
// were written).
//
// Characters are UTF-16 code units. Codes 0 to 255 give exactly the 8-bit form; a character above 255
// is written as its full code and read back whole.

#include <QString>

// Each character XOR-ed with the character at its position of the key "Keep out all around" (19
// characters, shared by both sets), the key repeating from its first character. Its own inverse.
QString ApplyScrambleKey(const QString &text);
QString ApplyEditScrambleKey(const QString &text);

// Mode "ENC" (exact case) scrambles the text; any other mode unscrambles it. Site profiles and
// WebSite files use ScramblePassword; password edit fields use ScrambleEditPassword. Malformed input
// is never an error: each piece between "," reads as its leading decimal digits (none: 0) and gives
// the character with the lowest 16 bits of that number.
QString ScramblePassword(const QString &text, const QString &mode);
QString ScrambleEditPassword(const QString &text, const QString &mode);
