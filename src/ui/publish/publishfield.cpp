/*
 * Builds the text of a publish field from the choices made on three wizard pages, and gives the
 * publish field code its input box and version texts. The constructor creates the pages and hands
 * over to showPage, which sets the buttons for the current page and, on the last one, shows the
 * group of inputs that fits the chosen way of filling. Nothing is stored while the user moves
 * about: FieldCode reads the widgets directly, and accept keeps its result for the caller.
 * InstallPublishFieldServices is independent of the wizard and hands over callbacks that look up
 * the owner window and the options when they are called.
 */
#include "ui/publish/publishfield.h"

#include "ui/common/ownedwindow.h"
#include "ui/common/wizardpicture.h"

#include "core/fileutils.h"
#include "core/options.h"
#include "ui/common/glyphs.h"
#include "ui/filedialogs/filedialog.h"
#include "website/publishfields.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// Hands the page's layout back through the reference, so the caller can add its controls below the
// bold question. The page has no parent yet; the stacked widget takes ownership when the caller
// adds it.
QWidget *questionPage(const QString &question, QVBoxLayout *&layout)
{
    auto *page = new QWidget;
    layout = new QVBoxLayout(page);
    auto *label = new QLabel(question);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    layout->addWidget(label);
    return page;
}

} // namespace

