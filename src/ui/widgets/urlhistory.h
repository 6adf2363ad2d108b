#pragma once
// TURLHistory: an editable combo box for web addresses. It keeps the addresses the user went to in a
// registry key (one value "URL<n>" per item, newest first) and completes the address being typed
// from that history: the completed remainder is selected, so further typing replaces it.

#include <QComboBox>
#include <QString>

// The scheme of an address: the text up to and including the first "://"; else up to and including
// "mailto:"; else empty. *rest gets what follows it (the whole text when there is no scheme).
QString URLScheme(const QString &address, QString *rest = nullptr);

// The completion of a typed address from the history (newest first): the rest (after the scheme) of
// the newest item whose scheme equals the typed one (a typed address without a scheme counts as
// "http://") and whose rest starts with the typed rest, letter case counting. Empty when none.
// An item stored without a scheme is compared whole and keeps the scheme verdict of the older item
// examined before it (true for the oldest).
QString FindURLCompletion(const QStringList &items, const QString &typed);

// The registry's virtual-key code of a key event's key (letters 65-90, top-row digits 48-57, keypad
// digits 96-105, keypad operators 106-111, F1-F11 112-122, Enter 13, Delete 46), -1 for others.
int VirtualKeyCode(int qtKey, Qt::KeyboardModifiers modifiers);

class TURLHistory : public QComboBox {
    Q_OBJECT
public:
    explicit TURLHistory(QWidget *parent = nullptr);

    QString RegistryKey() const { return m_registryKey; }
    void SetRegistryKey(const QString &key) { m_registryKey = key; }

    // After the owner has set the properties: reads the history.
    void Loaded() { LoadHistory(); }
    void LoadHistory();
    void SaveHistory();
    void AddURL(const QString &address);
    void AddCurrentURL() { AddURL(currentText()); }
    QString FindCompletion(const QString &typed) const;
    QStringList Items() const;

protected:
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    QString m_registryKey;
};
