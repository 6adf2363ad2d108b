#pragma once
// TfrmPageHolder: the base of every page of the format dialog. The dialog hands a page its state
// (mode, work text, the shared style, file names) before the page reads it into its controls
// (ParseText); the page writes every change back at once: into the style (ApplyStyle) or into the
// work text (RefreshPreview after changing it), and the preview pane shows the result.
//
// Pages edit one style record that the dialog owns, so the same pages edit one CSS rule of a style
// sheet (the style modes, where there is no work text) and a selection of a document.

#include "styles/cssstyle.h"
#include "ui/styles/formattext.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QGridLayout;
class QLabel;
class QPushButton;

namespace kv::styles {

class TEditComboBox;
class TColourCombo;
class TfrmBrowserHolder;

// Asks the user for a text (the program's input box); tests replace it. True when the user gave one.
using TInputQuery = std::function<bool(const QString &caption, const QString &prompt, QString &value)>;
TInputQuery &InputQueryHook();
bool InputQuery(const QString &caption, const QString &prompt, QString &value);
// Asks the user for a colour (the colour picker); tests replace it.
using TColourQuery = std::function<bool(QWidget *parent, qint32 *colour)>;
TColourQuery &ColourQueryHook();

// Makes a macro of the macro panel from a before-text and an after-text; set by the area that owns
// the macro panel. Without it the Font Tags page's "Create Macro" is not offered.
using TCreateMacro = std::function<void(const QString &name, const QString &before, const QString &after)>;
TCreateMacro &CreateMacroHook();

// The installed font families (fontconfig's, one entry per family), sorted; read once per run.
const QStringList &ScreenFonts();
// Automatic FONT tags are on (the flag "Auto-Generate_Font" under the markers key).
bool AutoGenerateFont();
void SetAutoGenerateFont(bool on);

class TfrmPageHolder : public QWidget {
    Q_OBJECT
public:
    // Makes the page inside the host panel, filling it (hostPanel may be null for a free page).
    TfrmPageHolder(const QString &formName, QWidget *hostPanel);
    ~TfrmPageHolder() override;

    bool Embedded = false;
    QWidget *HostPanel = nullptr;
    QString WorkText;
    int Mode = fmFormatFont;
    bool NoText = false;
    QPointer<TfrmBrowserHolder> PreviewPane;
    bool UpperCaseTags = true;
    bool FontTagOuter = true;
    QString BaseFileName;
    TStyle *Style = nullptr;
    QString PreviewFileName;
    QString SampleText;
    // Asked by the details page when the display type changes the dialog's mode.
    std::function<void(int mode)> ModeChanged;

    // Reads WorkText and Style into the controls.
    virtual void ParseText() = 0;
    // The Font Tags and Font pages preview a line of sample letters.
    virtual bool IsFontPage() const { return false; }

    TTagBuilder Builder() const;
    QString CaseTag(const QString &text) const { return Builder().CaseTag(text); }
    void InsertInnerTag(QString &text, const QString &startTag) const { Builder().InsertInnerTag(text, startTag); }
    void WrapWithOuterTag(QString &text, const QString &newTag) const { Builder().WrapWithOuterTag(text, newTag); }
    QString GenerateFontTags(const QString &text) const;
    // Writes the style into WorkText by the mode, then refreshes the preview.
    void ApplyStyle();
    // Writes the preview page of the mode and tells the pane.
    void RefreshPreview();

    // Fills a font list: "Not Specified", the font groups, the screen fonts, "Enter Font Name...".
    void LoadFontNameItems(TEditComboBox *combo);
    // Shows a font or a font list, possibly naming a new font group for an unknown list.
    void SelectFontName(TEditComboBox *combo, const QString &fontText);
    // The font value of a font list: a group's name stands for the group's fonts.
    static QString FontValueOf(const TEditComboBox *combo, bool quoteFamilies);

    // The colour buttons: "Add Color" asks for a colour and adds it to the list (and the stored list);
    // "Delete Color" removes a colour of the user's. Both run apply after a change.
    void AddColour(TColourCombo *combo, const std::function<void()> &apply);
    void DeleteColour(TColourCombo *combo, const std::function<void()> &apply);
    // Opens the font group dialog from a font list, then refills the list and runs changed.
    void EditFontGroups(TEditComboBox *combo, const std::function<void()> &changed);

protected:
    // A value list with "Not Specified" first (image marked) and the given items.
    TEditComboBox *MakeValueCombo(const QString &name, const QStringList &items, const QString &trigger = QString(),
                                  bool abs = false, bool rel = false, bool percent = false);
    // A label, the list and its unit list in one row of a grid.
    void AddValueRow(QGridLayout *grid, int row, const QString &caption, TEditComboBox *combo);
    TColourCombo *MakeColourCombo(const QString &name);
    // Stores a list value into a style property: "Not Specified" gives the reset marker.
    void StoreValue(TCssProperty property, const TEditComboBox *combo);

private:
    void WritePreview(const QStringList &lines) const;
};

} // namespace kv::styles
