/*
 * Lets the user enter a colour as hexadecimal or decimal text, or choose it in a dialog. The text
 * leads: a change of it reaches apply, which works out m_colour, repaints the panel and calls
 * OnChange. SetColour and the key handling therefore put in text instead of setting the colour.
 * m_decimal chooses the notation apply reads, "ff8000" or "255,128,0", and the characters allowed
 * in the box are switched along with it. Text that gives no colour yields clBtnFace.
 */
#include "ui/widgets/colourentry.h"

#include "core/colourhelpers.h"

#include "core/strutils.h"
#include "platform/dialogs.h"
#include "ui/widgets/colourpicker.h"
#include "ui/widgets/historycombo.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace {

// The entry box fills its list each time it opens.
class TColourEntryCombo : public TTolvCombo {
public:
    using TTolvCombo::TTolvCombo;
    std::function<void()> OnDropDown;
    void showPopup() override
    {
        // Runs before the list is shown, so the handler can still change the items.
        if (OnDropDown)
            OnDropDown();
        TTolvCombo::showPopup();
    }
};

// Four circles in the quarters: red, blue, yellow and green, with black outlines.
QPixmap circlesGlyph(QSize size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    // For a size of 18 both are 8: the circles span 0 to 8 and 9 to 17, and the half-pixel shift
    // in the lambda puts their outlines on pixel centres.
    const int h = size.width() / 2 - 1, v = size.height() / 2 - 1;
    const auto circle = [&p](int l, int t, int r, int b, QColor colour) {
        p.setBrush(colour);
        p.drawEllipse(QRectF(l + 0.5, t + 0.5, r - l, b - t));
    };
    circle(0, 0, h, v, Qt::red);
    circle(h + 1, 0, 2 * h + 1, v, Qt::blue);
    circle(0, v + 1, h, 2 * v + 1, Qt::yellow);
    circle(h + 1, v + 1, 2 * h + 1, 2 * v + 1, QColor(0, 255, 0));
    return pixmap;
}

} // namespace

TTolvColourPicker::TTolvColourPicker(QWidget *parent) : QFrame(parent), m_colour(clBtnFace)
{
    resize(113, 27);
    auto *entry = new TColourEntryCombo(this);
    m_entry = entry;
    m_entry->setObjectName(u"Entry"_s);
    m_entry->setEditable(true);
    // Enter must not add the typed text to the list, which the drop-down handler fills itself.
    m_entry->setInsertPolicy(QComboBox::NoInsert);
    m_entry->SetAllowChars(u"1234567890abcdef"_s);
    // The filter goes on the box and on its line edit, as eventFilter accepts key presses from
    // either.
    m_entry->installEventFilter(this);
    m_entry->lineEdit()->installEventFilter(this);
    m_button = new QToolButton(this);
    m_button->setObjectName(u"PickerButton"_s);
    m_button->setToolTip(u"Choose a colour"_s);
    m_button->setAccessibleName(u"Choose a colour"_s);
    m_button->resize(21, 21);
    m_button->setIcon(circlesGlyph(QSize(18, 18)));
    m_button->setIconSize(QSize(18, 18));
    // Places the entry and the button at once; the null event tells resizeEvent to leave out the
    // base class.
    resizeEvent(nullptr);
    entry->OnDropDown = [this, entry] {
        // Clearing and refilling the box alters its text for a moment. With the signals blocked,
        // apply does not run on those passing texts and OnChange stays quiet.
        const QSignalBlocker block(entry);
        const QString text = Text();
        entry->clear();
        entry->addItems(DropDownItems());
        entry->setEditText(text);
    };
    connect(m_entry, &QComboBox::editTextChanged, this, [this] { apply(); });
    connect(m_entry, &QComboBox::activated, this, [this](int index) {
        const QString text = m_entry->itemText(index);
        // DropDownItems puts the hexadecimal text first and the decimal one second, so the
        // position tells the notation.
        m_decimal = index == 1;
        m_entry->SetAllowChars(m_decimal ? u"1234567890,"_s : u"1234567890abcdef"_s);
        setEntryText(text);
    });
    connect(m_button, &QToolButton::clicked, this, [this] { RunPicker(); });
    PickColourDialog = [](QWidget *parent, TColor *colour, bool useInitial) { return PickColour(parent, colour, useInitial); };
}

QString TTolvColourPicker::Text() const { return m_entry->currentText(); }

void TTolvColourPicker::SetText(const QString &text)
{
    // Putting in the same text sends no change signal, so apply is called directly and OnChange
    // runs in this case as well.
    if (m_entry->currentText() == text)
        apply();
    else
        setEntryText(text);
}

void TTolvColourPicker::setEntryText(const QString &text)
{
    m_entry->setEditText(text); // applies through the change of the text
}

bool TTolvColourPicker::decimalValid(const QString &text, bool warn) const
{
    QStringList parts;
    SplitAtSeparator(text, u","_s, parts);
    // Fewer than three parts is normal while typing, so "12,34" fails without a message.
    if (parts.size() != 3)
        return false;
    for (const QString &part : parts) {
        if (!IsIntegerVariant(part))
            return false;
        if (part.toInt() >= 256) {
            // Only apply asks for the message, as in "300,0,0"; TextValid and the key handling
            // test silently. m_warnings can turn it off altogether.
            if (warn && m_warnings)
                MessageDlg(u"All values must be between 0 and 255."_s, mtError, mbOK);
            return false;
        }
    }
    return true;
}

bool TTolvColourPicker::TextValid() const
{
    // In hexadecimal mode the length alone is tested here; apply finds out whether the characters
    // convert.
    return m_decimal ? decimalValid(Text(), false) : Text().size() == 6;
}

