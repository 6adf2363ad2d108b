#pragma once
// The base of a form that lives inside a panel of another window: the pages of the Preferences
// dialog. Made embedded, it is a borderless child that fills its host panel and follows its size;
// made with the ordinary constructor, it is a window of its own ("frmChild", 396 by 339).
//
// A page fills itself from the transfer object when it is shown and writes itself back into it
// before it goes away: its host calls LoadFromPreferences once after making it (a few pages are filled
// by calls of their own instead), shows it, and calls SaveToPreferences at most once, before freeing it.

#include <QWidget>

#include <functional>
#include <optional>

class QGroupBox;
class QLabel;
class TKVPreferences;

class TfrmChild : public QWidget {
    Q_OBJECT
public:
    // A free-standing form.
    explicit TfrmChild(QWidget *owner = nullptr);
    // An embedded form in the host panel (which must outlive it); not shown yet.
    static void MakeEmbedded(TfrmChild *child, QWidget *hostPanel);

    bool Embedded() const { return m_embedded; }
    QWidget *HostPanel() const { return m_hostPanel; }

    virtual void LoadFromPreferences(TKVPreferences &prefs) = 0;
    virtual void SaveToPreferences(TKVPreferences &prefs) = 0;

    // The title of the page's head strip.
    QString Title() const;

    // The pages' one-line questions (the input box): the answer, or nothing when cancelled. Tests
    // answer them through the hook (an empty function: the box is shown).
    using TTextQuestion = std::function<std::optional<QString>(const QString &caption, const QString &prompt)>;
    static std::optional<QString> AskText(QWidget *parent, const QString &caption, const QString &prompt);
    static TTextQuestion SetTextQuestion(TTextQuestion question);

protected:
    // The page's head: a gradient strip with the title in bold, the wrapped description under it,
    // and the group box the page's controls go in (returned; untitled when the caption is empty).
    QGroupBox *AddPageHead(const QString &title, const QString &description, const QString &groupCaption = QString());
    QLabel *TitleLabel() const { return m_title; }

private:
    bool m_embedded = false;
    QWidget *m_hostPanel = nullptr;
    QLabel *m_title = nullptr;
};
