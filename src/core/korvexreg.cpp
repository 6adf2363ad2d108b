/*
 * Opens the product key or a key below it and turns the values found there into text, numbers and
 * flags. A caller opens a key first and then reads, because each reader works on whichever key the
 * object has current. The overloads without an object go through the shared gateway pointer; while
 * it is null they answer false, the missing-value text or the caller's default, so they may run
 * before CreateGateway and after FreeGateway.
 */
#include "core/korvexreg.h"

#include <memory>

using namespace Qt::Literals::StringLiterals;

TKorvexReg *KorvexReg = nullptr;

namespace {
// The owner is a function-local static, so it exists from first use whatever order other globals
// are built in. KorvexReg only points at what it holds.
std::unique_ptr<TKorvexReg> &gatewayOwner()
{
    static std::unique_ptr<TKorvexReg> owner;
    return owner;
}
} // namespace

QString ProductKeyName() { return u"Korvex6"_s; }
QString CompanyKeyPath() { return u"Software\\Tolvane\\"_s; }
QString ProductKeyPath() { return CompanyKeyPath() + ProductKeyName(); }
QString KeyNotExist() { return u"KeyNotExist"_s; }

namespace kv {
TKorvexReg &CreateGateway()
{
    if (!KorvexReg) {
        gatewayOwner() = std::make_unique<TKorvexReg>();
        KorvexReg = gatewayOwner().get();
    }
    return *KorvexReg;
}

void FreeGateway()
{
    // The shared pointer is cleared first, so nothing run during the destruction can reach the
    // dying object through it.
    KorvexReg = nullptr;
    gatewayOwner().reset();
}
} // namespace kv

bool OpenProductKey(TKorvexReg &reg, const QString &subkey, bool mayCreate)
{
    reg.CloseKey();
    const kv::RegistryStore::Batch batch(reg.Store());
    // Nearly every call names a key that is there: open it in one step. Otherwise go the long way,
    // making the product key first.
    const bool fromRoot = subkey.startsWith(u'\\');
    // This attempt never creates: with subkey "View" it tries "\Software\Tolvane\Korvex6\View",
    // and a failure falls through to the steps below, where mayCreate decides.
    if (!fromRoot && !subkey.isEmpty() && reg.OpenKey(u"\\"_s + ProductKeyPath() + u'\\' + subkey, false))
        return true;
    if (!reg.OpenKey(u"\\"_s + ProductKeyPath(), true)) {
        // Nothing may be read from or written to another key in place of the product key.
        reg.CloseKey();
        return false;
    }
    if (subkey.isEmpty())
        return true;
    return reg.OpenKey(subkey, mayCreate);
}

bool OpenProductKey(const QString &subkey, bool mayCreate)
{
    return KorvexReg && OpenProductKey(*KorvexReg, subkey, mayCreate);
}

QString ReadSettingString(TKorvexReg &reg, const QString &name)
{
    const auto value = reg.ReadValue(name);
    if (!value || !value->isText())
        return KeyNotExist();
    // Text ends at the first NUL, so "ab\0cd" reads as "ab".
    const qsizetype zero = value->text.indexOf(QChar(u'\0'));
    return zero < 0 ? value->text : value->text.left(zero);
}

QString ReadSettingString(const QString &name)
{
    return KorvexReg ? ReadSettingString(*KorvexReg, name) : KeyNotExist();
}

qint32 ReadSettingInteger(TKorvexReg &reg, const QString &name, qint32 def)
{
    const auto value = reg.ReadValue(name);
    if (!value || value->kind != kv::RegKind::Integer)
        return def;
    // The number is narrowed to a signed 32-bit value: a stored 4294967295 reads as -1.
    return static_cast<qint32>(value->number);
}

qint32 ReadSettingInteger(const QString &name, qint32 def)
{
    return KorvexReg ? ReadSettingInteger(*KorvexReg, name, def) : def;
}

bool ReadSettingBool(TKorvexReg &reg, const QString &name, bool def)
{
    const auto value = reg.ReadValue(name);
    if (!value || value->kind != kv::RegKind::Integer)
        return def;
    return value->number != 0;
}

bool ReadSettingBool(const QString &name, bool def)
{
    return KorvexReg ? ReadSettingBool(*KorvexReg, name, def) : def;
}

QString RegValueAsText(const kv::RegValue &value)
{
    switch (value.kind) {
    case kv::RegKind::String:
    case kv::RegKind::ExpandString: {
        const qsizetype zero = value.text.indexOf(QChar(u'\0'));
        return zero < 0 ? value.text : value.text.left(zero);
    }
    case kv::RegKind::Integer: return QString::number(static_cast<qint32>(value.number));
    // Two digits per byte without separators: bytes 0A FF give "0AFF".
    case kv::RegKind::Binary: return QString::fromLatin1(value.bytes.toHex().toUpper());
    case kv::RegKind::MultiString: return value.lines.join(u',');
    case kv::RegKind::None: break;
    }
    return {};
}

void ReadKeyValueList(TKorvexReg &reg, QStringList &list)
{
    list.clear();
    QStringList names;
    reg.GetValueNames(names);
    for (const QString &name : std::as_const(names)) {
        if (name.isEmpty())
            continue;
        const auto value = reg.ReadValue(name);
        if (!value)
            continue; // removed by another copy of the program meanwhile
        list.append(name + u'=' + RegValueAsText(*value));
    }
}

void CloseProductKey(TKorvexReg &reg)
{
    reg.CloseKey();
}
