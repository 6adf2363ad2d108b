#pragma once
// The program's conversation "KVEXDDE": other programs of the user connect to a local socket named
// after the conversation and the settings folder in use (in the user's private runtime folder),
// send one macro text and close; the file named on the macro's last line opens as a document. An
// empty macro opens nothing.

#include <QObject>
#include <QString>

#include <functional>

namespace kv {
class LocalServer;
}

namespace kv::panels {

// The file a macro names: its last line that is not empty, trimmed; empty when there is none.
QString MacroFileName(const QString &macro);

class TDdeServer : public QObject {
    Q_OBJECT
public:
    // Listens on `name` (by default the conversation's socket of this settings folder).
    explicit TDdeServer(QObject *parent, const QString &name = QString());
    ~TDdeServer() override;

    bool Listening() const;
    QString ServerName() const { return m_name; }
    // The socket name of the conversation for this settings folder; empty when the user has no
    // private folder for it.
    static QString DefaultName();

    // Opens the file of an executed macro.
    std::function<void(const QString &fileName)> OpenDocumentFile;
    // Runs a macro text as a received one would.
    void KVEXDDEExecuteMacro(const QString &macro);

private:
    void Accept();
    LocalServer *m_server = nullptr;
    QString m_name;
};

} // namespace kv::panels