void TTolvColourPicker::apply()
{
    const QString text = Text();
    if (m_decimal) {
        m_colour = decimalValid(text, true) ? RGBTextToColor(text) : clBtnFace;
    } else {
        if (text.startsWith(u'#')) {
            // "#ff8000" becomes "ff8000", and that change runs apply again from within this call.
            // Going on afterwards would repaint and call OnChange twice.
            setEntryText(text.mid(1));
            return; // the change applied the text without its "#"
        }
        m_lastHexValid = text.size() == 6;
        // A shorter text is one still being typed, so it gives clBtnFace without a message; the
        // message is for six characters that do not convert.
        if (m_lastHexValid) {
            try {
                m_colour = HexTextToColor(text);
            } catch (const EConvertError &) {
                MessageDlg(u"HTML colours must be entered using hexadecimal characters.  This includes the numbers from 0 to 9 and the letters from A to F."_s,
                           mtError, mbOK);
                m_colour = clBtnFace;
            }
        } else {
            m_colour = clBtnFace;
        }
    }
    update();
    if (OnChange)
        OnChange(this);
}

void TTolvColourPicker::SetColour(TColor colour)
{
    setEntryText(m_decimal ? ColorToRGBText(colour) : ColorToHexText(colour));
}

QStringList TTolvColourPicker::DropDownItems() const
{
    if (!TextValid())
        return {};
    // The order is fixed, hexadecimal then decimal, because the handler of a chosen item goes by
    // position. The text of the current mode is returned as it was typed.
    if (m_decimal)
        return {ColorToHexText(m_colour), Text()};
    return {Text(), ColorToRGBText(m_colour)};
}

void TTolvColourPicker::RunPicker()
{
    TColor colour = m_colour;
    // The dialog is told whether the text stands for a colour, so that the clBtnFace of an
    // unfinished entry is not passed off as a choice.
    const bool valid = TextValid();
    if (PickColourDialog && PickColourDialog(nullptr, &colour, valid))
        SetColour(colour);
    // Runs whether or not a colour was chosen.
    if (OnClick)
        OnClick(this);
}

bool TTolvColourPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || (watched != m_entry && watched != m_entry->lineEdit()))
        return QFrame::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // Ctrl+Enter opens the dialog from the keyboard; returning true keeps the key from the entry
    // box.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
        RunPicker();
        return true;
    }
    QLineEdit *edit = m_entry->lineEdit();
    if (key->key() == Qt::Key_Comma && !m_decimal) {
        QString text = Text();
        // Digits alone, or an empty text, are taken as the start of a decimal entry: "128" stays
        // as it is and the comma follows it.
        bool digitsOnly = true;
        for (QChar c : text)
            digitsOnly = digitsOnly && c >= u'0' && c <= u'9';
        if (!digitsOnly) {
            QStringList numbers;
            // Converts two hexadecimal digits to one number: "ff8000" becomes "255,128,0" and
            // "ff80" becomes "255,128". The length tests below leave out a pair that is not
            // complete.
            const auto group = [&text, &numbers](int at) {
                numbers.append(QString::number(text.mid(at, 2).toInt(nullptr, 16) & 0xFF));
            };
            if (text.size() > 1)
                group(0);
            if (text.size() > 3)
                group(2);
            if (text.size() == 6)
                group(4);
            setEntryText(numbers.join(u','));
            edit->setCursorPosition(int(Text().size()));
        }
        m_decimal = true;
        m_entry->SetAllowChars(u"1234567890,"_s);
        // The converted text is a colour of the new mode: the panel shows it at once.
        apply();
        // With three numbers in place the comma has done its work as a switch; after "255,128" it
        // is still wanted as a separator and goes through.
        if (decimalValid(Text(), false))
            return true; // the comma is not typed
        return false;
    }
    // A letter from A to F switches back to hexadecimal. Ctrl and Alt are left out so that
    // shortcuts such as Ctrl+C and Ctrl+A keep working.
    if (m_decimal && key->key() >= Qt::Key_A && key->key() <= Qt::Key_F
        && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        QString text = Text();
        text.remove(u',');
        // Leaves room for the letter about to be typed: "12,34,56" becomes "12345", and an "a"
        // makes it "12345a". The digits are kept as characters, not converted.
        text.truncate(5);
        // The mode changes before the text, so that apply reads the remaining digits as
        // hexadecimal.
        m_decimal = false;
        m_entry->SetAllowChars(u"1234567890abcdef"_s);
        setEntryText(text);
        edit->setCursorPosition(int(text.size()));
        return false; // the letter is typed
    }
    // Six characters at most are typed in hexadecimal mode (a text put in whole may be longer).
    if (!m_decimal && key->text().size() == 1 && key->text()[0].isPrint()
        && Text().size() - edit->selectedText().size() >= 6)
        return true;
    return QFrame::eventFilter(watched, event);
}

void TTolvColourPicker::resizeEvent(QResizeEvent *event)
{
    if (event)
        QFrame::resizeEvent(event);
    // At the initial size of 113 by 27 the entry is 84 wide and 21 high, and the 21 wide button
    // starts at 89, which leaves a margin of 3 on the right.
    m_entry->setGeometry(3, 3, width() - 29, height() - 6);
    m_button->move(m_entry->x() + m_entry->width() + 2, 3);
}

void TTolvColourPicker::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    // clBtnFace stands for no usable colour and takes the button colour of the palette. The frame
    // is painted after the fill, which would otherwise cover it.
    p.fillRect(rect(), m_colour == clBtnFace ? palette().color(QPalette::Button) : kv::colour::ToQColor(m_colour));
    QFrame::paintEvent(event);
}
