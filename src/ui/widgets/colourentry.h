#pragma once
// TTolvColourPicker: a small panel for entering one colour. Its background shows the colour; an
// editable combo box holds the colour's text, either six hexadecimal digits (the HTML form without
// "#") or red, green and blue in decimal joined by ","; the component switches between the two
// forms as the user types. A button beside the box opens the colour picker.

#include <QtGlobal>

// A colour value, $00BBGGRR.
using TColor = qint32;

#include <QFrame>

#include <functional>

class QToolButton;
class TTolvCombo;

class TTolvColourPicker : public QFrame {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TTolvColourPicker *sender)>;

    explicit TTolvColourPicker(QWidget *parent = nullptr);

    QString Text() const;
    void SetText(const QString &text);
    QString Version() const { return QStringLiteral("1.29"); }
    void SetVersion(const QString &) {}
    bool Warnings() const { return m_warnings; }
    void SetWarnings(bool on) { m_warnings = on; }
    // True while the text last handled in hexadecimal mode was a complete colour.
    bool IsColourValid() const { return m_lastHexValid; }
    // False: hexadecimal mode; true: decimal mode.
    bool DecimalMode() const { return m_decimal; }
    // The entered colour, or clBtnFace while the text is not a complete colour.
    TColor Colour() const { return m_colour; }
    void SetColour(TColor colour);
    // Whether the text is a complete colour in the current mode.
    bool TextValid() const;
    // Opens the colour picker (the button's click and Ctrl+Enter).
    void RunPicker();
    // The two forms the drop-down list offers (empty when the text is not valid).
    QStringList DropDownItems() const;

    TTolvCombo *Entry() const { return m_entry; }
    QToolButton *PickerButton() const { return m_button; }

    TNotifyEvent OnChange;
    TNotifyEvent OnClick;
    // Runs the colour picker; tests may put their own (true and the colour after OK).
    std::function<bool(QWidget *parent, TColor *colour, bool useInitial)> PickColourDialog;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void apply();
    void setEntryText(const QString &text);
    bool decimalValid(const QString &text, bool warn) const;

    TTolvCombo *m_entry;
    QToolButton *m_button;
    bool m_warnings = false;
    bool m_lastHexValid = false;
    bool m_decimal = false;
    TColor m_colour;
};
