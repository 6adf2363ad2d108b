/*
 * A line edit that filters typed characters, raises small numbers to a minimum, keeps its text in
 * the registry and can show a browse button beside it. A key goes through keyPressEvent to
 * FilterKey and, if it passes, on to QLineEdit; the resulting textChanged signal reaches Change.
 * Enter, loss of focus and text changes can each trigger a write, depending on m_options, and
 * m_regStore switches them all. Loaded reads the stored text back, so the registry path, value
 * name and echo mode have to be set before it.
 */
#include "ui/widgets/filteringedit.h"

#include "core/scrambler.h"
#include "platform/dialogs.h"
#include "platform/exception.h"
#include "platform/registry.h"
#include "ui/common/ownedwindow.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QStyle>
#include <QToolButton>

namespace {

// The dialog filter in Qt's form; "Text files|*.txt|All|*.*" pairs become "Text files (*.txt)".
QString QtFilter(const QString &filter)
{
    if (!filter.contains(u'|'))
        return filter;
    const QStringList parts = filter.split(u'|');
    QStringList out;
    // Parts are taken in pairs, and a last part without a partner is dropped. "Images|*.png;*.jpg"
    // becomes "Images (*.png *.jpg)", since Qt separates patterns with spaces.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(u';', u' ') + u')';
    return out.join(QStringLiteral(";;"));
}

QString RunFileDialog(QWidget *parent, const TBrowseRequest &r)
{
    TOwnedWindow<QFileDialog> dialog(parent, QString(), r.InitialDir, QtFilter(r.Filter));
    dialog->setAcceptMode(r.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(r.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setDefaultSuffix(r.DefaultExt);
    if (!r.FileName.isEmpty())
        dialog->selectFile(r.FileName);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return QString();
    return dialog->selectedFiles().first();
}

TBrowseDialog &BrowseDialog()
{
    static TBrowseDialog dialog = RunFileDialog;
    return dialog;
}

QString WithLeadingBackslash(const QString &path)
{
    // An empty path stays empty, because Loaded, WriteToRegistry and Browse take emptiness to mean
    // that no path is set.
    return (path.isEmpty() || path.startsWith(u'\\')) ? path : u'\\' + path;
}

} // namespace

TBrowseDialog SetBrowseDialog(TBrowseDialog dialog)
{
    TBrowseDialog old = BrowseDialog();
    // An empty function brings back the standard dialog; the previous one is returned so that the
    // caller can restore it.
    BrowseDialog() = dialog ? std::move(dialog) : TBrowseDialog(RunFileDialog);
    return old;
}

TTolvEdit::TTolvEdit(QWidget *parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("TolvEdit"));
    // textChanged also fires for setText, so changes made by the program are stored like typed
    // ones.
    connect(this, &QLineEdit::textChanged, this, &TTolvEdit::Change);
}

// The button is a child of the edit's parent, so it would not go away with the edit by itself.
TTolvEdit::~TTolvEdit() { delete m_browseButton; }

void TTolvEdit::SetAllowDecimal(bool on)
{
    if (on == m_allowDecimal)
        return;
    m_allowDecimal = on;
    if (on && m_decimalPlaces == 0)
        m_decimalPlaces = 2;
    else if (!on)
        m_decimalPlaces = 0;
}

void TTolvEdit::SetRegPath(const QString &path) { m_regPath = WithLeadingBackslash(path); }

int TTolvEdit::GetIntegerValue() const
{
    bool ok = false;
    const int v = text().trimmed().toInt(&ok);
    // Empty text, text that is not a whole number such as "12.5", and values outside int all give
    // 0.
    return ok ? v : 0;
}

bool TTolvEdit::FilterKey(QChar k, QString *text, int *selStart, int *selLength) const
{
    const bool backspace = k == u'\b';
    if (m_numericOnly) {
        // isDigit also accepts digits of other scripts; the limit of 128 keeps just 0 to 9.
        if (!(k.isDigit() && k.unicode() < 128) && !backspace && k != u'.')
            return false;
        if (k == u'.' && (!m_allowDecimal || text->contains(u'.')))
            return false;
        if (!backspace) {
            const qsizetype dot = text->indexOf(u'.');
            if (dot >= 0 && text->size() - dot - 1 >= m_decimalPlaces)
                return false;
            if (m_max > 0) {
                // The key would replace the selection, so the test is made without it, and a
                // length of 0 tells keyPressEvent to apply the removal. With a maximum of 100,
                // "250" and "50" selected, typing 5 leaves "2" and tests 25, which passes.
                if (k != u'.' && *selLength > 0) {
                    text->remove(*selStart, *selLength);
                    *selLength = 0;
                }
                bool ok = false;
                const qlonglong v = (*text + k).toLongLong(&ok);
                if (!ok || v > m_max)
                    return false;
            }
        }
    }
    if (!backspace) {
        // Blocked characters win over allowed ones, and an empty allow list allows everything.
        // Both lists apply in numeric mode too.
        if (m_blockChars.contains(k))
            return false;
        if (!m_allowChars.isEmpty() && !m_allowChars.contains(k))
            return false;
    }
    return true;
}

void TTolvEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Written before the base class emits returnPressed, so slots on that signal find the new
        // value stored.
        if (m_regStore && (m_options & seOnCarriageReturn))
            WriteQuietly();
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QString typed = event->text();
    // Arrow keys and Ctrl or Alt shortcuts skip the filter and go straight to the base class.
    if (typed.size() == 1 && (typed[0].isPrint() || typed[0] == u'\b')
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        QString t = text();
        int start = hasSelectedText() ? selectionStart() : cursorPosition();
        int length = hasSelectedText() ? int(selectedText().size()) : 0;
        const int oldLength = length;
        const bool pass = FilterKey(typed[0], &t, &start, &length);
        if (length != oldLength) { // the selection was removed by the Max test
            setText(t);
            // setText puts the cursor at the end, but the base class must insert the key where the
            // selection began.
            setCursorPosition(start);
        }
        if (!pass) {
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TTolvEdit::focusOutEvent(QFocusEvent *event)
{
    // Opening a popup such as the context menu does not count as leaving the edit.
    if (event->reason() != Qt::PopupFocusReason) {
        // A minimum of 0 or less means none. With 10, "7" becomes "10", before the write below, so
        // the raised number is what gets stored. Empty text stays empty.
        if (m_min > 0 && !text().isEmpty()) {
            bool ok = false;
            const qlonglong v = text().trimmed().toLongLong(&ok);
            if (ok && v < m_min)
                setText(QString::number(m_min));
        }
        if (m_regStore && (m_options & seOnExit))
            WriteQuietly();
    }
    QLineEdit::focusOutEvent(event);
}

void TTolvEdit::Change()
{
    if (m_regStore && (m_options & seOnChange))
        WriteQuietly();
}

void TTolvEdit::Loaded()
{
    if (m_regStore && !m_regPath.isEmpty())
        ReadFromRegistry();
}

void TTolvEdit::ReadFromRegistry()
{
    QString stored;
    try {
        TRegistry reg;
        if (reg.OpenKey(m_regPath, true))
            stored = reg.ReadString(m_regValue);
    } catch (const Exception &) {
        return;
    }
    if (stored.isEmpty())
        return;
    // Undoes the "ENC" step of WriteToRegistry. Both sides go by the echo mode, so it must be the
    // same when writing and when reading.
    if (echoMode() == QLineEdit::Password)
        stored = ScrambleEditPassword(stored, QStringLiteral("DEC"));
    const bool old = m_regStore;
    m_regStore = false; // setting the text read must not write it back at once
    setText(stored);
    m_regStore = old;
}

void TTolvEdit::WriteToRegistry()
{
    if (m_regPath.isEmpty()) {
        // This is a message and not an exception, so WriteQuietly does not hold it back.
        ShowMessage(QStringLiteral("TTolvEdit Internal Error : WriteToRegistry called while sRegPath was blank !"));
        return;
    }
    TRegistry reg;
    if (!reg.OpenKey(m_regPath, true))
        return;
    QString value = text();
    if (echoMode() == QLineEdit::Password)
        value = ScrambleEditPassword(value, QStringLiteral("ENC"));
    reg.WriteString(m_regValue, value);
}

void TTolvEdit::WriteQuietly()
{
    try {
        WriteToRegistry();
    } catch (const Exception &) {
        // a key handler has nobody to tell; the text stays and is written at the next chance
    }
}

void TTolvEdit::SetFileBrowser(bool on)
{
    if (on == FileBrowser())
        return;
    if (!on) {
        delete m_browseButton;
        return;
    }
    // The parent must be the edit's own parent: PlaceButton uses the edit's x() and y(), which are
    // in that parent's coordinates.
    m_browseButton = new QToolButton(parentWidget());
    m_browseButton->setObjectName(objectName() + QStringLiteral("_browse"));
    m_browseButton->setAccessibleName(QStringLiteral("Browse"));
    m_browseButton->setToolTip(QStringLiteral("Browse"));
    m_browseButton->setAutoRaise(true);
    m_browseButton->setFocusPolicy(Qt::NoFocus);
    connect(m_browseButton, &QToolButton::clicked, this, &TTolvEdit::Browse);
    SetFileGlyph(m_fileGlyph);
    PlaceButton();
    m_browseButton->setEnabled(isEnabled());
    // Before the window is first shown the edit is not visible but not hidden either; the button
    // must then appear together with it.
    m_browseButton->setVisible(isVisible() || !isHidden());
}

void TTolvEdit::SetFileGlyph(TTolvGlyph glyph)
{
    m_fileGlyph = glyph;
    if (!m_browseButton)
        return;
    const bool save = glyph == sgSave;
    QIcon icon = QIcon::fromTheme(save ? QStringLiteral("document-save") : QStringLiteral("document-open"));
    if (icon.isNull())
        icon = style()->standardIcon(save ? QStyle::SP_DialogSaveButton : QStyle::SP_DialogOpenButton);
    m_browseButton->setIcon(icon);
}

void TTolvEdit::PlaceButton()
{
    if (m_browseButton)
        m_browseButton->setGeometry(x() + width(), y(), 24, height());
}

void TTolvEdit::moveEvent(QMoveEvent *event)
{
    QLineEdit::moveEvent(event);
    PlaceButton();
}

void TTolvEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    PlaceButton();
}

void TTolvEdit::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && m_browseButton)
        m_browseButton->setEnabled(isEnabled());
}