TfrmPublishField::TfrmPublishField(QWidget *parent) : TKvDialog(u"frmPublishField"_s, parent)
{
    setWindowTitle(u"Add Publish Field"_s);
    SetHelpTopic(u"dlg_Add_Publish_Field.htm"_s);
    auto *layout = new QVBoxLayout(this);
    pcPages = new QStackedWidget;
    pcPages->setObjectName(u"pcPages"_s);
    auto *body = new QHBoxLayout;
    auto *picture = new QLabel;
    picture->setObjectName(u"imgWizard"_s);
    picture->setPixmap(kv::ui::WizardPicture(picture->depth() <= 8));
    picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    body->addWidget(picture);
    body->addWidget(pcPages, 1);
    layout->addLayout(body, 1);

    // One pointer serves the three pages: each questionPage call points it at the new page's
    // layout, so a page has to be completed before the next call.
    QVBoxLayout *page = nullptr;
    pcPages->addWidget(questionPage(u"When should this template field apply?"_s, page));
    rbCreate = new QRadioButton(u"When a document is created"_s);
    rbCreate->setObjectName(u"rbCreate"_s);
    // Radio buttons with the same parent exclude one another, so the two pages form separate
    // groups. One button checked in each group from the start means FieldCode always finds an
    // answer.
    rbCreate->setChecked(true);
    rbPublish = new QRadioButton(u"When a document gets published"_s);
    rbPublish->setObjectName(u"rbPublish"_s);
    page->addWidget(rbCreate);
    page->addWidget(rbPublish);
    page->addStretch();

    pcPages->addWidget(questionPage(u"How is the field to be filled in ?"_s, page));
    rbUser = new QRadioButton(u"By the user"_s);
    rbUser->setObjectName(u"rbUser"_s);
    rbUser->setChecked(true);
    rbAuto = new QRadioButton(u"Automatically by Korvex"_s);
    rbAuto->setObjectName(u"rbAuto"_s);
    rbFile = new QRadioButton(u"Read from a file"_s);
    rbFile->setObjectName(u"rbFile"_s);
    page->addWidget(rbUser);
    page->addWidget(rbAuto);
    page->addWidget(rbFile);
    page->addStretch();

    pcPages->addWidget(questionPage(u"Enter the field information."_s, page));
    grpUser = new QWidget;
    auto *user = new QFormLayout(grpUser);
    memMessage = new QPlainTextEdit;
    memMessage->setObjectName(u"memMessage"_s);
    edtDefault = new QLineEdit;
    edtDefault->setObjectName(u"edtDefault"_s);
    user->addRow(u"Message Text:"_s, memMessage);
    user->addRow(u"Default Value:"_s, edtDefault);
    grpAuto = new QWidget;
    auto *autoLayout = new QFormLayout(grpAuto);
    cbValues = new QComboBox;
    cbValues->setObjectName(u"cbValues"_s);
    cbValues->addItems({u"Date"_s, u"Time"_s, u"Korvex Version"_s, u"Windows Version"_s});
    cbValues->setCurrentIndex(0);
    autoLayout->addRow(u"Value:"_s, cbValues);
    grpFile = new QWidget;
    auto *file = new QFormLayout(grpFile);
    auto *fileRow = new QHBoxLayout;
    edtFileName = new QLineEdit;
    edtFileName->setObjectName(u"edtFileName"_s);
    btnBrowse = new QToolButton;
    btnBrowse->setObjectName(u"btnBrowse"_s);
    btnBrowse->setProperty("kvPicture", u"bmpOpen"_s);
    btnBrowse->setIcon(kv::ui::glyphIcon(1));
    fileRow->addWidget(edtFileName, 1);
    fileRow->addWidget(btnBrowse);
    file->addRow(u"File Name:"_s, fileRow);
    edtField = new QLineEdit;
    edtField->setObjectName(u"edtField"_s);
    file->addRow(u"Field:"_s, edtField);
    memFile = new QPlainTextEdit;
    memFile->setObjectName(u"memFile"_s);
    memFile->setReadOnly(true);
    file->addRow(memFile);
    // The three groups share the last page and start hidden; showPage reveals the one that matches
    // the second page's answer.
    for (QWidget *group : {grpUser, grpAuto, grpFile}) {
        group->setVisible(false);
        page->addWidget(group);
    }
    page->addStretch();

    auto *buttons = new QHBoxLayout;
    btnHelp = new QPushButton(u"&Help"_s);
    btnHelp->setObjectName(u"btnHelp"_s);
    // The ampersand marks the shortcut character and is not shown, so this reads "<< Back" and the
    // next button reads "Next >>".
    btnBack = new QPushButton(u"&<< Back"_s);
    btnBack->setObjectName(u"btnBack"_s);
    btnNext = new QPushButton(u"Next >&>"_s);
    btnNext->setObjectName(u"btnNext"_s);
    btnNext->setDefault(true);
    btnFinish = new QPushButton(u"&Finish"_s);
    btnFinish->setObjectName(u"btnFinish"_s);
    btnCancel = new QPushButton(u"&Cancel"_s);
    btnCancel->setObjectName(u"btnCancel"_s);
    buttons->addWidget(btnHelp);
    buttons->addStretch();
    for (QPushButton *b : {btnBack, btnNext, btnFinish, btnCancel})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    connect(btnNext, &QPushButton::clicked, this, &TfrmPublishField::Next);
    connect(btnBack, &QPushButton::clicked, this, &TfrmPublishField::Back);
    connect(btnFinish, &QPushButton::clicked, this, &TfrmPublishField::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, &TKvDialog::ShowHelp);
    // Without options the dialog gets an empty start folder. An empty name coming back is dropped
    // by ChooseFile, which leaves the boxes as they were.
    connect(btnBrowse, &QPushButton::clicked, this, [this] {
        const QString folder = KorvexOptions ? KorvexOptions->DocumentDirectory() : QString();
        ChooseFile(kv::AskOpenFileName(this, {u"Open"_s, folder, kv::DocumentFileFilter(), QString(), QString()}));
    });
    // Has to come after the buttons and groups exist, because showPage changes them.
    showPage(0);
    resize(460, 340);
}

