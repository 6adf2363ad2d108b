#pragma once
// Registry helpers for the few features that keep values outside the gateway's product key or move
// whole key trees:
// - flags and small values of the style, font and preview dialogs under the markers key
//   HKEY_CURRENT_USER "Software\Tolvane\Markers", each access with a registry object of its own;
// - the named font lists of the font dialogs, string values under "Config\Fonts" of the product key;
// - copying a key tree to an INI-style text file and back, and listing a key tree.
//
// Registry text file: one block per key, the key first and then the keys below it (depth first):
//   "[" key path "]"          the path as given to the export, or that path, "\" and the path below it
//   name "=" text             one line per value
//   ""                        an empty line ending the block
// Lines end with CR LF; the file is written as UTF-8.

#include "platform/registry.h"

#include <QString>
#include <QStringList>

// --- the markers key ----------------------------------------------------------------------------
// Each helper makes and frees its own registry object on HKEY_CURRENT_USER; key paths are whole
// paths from that root. They report nothing: a key that can not be opened means nothing is read,
// written or deleted.

// The markers key path, "Software\Tolvane\Markers".
QString MarkersKeyPath();

// The value's text (a number as its decimal text); empty when the key or the value is missing.
QString ReadRegString(const QString &keyPath, const QString &name);
// Opens the key, creating it. When the value does not exist yet, first creates a subkey of the same
// name (callers test for that subkey as the "has been written" flag); then writes the text value.
void WriteRegString(const QString &keyPath, const QString &name, const QString &text);
// Opens the key, creating it, and creates the subkey unless a value of that name exists.
void CreateRegSubkey(const QString &keyPath, const QString &subkey);
// Deletes the subkey with everything below it, when the key and the subkey exist.
void DeleteRegSubkey(const QString &keyPath, const QString &subkey);
// True when the key (created when missing) has the subkey.
bool RegSubkeyExists(const QString &keyPath, const QString &subkey);
// No Gecko preview engine is offered: always false.
bool IsGeckoAvailable();

// --- INI-form registry objects ------------------------------------------------------------------

// "yes", "true" or "1" (ASCII case ignored) of the value's text, or of def when the value is absent.
bool ReadRegIniBool(TRegIniFile &reg, const QString &section, const QString &name, const QString &def);

// --- key trees and text files -------------------------------------------------------------------
// Key paths are taken as TRegistry::OpenKey takes them: from the object's current key, or from the
// root when they begin with "\". Each of these leaves the object's current key as it found it.

// Writes the key and every key below it to the file in the registry text format. Values are written
// as their text (numbers in decimal, binary data in hexadecimal). A value that the format can not
// carry (a name or text with a line break, a name with "=" or beginning with "[") is left out, and
// so is a key whose path holds a line break, with its values. True when there was a key and the
// file was written.
bool ExportRegistryText(TRegistry &reg, const QString &keyPath, const QString &fileName);
// Reads a registry text file back, every value as a string value. Unless keepExisting is set, first
// deletes keyPath with everything below it. False, changing nothing, when the file is missing or has
// no line.
bool ImportRegistryText(TRegistry &reg, const QString &keyPath, const QString &fileName, bool keepExisting);
// Appends keyPath and the paths of all keys below it (depth first, each key before its subkeys,
// subkeys in the registry's order). Nothing is appended for a key that does not exist. True when
// the key has subkeys.
bool ListRegistryKeys(TRegistry &reg, const QString &keyPath, QStringList &list);

// --- font lists under "Config\Fonts" of the product key -----------------------------------------

// Clears the list and fills it with the names of all font lists (untouched when the key can not be
// opened).
void LoadFontListNames(QStringList &list);
// The stored font list text; empty when absent.
QString LoadFontList(const QString &name);
void SaveFontList(const QString &name, const QString &fontList);
// The index in names of the last list whose stored text equals fontList, ASCII case ignored, after
// dropping one leading "_" from fontList; -1 when none does.
int FindFontListIndex(const QStringList &names, const QString &fontList);
