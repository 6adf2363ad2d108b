#pragma once
// The registry gateway: the one road to the program's own settings below the product key
// HKEY_CURRENT_USER "Software\Tolvane\Korvex6".
//
// Every access opens its key anew (OpenProductKey) and then reads or writes the current key; the
// registry object has one current key, so an open and the access that follows it must not be split
// by another use of the same object. Nothing is cached: a value written by any part of the program,
// or by another copy of it, is what the next read returns.

#include "platform/registry.h"

#include <QString>
#include <QStringList>

// The product key name, and the path of the product key below HKEY_CURRENT_USER.
QString ProductKeyName();      // "Korvex6"
QString ProductKeyPath();      // "Software\Tolvane\Korvex6"
QString CompanyKeyPath();      // "Software\Tolvane\"

// What ReadSettingString answers for a missing value.
QString KeyNotExist();         // "KeyNotExist"

class TKorvexReg : public TRegistry {
public:
    using TRegistry::TRegistry;
};

// The gateway object: made by the start-up routine (CreateGateway) and kept for the whole run.
extern TKorvexReg *KorvexReg;

namespace kv {
// Makes the gateway object when there is none yet (root HKEY_CURRENT_USER, no key open).
TKorvexReg &CreateGateway();
// Frees the gateway object (tests; the program keeps it to the end).
void FreeGateway();
} // namespace kv

// Closes the object's current key, opens the product key (creating it), then the subkey below it
// (creating it and the keys on its path only when mayCreate is set). True when the requested key is
// current. An empty subkey leaves the product key current; a subkey that begins with "\" is a path
// from HKEY_CURRENT_USER. False, with no key current, when the product key itself can not be opened.
bool OpenProductKey(TKorvexReg &reg, const QString &subkey, bool mayCreate);
// The same on the gateway object.
bool OpenProductKey(const QString &subkey, bool mayCreate);

// Readers of one value of the current key. They never raise.
// The value's text; "KeyNotExist" when the value is missing or is not text.
QString ReadSettingString(const QString &name);
QString ReadSettingString(TKorvexReg &reg, const QString &name);
// The stored number (Boolean: non-zero is True), or the default when the value is missing or is not
// a number.
bool ReadSettingBool(const QString &name, bool def);
bool ReadSettingBool(TKorvexReg &reg, const QString &name, bool def);
qint32 ReadSettingInteger(const QString &name, qint32 def);
qint32 ReadSettingInteger(TKorvexReg &reg, const QString &name, qint32 def);

// Clears the list and fills it with one line per named value of the current key: name "=" text.
// The unnamed value is skipped; a number reads as its decimal text, binary data as hexadecimal
// digits, a multi-text value as its lines joined by ",".
void ReadKeyValueList(TKorvexReg &reg, QStringList &list);

// A value's data as the text that lists and text exports show.
QString RegValueAsText(const kv::RegValue &value);

// Closes the object's current key, if any.
void CloseProductKey(TKorvexReg &reg);