// Expects an index from 0 to count - 1. With three pages, page 0 disables Back, and page 2 swaps
// Next for Finish, which also becomes the default button, so Return does the step that is on
// offer.
void TfrmPublishField::showPage(int page)
{
    // Painting is held back until the page and the buttons have changed together, which avoids
    // showing a half-switched state.
    setUpdatesEnabled(false);
    pcPages->setCurrentIndex(page);
    const bool last = page == pcPages->count() - 1;
    btnBack->setEnabled(page > 0);
    btnNext->setVisible(!last);
    btnFinish->setVisible(last);
    // The group is chosen again on every arrival, so going back and picking another way of filling
    // shows the right inputs. Texts typed into a group now hidden are kept but do not enter the
    // field code.
    if (last) {
        grpUser->setVisible(rbUser->isChecked());
        grpAuto->setVisible(rbAuto->isChecked());
        grpFile->setVisible(rbFile->isChecked());
    }
    (last ? btnFinish : btnNext)->setDefault(true);
    setUpdatesEnabled(true);
}

// The bounds here and in Back make a call at either end do nothing, so code that drives the wizard
// directly cannot leave the page range.
void TfrmPublishField::Next()
{
    if (pcPages->currentIndex() < pcPages->count() - 1)
        showPage(pcPages->currentIndex() + 1);
}

void TfrmPublishField::Back()
{
    if (pcPages->currentIndex() > 0)
        showPage(pcPages->currentIndex() - 1);
}

void TfrmPublishField::ChooseFile(const QString &fileName)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return;
    // The name is taken before the text is loaded, because the field code needs only the name; the
    // text is just a view for the user.
    edtFileName->setText(fileName);
    QString text;
    if (LoadTextFile(fileName, text))
        memFile->setPlainText(text);
}

// Puts the time of use first, then the kind of filling with its values in double brackets.
// Publish, automatic and "Date" give {{PUBLISH AUTO[[Date]]}}; create, a file a.txt and the field
// Name give {{CREATE FILE[[a.txt]][[Name]]}}. The last branch stands for rbFile, since one of the
// three buttons is always checked.
QString TfrmPublishField::FieldCode() const
{
    QString code = u"{{"_s + (rbPublish->isChecked() ? u"PUBLISH "_s : u"CREATE "_s);
    if (rbUser->isChecked())
        code += u"INPUT[["_s + memMessage->toPlainText() + u"]][["_s + edtDefault->text() + u"]]"_s;
    else if (rbAuto->isChecked())
        code += u"AUTO[["_s + cbValues->currentText() + u"]]"_s;
    else
        code += u"FILE[["_s + edtFileName->text() + u"]][["_s + edtField->text() + u"]]"_s;
    return code + u"}}"_s;
}

// The code is stored before the dialog closes, so Result() is ready for the caller. Cancel does
// not pass through here and leaves the result as it was.
void TfrmPublishField::accept()
{
    m_result = FieldCode();
    TKvDialog::accept();
}

void InstallPublishFieldServices(QWidget *owner)
{
    TPublishFieldServices services;
    // The callback can be called after the owner is gone. The guarded pointer is null by then, and
    // the box opens without a parent.
    QPointer<QWidget> parent(owner);
    services.InputBox = [parent](const QString &caption, const QString &prompt,
                                 const QString &preset) -> std::optional<QString> {
        TOwnedWindow<QInputDialog> box(parent ? parent->window() : nullptr);
        box->setObjectName(u"InputBox"_s);
        box->setWindowTitle(caption);
        box->setLabelText(prompt);
        box->setTextValue(preset);
        box->setInputMode(QInputDialog::TextInput);
        // Wide enough for the window manager to show the caption whole.
        if (auto *edit = box->findChild<QLineEdit *>())
            edit->setMinimumWidth(box->fontMetrics().horizontalAdvance(caption) + 120);
        // No value means the user cancelled, while an accepted empty box returns an empty string,
        // so the two cases can be told apart.
        if (box->exec() != QDialog::Accepted)
            return std::nullopt;
        return box->textValue();
    };
    // The options are looked up at each call and not at installation, so options set later are
    // still found; without them the text is empty.
    services.VersionText = [] { return KorvexOptions ? KorvexOptions->Version : QString(); };
    services.RevisionText = [] { return KorvexOptions ? KorvexOptions->Revision : QString(); };
    SetPublishFieldServices(services);
}
