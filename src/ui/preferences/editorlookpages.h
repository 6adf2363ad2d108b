#pragma once
// The editor-look pages of the Preferences dialog that are not colouring pages:
// - "Appearance": the editor's font and its six colours, kept while the dialog is open as the
//   editor's saved appearance (TGenericTextEditor::SaveAppearance) and written on OK to
//   "SyntaxColoring/appearance.col", which the document panes load, with the document window's
//   over-type state;
// - "Syntax Validation": how the HTML editor marks valid and invalid markup (colour, underline,
//   wavy underline of marker styles 0 and 3), kept in the options (Options\Validation);
// - "Tag Coloring": categories of tags with a text and a background colour, edited on the dialog's
//   own tag-colour manager and written on OK to "SyntaxColoring/tags.col".
// OK writes a file into the user's folder only when what it would hold differs from what was read
// when the dialog opened: the shipped file stays in force for what the user left alone. A file that
// could not be read when the dialog opened is not written back unless its page was shown.

#include "ui/preferences/childform.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QMenu;
class QComboBox;
class QToolButton;
class TGenericTextEditor;
class TKVDocument;
class TSysColorCombo;
class ISyntaxColourConnection;
class ITagColourManager;
class ITagColourCategories;
class IElementSyntaxManager;
struct TPrefDocAppearance;

namespace kv::ui {
class IOptionPageSite;
}

// --- Appearance -----------------------------------------------------------------------------------

class TfrmPrefDocAppearance : public TfrmChild {
    Q_OBJECT
public:
    explicit TfrmPrefDocAppearance(QWidget *owner = nullptr);
    ~TfrmPrefDocAppearance() override;

    // The dialog fills the page through SetAppearance instead.
    void LoadFromPreferences(TKVPreferences &) override {}
    void SaveToPreferences(TKVPreferences &prefs) override;
    // The preview takes the record's saved appearance, or its six colours when none is saved.
    void SetAppearance(TPrefDocAppearance &record);
    // The font lists, with the preview's font selected (the first item when it is not listed).
    void FillFonts();
    void ApplyFont();
    // Adds the colour to all six combos; its index in cmbBackColour.
    int AddColourToAllCombos(qint32 colour);
    void PickColour(TSysColorCombo *combo);
    void RemoveColour(TSysColorCombo *combo);

    QComboBox *cmbFontName, *cmbFontSize;
    TSysColorCombo *cmbBackColour, *cmbTextColour, *cmbSelectionBackColor, *cmbSelectionTextColor,
        *cmbInactiveSelectionBackColor, *cmbInactiveSelectionTextColor;
    QMenu *popColour;
    TGenericTextEditor *txtedPreview;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<TSysColorCombo *> Combos() const;
    void ShowEditorColours();
    void ColourChanged(TSysColorCombo *combo);

    std::unique_ptr<TKVDocument> m_document;
    TPrefDocAppearance *m_record = nullptr;
    bool m_changed = false; // the user chose a font, a size or a colour on the page
    TSysColorCombo *m_popupCombo = nullptr;
};

// --- Syntax Validation ----------------------------------------------------------------------------

class TfrmPrefValidation : public TfrmChild {
    Q_OBJECT
public:
    explicit TfrmPrefValidation(QWidget *owner = nullptr);
    ~TfrmPrefValidation() override;

    // The record's sample document; the page never owns it.
    void SetDocument(TKVDocument *document);
    // Connects the preview to the document, puts the sample in and shows its marker styles.
    void ShowSample();
    void LoadFromPreferences(TKVPreferences &prefs) override;
    void SaveToPreferences(TKVPreferences &prefs) override;
    // Markers 0 and 3 of the document take the controls (where their masks allow).
    void ApplyMarkers();
    int AddColourToBoth(qint32 colour);
    void PickColour(TSysColorCombo *combo);
    void RemoveColour(TSysColorCombo *combo);

    TSysColorCombo *cmbValid, *cmbInvalid;
    QToolButton *btnValidUnderline, *btnValidCurly, *btnInvalidUnderline, *btnInvalidCurly;
    QMenu *popColour;
    TGenericTextEditor *txtedPreview;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ShowMarkerStyles();
    void Detach();

    TKVDocument *m_document = nullptr;
    ISyntaxColourConnection *m_connection = nullptr;
    TSysColorCombo *m_popupCombo = nullptr;
    bool m_loading = false;
};

// --- Tag Coloring ---------------------------------------------------------------------------------

// The tag-colour manager the dialog edits (the record holds QObjects).
class TTagColourObject : public QObject {
    Q_OBJECT
public:
    explicit TTagColourObject(std::unique_ptr<ITagColourManager> manager);
    ~TTagColourObject() override;
    ITagColourManager *Manager() const { return m_manager.get(); }
    ITagColourCategories *Categories() const;
    // The file existed and could not be read.
    bool LoadFailed = false;
    // The page showed the categories.
    bool Visited = false;
    // The tag colours as read when the dialog opened, in the file's form (null: not known).
    QByteArray ReadState;

private:
    std::unique_ptr<ITagColourManager> m_manager;
};

class TfrmPrefTagColoring : public TfrmChild {
    Q_OBJECT
public:
    explicit TfrmPrefTagColoring(QWidget *owner = nullptr);
    ~TfrmPrefTagColoring() override;

    // Without a tag-colour object the page says so and stays disabled.
    void LoadFromPreferences(TKVPreferences &prefs) override;
    void SaveToPreferences(TKVPreferences &) override {}
    // The elements the page lists (the main window's element-syntax manager unless set).
    void SetElementSyntaxManager(IElementSyntaxManager *manager) { m_elements = manager; }

    void cmbTagCategoriesChange();
    void btnAddCategoryClick();
    void btnRemoveCategoryClick();
    void btnAddUnassignedTagClick();
    void btnRemoveCurrentTagClick();
    void ApplyCategoryColours();

    QComboBox *cmbTagCategories;
    QToolButton *btnAddCategory, *btnRemoveCategory, *btnAddUnassignedTag, *btnRemoveCurrentTag;
    QListWidget *lstCurrentTags, *lstUnassignedTags;
    TSysColorCombo *cmbTextColor, *cmbBackColor;
    QLabel *lblCurrentTags, *lblUnassignedTags, *lblTextColor, *lblBackColor, *lblNoTagColours;

private:
    void FillCategories();
    void FillCurrentTags();
    void FillUnassignedTags();
    void ShowCategoryColours();
    void UpdateEnabling();
    int FindCategory(const QString &name) const;
    int AddColourToBoth(qint32 colour);

    ITagColourCategories *m_categories = nullptr;
    IElementSyntaxManager *m_elements = nullptr;
    int m_current = -1;
    bool m_showing = false;
};

namespace kv::preferences {

// What the pages need of the running program.
struct TEditorLookParts {
    // The state of the document window's "Overwrite Text" button while a document is open; nothing
    // without a document.
    std::function<std::optional<bool>()> OverType;
};

// A preview editor takes the appearance the dialog holds: the saved state, or the record's colours
// when none is saved.
void GiveEditorAppearance(TGenericTextEditor *editor, TPrefDocAppearance &record);

// The dialog's side of the appearance file: read when it opens, written on OK.
void LoadAppearanceState(TPrefDocAppearance &record);
void SaveAppearanceState(TPrefDocAppearance &record, std::optional<bool> overType);

void RegisterEditorLookPages(kv::ui::IOptionPageSite *site, TEditorLookParts parts);

} // namespace kv::preferences
