#pragma once
// The Dynamic HTML animation generator: wraps the selection in a SPAN with a unique ID and sets
// the page up once (an onLoad handler on the BODY tag, a STYLE and SCRIPT block before "</HEAD>"),
// then adds for each animated object its call, its off-screen start rule and the script functions
// of its effect, the functions kept in the page in a scrambled form its own decoder reads.

#include "ui/tagdialogs/tagdialog.h"

#include <QString>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class TKVDocument;

namespace kv::tagdialogs {

struct TAnimationEffect {
    QString Name;        // "glideBottom"
    QString Description; // "Glide in from bottom of page"
    QString Motion;      // "doGlide"
    QString Function;    // the effect's script function
};
// The effects, sorted by description.
const QList<TAnimationEffect> &AnimationEffects();
QString MotionFunction(const QString &motion);
// The page template, its lines joined with the line break.
QString AnimationTemplate(const QString &lineBreak);

// Each character XOR the key's character at the same index (modulo the key length), as two
// lower-case hexadecimal digits; an empty text or key gives the text unchanged.
QString ScrambleText(const QString &text, const QString &key);
// The reverse; stops at the first character that is not a hexadecimal digit.
QString UnscrambleText(const QString &text, const QString &key);

// The effect the page's animation calls for the name now (empty when none) and where its word
// starts.
QString FindAnimationCall(const QString &page, const QString &name, qsizetype *at = nullptr);

// Whether the name can identify the object: a letter first, then letters, digits or "_", at most
// 16 characters.
bool IsValidObjectName(const QString &name);

// Animates the selection of the page text with the effect under the name; the page text is
// changed in place. Answers an empty text, or why nothing was changed.
QString AnimatePage(QString &page, qsizetype selStart, qsizetype selLength, const QString &objectText,
                    const QString &name, const QString &effect, const QString &version);

class TfrmAnimation : public TTagDialog {
    Q_OBJECT
public:
    explicit TfrmAnimation(QWidget *parent = nullptr);

    // The page and its selection; after OK the animated page.
    QString Page;
    qsizetype SelStart = 0;
    qsizetype SelLength = 0;

    QPlainTextEdit *txtSelText;
    QComboBox *cmbAnimType;
    QLineEdit *txtEntityName;

    QString EffectName() const;

protected:
    void FormShow() override;
    bool ValidateValues() override;
    void BuildResult() override;

private:
    bool m_editing = false;
};

// Opens the generator on the document's selection; after OK the page is changed in one undo step
// "DHTML" that covers only the changed part of the page, so that undoing it puts the caret back at
// the end of the selection. `caret` gets where the caret goes after the change: the end of the
// wrapped object. Nothing without a document.
bool ShowAnimationDialog(TKVDocument *document, qsizetype selStart, qsizetype selLength, QWidget *owner,
                         qsizetype *caret = nullptr);

} // namespace kv::tagdialogs