bool TTolvEdit::event(QEvent *event)
{
    // As a sibling, the button does not follow the edit's visibility by itself.
    if (m_browseButton && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        m_browseButton->setVisible(event->type() == QEvent::Show);
    return QLineEdit::event(event);
}

void TTolvEdit::Browse()
{
    TBrowseRequest r;
    r.Save = m_fileGlyph == sgSave;
    r.Filter = m_fileFilter;
    r.DefaultExt = m_fileDefaultExt;
    bool fromRegistry = false;
    const QString current = text().trimmed();
    const QString currentDir = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    // The folder of the current text comes first if it exists; a bare file name resolves against
    // the working directory. Otherwise the folder kept in the registry is used, and if reading it
    // fails the dialog starts without one.
    if (!current.isEmpty() && QFileInfo(currentDir).isDir()) {
        r.InitialDir = currentDir;
        r.FileName = current;
    } else if (!m_initDirRegPath.isEmpty() && !m_initDirRegValue.isEmpty()) {
        try {
            TRegistry reg;
            if (reg.OpenKey(WithLeadingBackslash(m_initDirRegPath), false)) {
                r.InitialDir = reg.ReadString(m_initDirRegValue);
                fromRegistry = true;
            }
        } catch (const Exception &) {
        }
    }
    const QString chosen = BrowseDialog()(this, r);
    if (chosen.isEmpty())
        return;
    setText(chosen);
    // The chosen folder is stored just when the registry supplied the starting one, not when the
    // edit's own text did.
    if (fromRegistry) {
        try {
            TRegistry reg;
            if (reg.OpenKey(WithLeadingBackslash(m_initDirRegPath), true))
                reg.WriteString(m_initDirRegValue, QFileInfo(chosen).absolutePath());
        } catch (const Exception &) {
        }
    }
}
