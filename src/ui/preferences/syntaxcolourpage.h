#pragma once
// The syntax-colouring pages of the Preferences dialog: one page class serves the five languages.
// The page edits the colouring of the language record's own document (made when the page is first
// shown, from the language's colour file), shows the change live on a sample document, and OK writes
// the language's colour file ("SyntaxColoring/<language>syntax.col") into the user's folder and has
// the open documents reload theirs. A language whose colours the user left as they were gets no file:
// the shipped colours stay in force for it.

#include "ui/preferences/childform.h"

#include <QObject>

#include <memory>

class QLabel;
class QListWidget;
class QMenu;
class QToolButton;
class TGenericTextEditor;
class TKVDocument;
class TMDI;
class TSysColorCombo;
class ISyntaxColourConnection;
struct TPrefLanguageColour;

namespace kv::ui {
class IOptionPageSite;
}

// The document a language record owns while the dialog is open (the record holds QObjects).
class TColourDocument : public QObject {
    Q_OBJECT
public:
    TColourDocument(std::unique_ptr<TKVDocument> document, QString colourFile);
    ~TColourDocument() override;
    TKVDocument *Document() const { return m_document.get(); }
    // The colour file, relative to the program folder.
    QString ColourFile() const { return m_colourFile; }
    // The colour file exists but could not be read: its colours are the built-in ones.
    bool LoadFailed() const { return m_loadFailed; }
    // The colours differ from those the document had when it was made (what the colour file, or the
    // built-in colours, gave it), or its colour file could not be read and a page showed the colours.
    bool Changed() const;
    // Writes the colours to the per-user copy of the colour file; false when it cannot be written.
    bool Save() const;
    // A page showed the colours.
    bool Visited = false;

private:
    QByteArray SavedColours() const;

    std::unique_ptr<TKVDocument> m_document;
    QString m_colourFile;
    QByteArray m_read; // the colours as made, in the colour file's form
    bool m_loadFailed = false;
};

class TfrmPrefSyntaxColour : public TfrmChild {
    Q_OBJECT
public:
    explicit TfrmPrefSyntaxColour(QWidget *owner = nullptr);
    ~TfrmPrefSyntaxColour() override;

    void LoadFromPreferences(TKVPreferences &) override {}
    void SaveToPreferences(TKVPreferences &prefs) override;

    void SetDocument(TKVDocument *document);
    void SetTitle(const QString &title);
    void SetSampleText(const QString &text);
    void LoadColours();

    void lstElementsClick();
    void UpdateStyles();
    // Adds the colour to both combos; the index in cmbTextColour.
    int AddColourToCombos(qint32 colour);
    void PickColour(TSysColorCombo *combo);
    void RemoveColour(TSysColorCombo *combo);

    QLabel *lblTitle;
    QListWidget *lstElements;
    QToolButton *btnBold, *btnItalic, *btnUnderline, *btnCurly;
    QLabel *lblTextColour, *lblBGColour;
    TSysColorCombo *cmbTextColour, *cmbBGColour;
    QMenu *popColour;
    TGenericTextEditor *txtedPreview;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FillStyleList();
    void ShowStyle();
    void AttachPreview();
    void DetachPreview();

    TKVDocument *m_document = nullptr;
    ISyntaxColourConnection *m_connection = nullptr;
    TSysColorCombo *m_popupCombo = nullptr;
    bool m_showing = false;
};

namespace kv::preferences {

// The five language pages' nodes, titles and samples.
struct TSyntaxColourNode {
    const char *Node;
    const char *Title;
    int Language; // 0 HTML, 1 CSS, 2 JavaScript, 3 VBScript, 4 ASP
};
extern const TSyntaxColourNode SyntaxColourNodes[5];
QString SyntaxSample(int language);
TPrefLanguageColour &LanguageRecord(TKVPreferences &prefs, int language);
// The record's document, made (and its colour file read) on first use; nullptr when it cannot be.
TColourDocument *LanguageDocument(TKVPreferences &prefs, int language);

// Registers the five colouring pages. After OK the documents of the MDI reload their colour files.
void RegisterSyntaxColourPages(kv::ui::IOptionPageSite *site, TMDI *mdi);

} // namespace kv::preferences
