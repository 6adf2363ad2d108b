#pragma once
// TTolvCombo: an editable combo box that remembers what the user typed or chose. Its list is a
// history kept in one registry value (under HKEY_CURRENT_USER) as comma text, read when the owner
// calls Loaded and written back on demand, on leaving the box or on Enter. It can keep the chosen
// item at the top, refuse duplicates, limit the number of items and filter typed characters.
//
// Plain construction: set the properties, then call Loaded() as a form does when it is loaded.

#include <QComboBox>
#include <QString>
#include <QStringList>

#include <functional>

// The list as one comma text: items joined by ","; an item holding a character up to and including
// the space, a double quote or a comma is written in double quotes with inner quotes doubled; a list
// of exactly one empty item is written as "".
QString EncodeCommaText(const QStringList &items);
// The reverse: splits at commas and at unquoted blanks and control characters (an unquoted item ends
// at the first space), skips blanks around separators, takes a quoted item up to its closing quote
// with doubled quotes made single. A comma at the very end adds no empty item.
QStringList DecodeCommaText(const QString &text);

enum TTolvComboOption { scAddOnExit = 1, scAddOnCR = 2, scWriteOnExit = 4, scWriteOnCR = 8 };
using TTolvComboOptions = int; // a set of TTolvComboOption flags

class TTolvCombo : public QComboBox {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TTolvCombo *sender)>;

    explicit TTolvCombo(QWidget *parent = nullptr);

    QString RegPath() const { return m_regPath; }
    void SetRegPath(const QString &path); // a leading "\" is put in front when missing
    QString RegValue() const { return m_regValue; }
    void SetRegValue(const QString &name) { m_regValue = name; }
    bool RegStore() const { return m_regStore; }
    void SetRegStore(bool on) { m_regStore = on; }
    int MaxItems() const { return m_maxItems; }
    void SetMaxItems(int n) { m_maxItems = n < 0 ? -n : n; }
    bool MoveSelectedToTop() const { return m_moveSelectedToTop; }
    void SetMoveSelectedToTop(bool on) { m_moveSelectedToTop = on; }
    bool PreventDuplicates() const { return m_preventDuplicates; }
    void SetPreventDuplicates(bool on) { m_preventDuplicates = on; }
    QString AllowChars() const { return m_allowChars; }
    void SetAllowChars(const QString &chars) { m_allowChars = chars; }
    QString BlockChars() const { return m_blockChars; }
    void SetBlockChars(const QString &chars) { m_blockChars = chars; }
    TTolvComboOptions Options() const { return m_options; }
    void SetOptions(TTolvComboOptions options) { m_options = options; }
    QString Version() const { return QStringLiteral("1.05"); }
    void SetVersion(const QString &) {}

    QStringList Items() const;
    void SetItems(const QStringList &items);

    // After the owner has set the properties: reads the history.
    void Loaded();
    void ReadFromRegistry();
    void WriteToRegistry();
    void AddHistoryItem(const QString &text);
    void TrimToMaxItems();

    // Whether a typed character passes the AllowChars and BlockChars filter (letter case ignored;
    // "." and backspace always pass the AllowChars test).
    static bool CharPasses(QChar c, const QString &allowChars, const QString &blockChars);

    TNotifyEvent OnClick;
    // Enter pressed in the box (after the history steps it takes); the box keeps the key.
    TNotifyEvent OnEnter;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void Click(int index);
    void WriteQuietly();

    QString m_regPath, m_regValue, m_allowChars, m_blockChars;
    bool m_regStore = false, m_moveSelectedToTop = false, m_preventDuplicates = false;
    int m_maxItems = 0;
    TTolvComboOptions m_options = 0;
};
