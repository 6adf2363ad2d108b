#pragma once
// The extended-character table: characters that HTML should carry as character references, each
// with its code and a description, kept for the whole run in the file "extended.res" of the program
// folder (built from the built-in entries when the file is missing), and the conversion of a whole
// document to those codes.
//
// File format: one entry per line, "character TAB code TAB description", lines ended by CR LF.

#include "documents/kvdocument.h"

#include <QList>
#include <QString>

struct TExtendedChar {
    QString Character;
    QString HTMLCode; // as stored, normally without the final ";" ("&reg")
    QString Description;
};

// The program's table (empty until LoadExtendedChars).
QList<TExtendedChar> &ExtendedChars();

// Loads "extended.res" from the program folder, or the 69 built-in entries when it is missing.
void LoadExtendedChars();
// Writes the table to "extended.res" in the program folder; false when the write failed.
bool SaveExtendedChars();
void FreeExtendedChars();
void AddExtendedChar(const QString &character, const QString &code, const QString &description);
// An index at or beyond the end is ignored.
void UpdateExtendedChar(qsizetype index, const QString &character, const QString &code, const QString &description);
void DeleteExtendedChar(qsizetype index);

// The built-in entries, in their order.
QList<TExtendedChar> BuiltInExtendedChars();
// Reads the file's text into entries (the rules of the file format above).
QList<TExtendedChar> ParseExtendedChars(const QString &text);
QString FormatExtendedChars(const QList<TExtendedChar> &table);

// The code of the first entry for exactly this text: the code as it is when it holds ">" (markup
// such as "<SUP>tm</SUP>"), else the code followed by ";". Empty when there is none.
QString GetEntityForChar(const QString &text);
// True for a numeric reference "&#nnn;" and for a code of the table followed by one more character
// ("&copy;").
bool IsKnownEntity(const QString &text);

// Replaces every character of the table that lies in the text of the page (outside tags, comments,
// scripts and style sheets, and in the ALT text of IMG tags) by its code, leaving existing
// character references as they are; one undo step. Answers the number of replacements.
int ConvertExtendedCharsInDocument(TKVDocument &document);
// The same conversion on a text; count receives the number of replacements.
QString ConvertExtendedCharsInText(const QString &text, int &count);
