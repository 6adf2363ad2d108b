#pragma once
// TfrmEditExtended: edits one entry of the extended-character table (character, HTML code,
// description). OK is refused with a message while a box is blank.

#include <QDialog>

class QLineEdit;

class TfrmEditExtended : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEditExtended(QWidget *parent = nullptr);
    void SetEntry(const QString &character, const QString &code, const QString &description);
    QString Character() const;
    QString HTMLCode() const;
    QString Description() const;
    void butOKClick();

private:
    QLineEdit *m_character;
    QLineEdit *m_html;
    QLineEdit *m_description;
};
