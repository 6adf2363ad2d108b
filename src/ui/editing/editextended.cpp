/*
 * Asks for a character, its HTML code and a description, and closes with OK only when all three
 * are filled in. A caller may preset the fields with SetEntry, runs the dialog, and reads the
 * three texts back after it was accepted.
 */
#include "ui/editing/editextended.h"

#include "platform/dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

TfrmEditExtended::TfrmEditExtended(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"frmEditExtended"_s);
    setWindowTitle(u"Edit Extended Character"_s);
    auto *layout = new QVBoxLayout(this);
    auto row = [&](const QString &caption, const QString &name) {
        auto *label = new QLabel(caption, this);
        auto *edit = new QLineEdit(this);
        edit->setObjectName(name);
        label->setBuddy(edit);
        layout->addWidget(label);
        layout->addWidget(edit);
        return edit;
    };
    m_character = row(u"Enter or Paste the Extended Character (eg \u00ae) :"_s, u"editCharacter"_s);
    // The limit also applies to text set by code: SetEntry with two letters keeps only the first.
    m_character->setMaxLength(1);
    // In a label with a buddy a single & marks a shortcut key, so it is doubled here to show as
    // "&reg".
    m_html = row(u"Enter the HTML Code (eg &&reg) :"_s, u"editHTML"_s);
    m_description = row(u"Enter the Description (eg Registered Trademark) :"_s, u"editDescription"_s);
    auto *buttons = new QHBoxLayout;
    auto *help = new QPushButton(u"&Help"_s, this);
    help->setObjectName(u"btnHelp"_s);
    auto *ok = new QPushButton(u"&OK"_s, this);
    ok->setObjectName(u"butOK"_s);
    ok->setDefault(true);
    auto *cancel = new QPushButton(u"&Cancel"_s, this);
    cancel->setObjectName(u"butCancel"_s);
    buttons->addWidget(help);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &TfrmEditExtended::butOKClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmEditExtended::SetEntry(const QString &character, const QString &code, const QString &description)
{
    m_character->setText(character);
    m_html->setText(code);
    m_description->setText(description);
}

// The texts come back exactly as typed. The trimming in butOKClick serves only its checks, so
// spaces around a code are still in the result.
QString TfrmEditExtended::Character() const { return m_character->text(); }
QString TfrmEditExtended::HTMLCode() const { return m_html->text(); }
QString TfrmEditExtended::Description() const { return m_description->text(); }

// The fields are checked from top to bottom and only the first blank one is reported, so with both
// the character and the code missing just the character is mentioned. Spaces alone count as blank.
// After a message the dialog stays open with its texts kept, because accept is reached only when
// all three checks pass.
void TfrmEditExtended::butOKClick()
{
    if (m_character->text().trimmed().isEmpty())
        MessageDlg(u"You have not entered an Extended Character"_s, mtInformation, mbOK);
    else if (m_html->text().trimmed().isEmpty())
        MessageDlg(u"You have not entered the HTML code"_s, mtInformation, mbOK);
    else if (m_description->text().trimmed().isEmpty())
        MessageDlg(u"You have not entered the Description"_s, mtInformation, mbOK);
    else
        accept();
}
