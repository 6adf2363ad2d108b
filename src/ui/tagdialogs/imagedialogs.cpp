/*
 * Creates and edits IMG tags through a tabbed dialog and a six-page wizard, with a notice for
 * documents that have no file name yet. TfrmImage splits the selection around an IMG element,
 * loads its attributes into the fields and writes them back with CreateTag. Its wizard button
 * hands that tag, the document name and the long description to TfrmImageWiz, which returns a tag
 * of its own. TfrmImage::BuildResult then puts the tag from either source into the selected text.
 * sFileName, the document's path, is the base for resolving and writing file references.
 */
#include "ui/tagdialogs/imagedialogs.h"

#include "core/fileutils.h"
#include "core/options.h"
#include "platform/dialogs.h"
#include "ui/common/ownedwindow.h"
#include "ui/filedialogs/filedialog.h"
#include "ui/tagdialogs/attributes.h"
#include "ui/tagdialogs/wizardpictures.h"
#include "ui/widgets/historycombo.h"
#include "ui/widgets/multiimage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace kv::tagdialogs {

namespace {

// The names serve both as list entries and as the values written to ALIGN. selectAlignment uses an
// index into this list as an index into the box, so both must keep the same order.
const QStringList kAlignments = {u"Top"_s,    u"Left"_s,     u"Right"_s,    u"Texttop"_s,  u"Middle"_s,
                                 u"Absmiddle"_s, u"Baseline"_s, u"Bottom"_s, u"Absbottom"_s};

QLineEdit *lineEdit(QWidget *parent, const QString &name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

// The box clamps what it is given, so an attribute value of 150 appears as 100.
QSpinBox *spin(QWidget *parent, const QString &name)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(0, 100);
    return s;
}

QComboBox *alignList(QWidget *parent)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(u"cmbAlign"_s);
    c->addItems(kAlignments);
    // No selection stands for no alignment, and an empty ALIGN value is then passed on. The
    // placeholder is merely displayed; it is not a choice.
    c->setCurrentIndex(-1);
    c->setPlaceholderText(u"Top"_s);
    return c;
}

void selectAlignment(QComboBox *list, const QString &value)
{
    // Gives an exact match or -1, which clears the box. The loop then accepts other letter case,
    // so middle selects Middle, and an unknown value leaves the box cleared.
    list->setCurrentIndex(int(kAlignments.indexOf(value.trimmed(), 0)));
    for (int i = 0; i < kAlignments.size(); ++i)
        if (kAlignments[i].compare(value.trimmed(), Qt::CaseInsensitive) == 0)
            list->setCurrentIndex(i);
}

// A reference of a tag as a file path, made absolute against the document.
QString referencedPath(const QString &documentFile, const QString &reference)
{
    QString path = reference.contains(u"file://"_s, Qt::CaseInsensitive) ? FileURLToPath(reference) : reference;
    if (!documentFile.isEmpty() && !path.isEmpty())
        path = MakeAbsolutePath(documentFile, path);
    return path;
}

// A link target as written in the document: a web or mail address as it is, a file relative to
// the document.
QString linkReference(const QString &documentFile, const QString &target)
{
    if (target.contains(u"://"_s) && !target.startsWith(u"file://"_s, Qt::CaseInsensitive))
        return target;
    // A mail address contains no :// and a # target points into a page, so the test above catches
    // neither.
    if (target.startsWith(u"mailto:"_s, Qt::CaseInsensitive) || target.startsWith(u'#'))
        return target;
    return FileReference(documentFile, referencedPath(QString(), target));
}

// Cuts the last suffix and its dot: photo.png gives photo, and a.tar.gz gives a.tar. A name
// without a suffix comes back whole.
QString withoutExtension(const QString &path)
{
    const QFileInfo info(path);
    return info.suffix().isEmpty() ? path : path.left(path.size() - info.suffix().size() - 1);
}

// Decodes the picture to find out, so a file with a picture's extension but other contents fails
// the test. A folder fails at isFile already.
bool loadable(const QString &path) { return QFileInfo(path).isFile() && !QImage(path).isNull(); }

} // namespace

// Draws the picture centred on a canvas of 204 by 175 pixels, reduced when it is too large but
// never enlarged. A null picture gives the plain background.
QImage ComposeThumbnail(const QImage &picture, const QColor &background)
{
    QImage canvas(204, 175, QImage::Format_RGB32);
    canvas.fill(background);
    if (picture.isNull())
        return canvas;
    QPainter painter(&canvas);
    const int w = picture.width();
    const int h = picture.height();
    if (w > 204 || h >= 176) {
        // The smaller factor makes both sides fit and keeps the proportions: 400 by 700 gives
        // min(0.51, 0.25) = 0.25, so 100 by 175, placed at x = (204 - 100) / 2 = 52 and y = 0.
        const double scale = std::min(204.0 / w, 175.0 / h);
        const int sw = int(std::lround(w * scale));
        const int sh = int(std::lround(h * scale));
        const QRect place(int(std::lround((204 - sw) / 2.0)), int(std::lround((175 - sh) / 2.0)), sw, sh);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(place, picture);
    } else {
        // 102 and 87 are the middle of the canvas, so a picture of 100 by 50 has its corner at
        // (52, 62).
        painter.drawImage(QPoint(102 - w / 2, 87 - h / 2), picture);
    }
    return canvas;
}

// ----- the notice ---------------------------------------------------------------------------------

TfrmImageMsg::TfrmImageMsg(QWidget *parent)
    : TTagDialog(u"TfrmImageMsg"_s, u"Absolute File Reference"_s, u"dis_Absolute_Relative_Reference"_s, parent)
{
    auto *text = new QLabel(
        u"Because the current document isn't saved, a relative file reference to this graphic cannot be made. Click "
        "\"Save\" to save this document now, or \"Ok\"  to create an absolute file reference."_s,
        this);
    text->setWordWrap(true);
    Column()->addWidget(text);
    chkNoShow = new QCheckBox(u"Don't show this screen again"_s, this);
    chkNoShow->setObjectName(u"chkNoShow"_s);
    Column()->addWidget(chkNoShow);
    auto *row = new QHBoxLayout;
    // Each of these buttons closes the notice with its own code, which CreateTag reads through
    // result().
    auto button = [this, row](const QString &name, const QString &caption, int answer) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(name);
        row->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, answer] { done(answer); });
        return b;
    };
    button(u"btnSave"_s, u"&Save"_s, kSave)->setDefault(true);
    button(u"btnOk"_s, u"&Ok"_s, kOk);
    button(u"btnCancel"_s, u"&Cancel"_s, kCancel);
    // Help is made without the helper above because it must not close the notice.
    auto *help = new QPushButton(u"&Help"_s, this);
    help->setObjectName(u"btnHelp"_s);
    connect(help, &QPushButton::clicked, this, &TKvDialog::ShowHelp);
    row->addWidget(help);
    Column()->addLayout(row);
    // Done last, when the layout holds all the widgets, so that sizeHint covers them; 420 by 150
    // is the minimum.
    setFixedSize(sizeHint().expandedTo(QSize(420, 150)));
}

// ----- Insert Image -------------------------------------------------------------------------------

TfrmImage::TfrmImage(QWidget *parent) : TTagDialog(u"TfrmImage"_s, u"Insert Image"_s, u"dlg_Insert_Image"_s, parent)
{
    auto *top = new QHBoxLayout;
    pageImages = new QTabWidget(this);
    pageImages->setObjectName(u"pageImages"_s);

    auto *standard = new QWidget;
    auto *sForm = new QFormLayout(standard);
    scmbImgFileName = HistoryCombo(u"scmbImgFileName"_s, QString::fromUtf16(kRecentKey), u"ImgFiles"_s, 10, false, true);
    spdImgFile = BrowseButton(u"spdImgFile"_s);
    spdWizard = new QToolButton(this);
    spdWizard->setObjectName(u"spdWizard"_s);
    spdWizard->setText(u"Wizard..."_s);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(scmbImgFileName, 1);
    fileRow->addWidget(spdImgFile);
    fileRow->addWidget(spdWizard);
    scmbImgFileName->setMinimumWidth(220);
    AddBuddyRow(sForm, u"&File:"_s, scmbImgFileName, fileRow);
    txtImgHeight = lineEdit(standard, u"txtImgHeight"_s);
    txtImgWidth = lineEdit(standard, u"txtImgWidth"_s);
    sForm->addRow(u"&Height:"_s, txtImgHeight);
    sForm->addRow(u"&Width:"_s, txtImgWidth);
    txtImgDesc = lineEdit(standard, u"txtImgDesc"_s);
    img1 = Indicator(u"img1"_s);
    auto *descRow = new QHBoxLayout;
    descRow->addWidget(txtImgDesc, 1);
    descRow->addWidget(img1);
    AddBuddyRow(sForm, u"Text &description of the image:"_s, txtImgDesc, descRow);
    pageImages->addTab(standard, u"Standard"_s);

    auto *accessTab = new QWidget;
    auto *aForm = new QVBoxLayout(accessTab);
    auto *longLabel = new QLabel(u"URL to description of image."_s, accessTab);
    aForm->addWidget(longLabel);
    txtLongDesc = lineEdit(accessTab, u"txtLongDesc"_s);
    longLabel->setBuddy(txtLongDesc);
    img2 = Indicator(u"img2"_s);
    spdFiles = BrowseButton(u"spdFiles"_s);
    auto *longRow = new QHBoxLayout;
    longRow->addWidget(txtLongDesc, 1);
    longRow->addWidget(spdFiles);
    longRow->addWidget(img2);
    aForm->addLayout(longRow);
    aForm->addStretch();
    pageImages->addTab(accessTab, u"Accessibility"_s);

    auto *advanced = new QWidget;
    auto *vForm = new QFormLayout(advanced);
    txtHSpace = spin(advanced, u"txtHSpace"_s);
    txtVSpace = spin(advanced, u"txtVSpace"_s);
    txtBorder = spin(advanced, u"txtBorder"_s);
    cmbAlign = alignList(advanced);
    vForm->addRow(u"&Horizontal Distance:"_s, txtHSpace);
    vForm->addRow(u"&Vertical Distance:"_s, txtVSpace);
    vForm->addRow(u"&Border Width:"_s, txtBorder);
    vForm->addRow(u"&Alignment:"_s, cmbAlign);
    pageImages->addTab(advanced, u"Advanced"_s);

    top->addWidget(pageImages, 1);
    pmimgPreview = new TPMultiImage(this);
    pmimgPreview->setObjectName(u"pmimgPreview"_s);
    // Four pixels more in each direction than the canvas made by ComposeThumbnail.
    pmimgPreview->setFixedSize(208, 179);
    top->addWidget(pmimgPreview);
    Column()->addLayout(top);
    FinishLayout();

    connect(txtImgDesc, &QLineEdit::textChanged, this, &TfrmImage::CheckAccess);
    connect(txtLongDesc, &QLineEdit::textChanged, this, &TfrmImage::CheckAccess);
    // The signal comes for setEditText as well as for typing, so code that changes the text of
    // this field also runs fileTyped.
    connect(scmbImgFileName, &QComboBox::editTextChanged, this, &TfrmImage::fileTyped);
    connect(spdImgFile, &QToolButton::clicked, this, [this] {
        // DlgCurrentDir decides between the folder that ChooseImage stored last and
        // GraphicsDirectory. Without an options object the folder stays empty.
        QString folder;
        if (KorvexOptions)
            folder = KorvexOptions->DlgCurrentDir() ? KorvexOptions->LastGraphicsDir() : KorvexOptions->GraphicsDirectory();
        const QString chosen =
            kv::AskOpenFileName(this, {u"Choose File"_s, folder, kv::GraphicsFileFilter(), QString(), QString()});
        if (!chosen.isEmpty())
            ChooseImage(chosen);
    });
    connect(spdFiles, &QToolButton::clicked, this, [this] {
        const QString reference = ChooseFile(kv::DocumentFileFilter());
        // An empty answer keeps the address that was there.
        if (!reference.isEmpty())
            txtLongDesc->setText(reference);
    });
    connect(spdWizard, &QToolButton::clicked, this, &TfrmImage::spdWizardClick);
    resize(560, 280);
}

void TfrmImage::CheckAccess()
{
    SetIndicator(img1, !txtImgDesc->text().trimmed().isEmpty());
    SetIndicator(img2, !txtLongDesc->text().trimmed().isEmpty());
}

void TfrmImage::ShowPreview(const QString &path)
{
    const QImage picture(path);
    if (picture.isNull())
        return; // the thumbnail stays as it was
    // The canvas takes the dialog's button colour, which shows around a picture that doesn't cover
    // it.
    pmimgPreview->SetPicture(ComposeThumbnail(picture, palette().color(QPalette::Button)));
    pmimgPreview->show();
}

// Takes over a picked file: stores its folder, shows the picture and fills in name, size and
// description. A path that is not a file changes nothing. A file that cannot be decoded still sets
// name and description but leaves the size fields alone here.
void TfrmImage::ChooseImage(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return;
    if (KorvexOptions)
        KorvexOptions->SetLastGraphicsDir(info.absolutePath());
    ShowPreview(path);
    // The field shows the file as the page will reference it: relative to a named document.
    scmbImgFileName->setEditText(sFileName.isEmpty() ? info.absoluteFilePath()
                                                     : MakeRelativePath(sFileName, info.absoluteFilePath()));
    // Setting the field has already run fileTyped, but that works from the text shown. Here the
    // size is read from the chosen path itself.
    const QImage picture(path);
    if (!picture.isNull()) {
        txtImgHeight->setText(QString::number(picture.height()));
        txtImgWidth->setText(QString::number(picture.width()));
    }
    // Replaces whatever description was there, for example with photo.png - 2048 Bytes.
    txtImgDesc->setText(info.fileName() + u" - "_s + QString::number(info.size()) + u" Bytes"_s);
}

// Runs on each change of the file field. Only a text that leads to a loadable picture updates the
// preview and the size, so a half-typed name disturbs nothing.
void TfrmImage::fileTyped(const QString &text)
{
    QString path = text.contains(u"file://"_s, Qt::CaseInsensitive) ? FileURLToPath(text) : text;
    // A relative name is looked up in the working directory first; only if nothing exists there is
    // it taken relative to the document.
    if (!QFileInfo::exists(path) && !sFileName.isEmpty() && !path.isEmpty())
        path = MakeAbsolutePath(sFileName, path);
    if (!loadable(path))
        return;
    ShowPreview(path);
    const QImage picture(path);
    txtImgHeight->setText(QString::number(picture.height()));
    txtImgWidth->setText(QString::number(picture.width()));
}

// Loads the fields from the IMG in the selection, if there is one. The order matters: setting the
// file name runs fileTyped, which enters the picture's real size, so HEIGHT and WIDTH of the tag
// have to be set afterwards to survive.
void TfrmImage::FormShow()
{
    // If this stayed set from an earlier showing, BuildResult would return the old wizard result
    // instead of reading the fields.
    m_fromWizard = false;
    m_cancelled = false;
    scmbImgFileName->setEditText(QString());
    // The image of the selection is edited in its place; the selected text around it stays.
    m_parts = SplitSelection(sTagText, u"img"_s);
    if (!m_parts.Found())
        return;
    const QString &image = m_parts.Element;
    const QString src = ReadAttribute(image, u"SRC"_s);
    if (!src.isEmpty()) {
        const QString path = referencedPath(sFileName, src);
        scmbImgFileName->setEditText(path);
        ShowPreview(path);
    }
    txtImgHeight->setText(ReadAttribute(image, u"HEIGHT"_s));
    txtImgWidth->setText(ReadAttribute(image, u"WIDTH"_s));
    txtImgDesc->setText(ReadAttribute(image, u"ALT"_s));
    txtLongDesc->setText(ReadAttribute(image, u"LONGDESC"_s));
    txtHSpace->setValue(ReadNumberAttribute(image, u"HSPACE"_s));
    txtVSpace->setValue(ReadNumberAttribute(image, u"VSPACE"_s));
    // A tag without BORDER leaves the box at its present value.
    if (HasAttribute(image, u"BORDER"_s))
        txtBorder->setValue(ReadNumberAttribute(image, u"BORDER"_s));
    selectAlignment(cmbAlign, ReadAttribute(image, u"ALIGN"_s));
    CheckAccess();
}

// Builds the tag from the fields; with no file name the starting tag comes back unchanged. When
// the user cancels the notice, the result is empty and m_cancelled is set, which spdWizardClick
// tests before it goes on.
QString TfrmImage::CreateTag()
{
    m_cancelled = false;
    // An edited IMG tag keeps what the dialog has no field for; attributes never go into other text.
    QString tag = m_parts.Found() ? m_parts.Element : u"<IMG SRC=\"\">"_s;
    const QString file = scmbImgFileName->currentText().trimmed();
    if (file.isEmpty())
        return tag;
    // A document without a name gives nothing to make the reference relative to, hence the notice.
    // It is also shown when there is no options object to ask.
    if (sFileName.isEmpty() && (!KorvexOptions || KorvexOptions->ShowImageMsg())) {
        TOwnedWindow<TfrmImageMsg> notice(this);
        notice->ShowModal();
        if (!notice)
            return {}; // gone with its owner, and this dialog with it
        // Stored whichever button closed the notice, Cancel included.
        if (KorvexOptions)
            KorvexOptions->SetShowImageMsg(!notice->chkNoShow->isChecked());
        const int answer = notice->result();
        if (answer == TfrmImageMsg::kCancel) {
            m_cancelled = true;
            return {};
        }
        // The new name has to be in place before the path is resolved below, or the reference
        // would not be made against the saved document. SaveDocument can be unset, so it is tested
        // before the call.
        if (answer == TfrmImageMsg::kSave && SaveDocument)
            sFileName = SaveDocument();
    }
    // The field may hold the file relative to the document (as a chosen file is shown).
    const QString path = referencedPath(sFileName, file);
    SetAttributeValue(tag, u"SRC"_s, FileReference(sFileName, path));
    WriteAttribute(tag, u"WIDTH"_s, txtImgWidth->text());
    WriteAttribute(tag, u"HEIGHT"_s, txtImgHeight->text());
    WriteAttribute(tag, u"ALIGN"_s, cmbAlign->currentIndex() >= 0 ? cmbAlign->currentText() : QString());
    // BORDER is written even when it is 0, unlike the two distances below, whose 0 is passed on as
    // an empty value.
    SetAttributeValue(tag, u"BORDER"_s, QString::number(txtBorder->value()));
    const QString vspace = QString::number(txtVSpace->value());
    const QString hspace = QString::number(txtHSpace->value());
    WriteAttribute(tag, u"VSPACE"_s, vspace == u"0"_s ? QString() : vspace);
    WriteAttribute(tag, u"HSPACE"_s, hspace == u"0"_s ? QString() : hspace);
    WriteAttribute(tag, u"ALT"_s, txtImgDesc->text());
    WriteAttribute(tag, u"LONGDESC"_s, txtLongDesc->text().trimmed());
    return tag;
}

// Hands the state of this dialog to the wizard and ends the way the wizard ends. The wizard is
// given this dialog's parent as its own, since this dialog is hidden while it runs.
void TfrmImage::spdWizardClick()
{
    TOwnedWindow<TfrmImageWiz> wizard(parentWidget());
    wizard->sLongDesc = txtLongDesc->text();
    // CreateTag may show the notice and save the document, which changes sFileName. That is why
    // sFileName is copied to the wizard only after this call.
    wizard->sTagText = CreateTag();
    if (m_cancelled)
        return;
    wizard->sFileName = sFileName;
    if (scmbImgFileName->count() > 0) {
        // A failure to store the history is swallowed so that it cannot stop the wizard from
        // opening.
        try {
            scmbImgFileName->WriteToRegistry();
        } catch (...) {
        }
    }
    // From here on BuildResult uses m_wizardResult and no longer reads the fields.
    m_fromWizard = true;
    hide();
    const bool ok = wizard->ShowModal();
    if (!wizard)
        return; // gone with the window that owns this dialog too
    m_wizardResult = ok ? wizard->sResult : QString();
    // The dialog ends as the wizard ended: a cancelled wizard inserts nothing.
    if (ok)
        accept();
    else
        reject();
}

// Chooses between the untouched selection, the wizard's tag and a tag made from the fields. An
// empty tag, as after Cancel in the notice, gives an empty result and not the selected text.
void TfrmImage::BuildResult()
{
    // Without a file, selected text with no IMG in it is left as it is.
    if (!m_fromWizard && scmbImgFileName->currentText().trimmed().isEmpty() && !m_parts.Found()
        && !sTagText.isEmpty()) {
        sResult = sTagText;
        return;
    }
    const QString image = m_fromWizard ? m_wizardResult : CreateTag();
    // The new image follows the selected text; an edited one stays between the text around it.
    sResult = image.isEmpty() ? QString() : m_parts.Around(image);
}

// ----- the Image Wizard ---------------------------------------------------------------------------

TfrmImageWiz::TfrmImageWiz(QWidget *parent) : TTagDialog(u"TfrmImageWiz"_s, u"Image Wizard"_s, QString(), parent)
{
    PageControl1 = new QStackedWidget(this);
    PageControl1->setObjectName(u"PageControl1"_s);
    // The pages appear in the order in which they are created here. arrive and butBackClick
    // recognise them by object name, so the names are part of the logic and cannot be changed
    // alone.
    auto page = [this](const QString &name) {
        auto *w = new QWidget;
        w->setObjectName(name);
        PageControl1->addWidget(w);
        return w;
    };
    QWidget *p1 = page(u"TabSheet1"_s);
    auto *intro = new QLabel(u"This wizard puts a picture into your page: choose the picture, describe it, set its "
                             "size and place, and, if you like, make it a link."_s,
                             p1);
    intro->setWordWrap(true);
    (new QVBoxLayout(p1))->addWidget(intro);

    QWidget *p2 = page(u"TabSheet2"_s);
    auto *f2 = new QFormLayout(p2);
    txtImgFileName = HistoryCombo(u"txtImgFileName"_s, QString::fromUtf16(kRecentKey), u"ImgFiles"_s, 0, true, true);
    btnImage = BrowseButton(u"btnImage"_s);
    auto *imageRow = new QHBoxLayout;
    imageRow->addWidget(txtImgFileName, 1);
    imageRow->addWidget(btnImage);
    txtImgFileName->setMinimumWidth(220);
    AddBuddyRow(f2, u"&Image file:"_s, txtImgFileName, imageRow);
    cmbHref = HistoryCombo(u"cmbHref"_s, QString::fromUtf16(kRecentKey), u"Href"_s, 0, true, true);
    btnClickLinks = BrowseButton(u"btnClickLinks"_s);
    auto *hrefRow = new QHBoxLayout;
    hrefRow->addWidget(cmbHref, 1);
    hrefRow->addWidget(btnClickLinks);
    AddBuddyRow(f2, u"&Link to:"_s, cmbHref, hrefRow);
    butAdvanced = new QPushButton(u"Advanced"_s, p2);
    butAdvanced->setObjectName(u"butAdvanced"_s);
    // Push buttons in a QDialog are auto-default; without this, Enter could trigger Advanced.
    butAdvanced->setAutoDefault(false);
    // This preview is given the picture file itself and not a composed thumbnail, because
    // MakeLowSrc saves the low resolution copy from it.
    pmimgPreview = new TPMultiImage(p2);
    pmimgPreview->setObjectName(u"pmimgPreview"_s);
    pmimgPreview->setFixedSize(160, 120);
    pmimgPreview->SetStretch(true);
    pmimgPreview->SetStretchRatio(true);
    auto *previewRow = new QHBoxLayout;
    previewRow->addWidget(butAdvanced, 0, Qt::AlignTop);
    previewRow->addStretch();
    previewRow->addWidget(pmimgPreview);
    f2->addRow(previewRow);

    QWidget *p3 = page(u"TabSheet3"_s);
    auto *f3 = new QFormLayout(p3);
    txtAlt = lineEdit(p3, u"txtAlt"_s);
    img1 = Indicator(u"img1"_s);
    auto *altRow = new QHBoxLayout;
    altRow->addWidget(txtAlt, 1);
    altRow->addWidget(img1);
    AddBuddyRow(f3, u"Text &description of the image:"_s, txtAlt, altRow);
    txtLongDesc = lineEdit(p3, u"txtLongDesc"_s);
    spdFiles = BrowseButton(u"spdFiles"_s);
    img2 = Indicator(u"img2"_s);
    auto *longRow = new QHBoxLayout;
    longRow->addWidget(txtLongDesc, 1);
    longRow->addWidget(spdFiles);
    longRow->addWidget(img2);
    AddBuddyRow(f3, u"URL to description of image."_s, txtLongDesc, longRow);

    QWidget *p4 = page(u"TabSheet4"_s);
    auto *f4 = new QFormLayout(p4);
    // Accepts digits or nothing: a size can be left empty, but a sign or a percent mark cannot be
    // typed.
    auto *digits = new QRegularExpressionValidator(QRegularExpression(u"\\d*"_s), this);
    txtWidth = lineEdit(p4, u"txtWidth"_s);
    txtWidth->setValidator(digits);
    txtHeight = lineEdit(p4, u"txtHeight"_s);
    txtHeight->setValidator(digits);
    txtBorder = spin(p4, u"txtBorder"_s);
    f4->addRow(u"Image &width"_s, txtWidth);
    f4->addRow(u"Image &height"_s, txtHeight);
    f4->addRow(u"&Border width"_s, txtBorder);

    QWidget *p5 = page(u"TabSheet5"_s);
    auto *f5 = new QFormLayout(p5);
    cmbAlign = alignList(p5);
    txtVert = spin(p5, u"txtVert"_s);
    txtHoriz = spin(p5, u"txtHoriz"_s);
    f5->addRow(u"&Alignment"_s, cmbAlign);
    f5->addRow(u"&Vertical distance"_s, txtVert);
    f5->addRow(u"&Horizontal distance"_s, txtHoriz);

    QWidget *p6 = page(u"TabSheet6"_s);
    auto *f6 = new QFormLayout(p6);
    // While this is unchecked, no copy is made and LOWSRC gets no file name, whatever the field
    // below holds.
    chkLowSrc = new QCheckBox(u"Create &Low Resolution Image"_s, p6);
    chkLowSrc->setObjectName(u"chkLowSrc"_s);
    f6->addRow(chkLowSrc);
    cmbLowSrc = HistoryCombo(u"cmbLowSrc"_s, QString::fromUtf16(kRecentKey), u"ImgFiles"_s, 0, true, true);
    btnBrowseLowSrc = BrowseButton(u"btnBrowseLowSrc"_s);
    auto *lowRow = new QHBoxLayout;
    lowRow->addWidget(cmbLowSrc, 1);
    lowRow->addWidget(btnBrowseLowSrc);
    cmbLowSrc->setMinimumWidth(220);
    AddBuddyRow(f6, u"Low &resolution file:"_s, cmbLowSrc, lowRow);

    // The wizard picture beside every page.
    imgSwirl = new TWizardPicture(this, TWizardSubject::Image);
    imgSwirl->setObjectName(u"imgSwirl"_s);
    auto *pictureAndPages = new QHBoxLayout;
    pictureAndPages->addWidget(imgSwirl);
    pictureAndPages->addWidget(PageControl1, 1);
    Column()->addLayout(pictureAndPages, 1);
    m_buttons = AddWizardButtons({u"butBack", u"butNext", u"butFinish", u"butCancel"});
    butBack = m_buttons.Back;
    butNext = m_buttons.Next;
    butFinish = m_buttons.Finish;
    butCancel = m_buttons.Cancel;

    connect(butNext, &QPushButton::clicked, this, &TfrmImageWiz::butNextClick);
    connect(butBack, &QPushButton::clicked, this, &TfrmImageWiz::butBackClick);
    connect(butAdvanced, &QPushButton::clicked, this, &TfrmImageWiz::butAdvancedClick);
    connect(txtAlt, &QLineEdit::textChanged, this, &TfrmImageWiz::CheckAccess);
    connect(txtLongDesc, &QLineEdit::textChanged, this, &TfrmImageWiz::CheckAccess);
    connect(btnImage, &QToolButton::clicked, this, [this] {
        const QString folder = KorvexOptions ? KorvexOptions->GraphicsDirectory() : QString();
        const QString chosen =
            kv::AskOpenFileName(this, {u"Choose File"_s, folder, kv::GraphicsFileFilter(), QString(), QString()});
        if (chosen.isEmpty())
            return;
        txtImgFileName->setEditText(chosen);
        LoadPreview(chosen);
        // No handler is connected here to typing in the file field, so it is picking a file that
        // fills in the size.
        const QImage picture(chosen);
        if (!picture.isNull()) {
            txtHeight->setText(QString::number(picture.height()));
            txtWidth->setText(QString::number(picture.width()));
        }
    });
    connect(btnClickLinks, &QToolButton::clicked, this, [this] {
        const QString folder = KorvexOptions ? KorvexOptions->DocumentDirectory() : QString();
        const QString chosen =
            kv::AskOpenFileName(this, {u"Open File"_s, folder, kv::DocumentFileFilter(), QString(), QString()});
        // The path stays as chosen; linkReference turns it into a reference when the tag is built.
        if (!chosen.isEmpty())
            cmbHref->setEditText(chosen);
    });
    connect(btnBrowseLowSrc, &QToolButton::clicked, this, [this] {
        const QString folder = KorvexOptions ? KorvexOptions->GraphicsDirectory() : QString();
        // A save dialog, because the name chosen here is for a file that MakeLowSrc writes.
        const QString chosen =
            kv::AskSaveFileName(this, {u"Save As"_s, folder, kv::GraphicsFileFilter(), QString(), u"jpg"_s});
        if (!chosen.isEmpty())
            cmbLowSrc->setEditText(chosen);
    });
    connect(spdFiles, &QToolButton::clicked, this, [this] {
        const QString reference = ChooseFile(kv::DocumentFileFilter());
        if (!reference.isEmpty())
            txtLongDesc->setText(reference);
    });
    resize(480, 320);
}

int TfrmImageWiz::PageIndex() const { return PageControl1->currentIndex(); }

void TfrmImageWiz::CheckAccess()
{
    SetIndicator(img1, !txtAlt->text().trimmed().isEmpty());
    SetIndicator(img2, !txtLongDesc->text().trimmed().isEmpty());
}

// For a path that is no picture, the preview is hidden but not emptied. MakeLowSrc therefore
// compares the image name before it saves from the preview.
void TfrmImageWiz::LoadPreview(const QString &path)
{
    if (loadable(path)) {
        pmimgPreview->SetImageName(path);
        pmimgPreview->show();
    } else {
        pmimgPreview->hide();
    }
}

// Fills the pages from sTagText, so the caller has to set sTagText and sFileName before showing
// the wizard. With an empty tag the three address fields are cleared and the rest is left alone.
void TfrmImageWiz::FormShow()
{
    cmbHref->setEditText(QString());
    txtImgFileName->setEditText(QString());
    cmbLowSrc->setEditText(QString());
    if (sTagText.isEmpty())
        return;
    const QString src = ReadAttribute(sTagText, u"SRC"_s);
    if (!src.isEmpty()) {
        // Resolved against the document because arrive and LowSrcTarget use the field's text
        // directly as a file name.
        const QString path = referencedPath(sFileName, src);
        txtImgFileName->setEditText(path);
        LoadPreview(path);
    }
    txtHeight->setText(ReadAttribute(sTagText, u"HEIGHT"_s));
    txtWidth->setText(ReadAttribute(sTagText, u"WIDTH"_s));
    txtAlt->setText(ReadAttribute(sTagText, u"ALT"_s));
    txtLongDesc->setText(ReadAttribute(sTagText, u"LONGDESC"_s));
    if (HasAttribute(sTagText, u"BORDER"_s))
        txtBorder->setValue(ReadNumberAttribute(sTagText, u"BORDER"_s));
    txtHoriz->setValue(ReadNumberAttribute(sTagText, u"HSPACE"_s));
    txtVert->setValue(ReadNumberAttribute(sTagText, u"VSPACE"_s));
    selectAlignment(cmbAlign, ReadAttribute(sTagText, u"ALIGN"_s));
    const QString low = ReadAttribute(sTagText, u"LOWSRC"_s);
    cmbLowSrc->setEditText(low.isEmpty() ? QString() : referencedPath(sFileName, low));
    CheckAccess();
}

// Prepares the page just reached by butNextClick. butBackClick does not call it, so going back to
// the description page keeps the text that was typed there.
void TfrmImageWiz::arrive()
{
    QWidget *current = PageControl1->currentWidget();
    const QString name = current->objectName();
    butBack->setEnabled(PageControl1->currentIndex() > 0);
    // The user may finish on the file page (or go on with Advanced) and on the last page.
    m_buttons.ShowFinish(name == u"TabSheet2"_s || name == u"TabSheet6"_s);
    if (name == u"TabSheet6"_s) {
        // A name is suggested only while the field is empty: photo.png gives photo_sm.jpg.
        const QString image = txtImgFileName->currentText().trimmed();
        if (cmbLowSrc->currentText().trimmed().isEmpty() && !image.isEmpty())
            cmbLowSrc->setEditText(withoutExtension(image) + u"_sm.jpg"_s);
    } else if (name == u"TabSheet3"_s) {
        // A picture that loads sets the description to its name and size, such as photo.png 640 x
        // 480; otherwise the text stays as it is.
        const QImage picture(txtImgFileName->currentText().trimmed());
        if (!picture.isNull())
            txtAlt->setText(QFileInfo(txtImgFileName->currentText().trimmed()).fileName() + u" "_s
                            + QString::number(picture.width()) + u" x "_s + QString::number(picture.height()));
        // Fills a gap only. It matters when TfrmImage had a long description but no file name:
        // CreateTag then returns its starting tag without that text.
        if (txtLongDesc->text().isEmpty())
            txtLongDesc->setText(sLongDesc);
    }
}

// Next and Advanced both come here. On the last page it does nothing.
void TfrmImageWiz::butNextClick()
{
    if (PageControl1->currentIndex() + 1 >= PageControl1->count())
        return;
    PageControl1->setCurrentIndex(PageControl1->currentIndex() + 1);
    arrive();
}

void TfrmImageWiz::butAdvancedClick() { butNextClick(); }

void TfrmImageWiz::butBackClick()
{
    if (PageControl1->currentIndex() == 0)
        return;
    PageControl1->setCurrentIndex(PageControl1->currentIndex() - 1);
    // Going back can reach the file page but not the last one, so one name is enough to test here.
    m_buttons.ShowFinish(PageControl1->currentWidget()->objectName() == u"TabSheet2"_s);
    butBack->setEnabled(PageControl1->currentIndex() > 0);
}

// Works out the name of the copy from the field, or from the image name when the field is empty. A
// relative name is taken from the image's folder, not the document's. With photo.png as the image,
// small becomes small.jpg beside it, and small.gif becomes small.gif.jpg.
QString TfrmImageWiz::LowSrcTarget() const
{
    const QString image = txtImgFileName->currentText().trimmed();
    QString target = cmbLowSrc->currentText().trimmed();
    if (target.isEmpty())
        target = withoutExtension(image) + u"_sm.jpg"_s;
    else if (QFileInfo(target).isRelative())
        target = QFileInfo(image).absoluteDir().filePath(target);
    // The copy is a JPEG: a name without a JPEG extension gets one.
    const QString suffix = QFileInfo(target).suffix().toLower();
    if (suffix != u"jpg"_s && suffix != u"jpeg"_s)
        target += u".jpg"_s;
    return target;
}

// Writes a JPEG copy of the image under the name from LowSrcTarget. False means that the name was
// refused or the user declined to replace a file, and ValidateValues passes that on. An empty
// image name counts as success, since there is nothing to copy.
bool TfrmImageWiz::MakeLowSrc()
{
    const QString image = txtImgFileName->currentText().trimmed();
    if (image.isEmpty())
        return true;
    const QString target = LowSrcTarget();
    const QFileInfo source(image);
    const QFileInfo copy(target);
    // Equal absolute paths catch the plain case; canonical paths also catch a symbolic link that
    // leads to the image. Qt returns an empty canonical path for a missing file, so they are
    // compared only when the copy exists.
    if (copy.absoluteFilePath() == source.absoluteFilePath()
        || (copy.exists() && copy.canonicalFilePath() == source.canonicalFilePath())) {
        MessageDlg(u"The low resolution image can not be written over the image itself. Choose another name."_s,
                   mtError, mbOK);
        return false;
    }
    if (copy.exists()
        && MessageDlg(u"The file "_s + target + u" already exists. Replace it?"_s, mtConfirmation, mbYesNo) != mrYes)
        return false;
    // The field takes over the name as worked out, including the added extension.
    cmbLowSrc->setEditText(target);
    // The preview can be empty or hold another picture, for instance after a name was typed and
    // not picked. Without this reload that other picture would be saved as the copy.
    if (!pmimgPreview->HasGraphic() || pmimgPreview->ImageName() != image)
        pmimgPreview->SetImageName(image);
    // The quality is a setting of the preview object, so it has to be set before SaveAsJPG.
    pmimgPreview->SetJPegSaveQuality(10);
    pmimgPreview->SaveAsJPG(target);
    return true;
}

// The short circuit matters: with the box unchecked MakeLowSrc is not called and no file is
// written. The copy is made here, while MakeFull merely refers to it.
bool TfrmImageWiz::ValidateValues() { return !chkLowSrc->isChecked() || MakeLowSrc(); }

// Starts from the tag the wizard was given, so attributes without a field here are kept, and falls
// back to an empty IMG. Without a file name that tag is returned at once, with no attributes
// written and no link put round it.
QString TfrmImageWiz::MakeFull() const
{
    QString tag = sTagText.contains(u"<img"_s, Qt::CaseInsensitive) ? sTagText : u"<IMG SRC=\"\">"_s;
    const QString image = txtImgFileName->currentText().trimmed();
    if (image.isEmpty())
        return tag;
    SetAttributeValue(tag, u"SRC"_s, FileReference(sFileName, referencedPath(QString(), image)));
    WriteAttribute(tag, u"HEIGHT"_s, txtHeight->text());
    WriteAttribute(tag, u"WIDTH"_s, txtWidth->text());
    WriteAttribute(tag, u"ALIGN"_s, cmbAlign->currentIndex() >= 0 ? cmbAlign->currentText() : QString());
    WriteAttribute(tag, u"ALT"_s, txtAlt->text());
    WriteAttribute(tag, u"LONGDESC"_s, txtLongDesc->text().trimmed());
    WriteAttribute(tag, u"BORDER"_s, QString::number(txtBorder->value()));
    const QString vspace = QString::number(txtVert->value());
    const QString hspace = QString::number(txtHoriz->value());
    WriteAttribute(tag, u"VSPACE"_s, vspace == u"0"_s ? QString() : vspace);
    WriteAttribute(tag, u"HSPACE"_s, hspace == u"0"_s ? QString() : hspace);
    const QString low = cmbLowSrc->currentText().trimmed();
    // Uses LowSrcTarget and not the raw text, so that the rules for folder and extension are the
    // same as when the copy is written.
    WriteAttribute(tag, u"LOWSRC"_s,
                   !low.isEmpty() && chkLowSrc->isChecked() ? FileReference(sFileName, LowSrcTarget()) : QString());
    const QString href = cmbHref->currentText().trimmed();
    // The link goes round the finished tag, and TfrmImage::BuildResult then places both as one
    // piece. The address is encoded because it stands inside a quoted attribute.
    if (!href.isEmpty())
        tag = u"<A HREF=\""_s + EncodeAttributeValue(linkReference(sFileName, href)) + u"\">"_s + tag + u"</A>"_s;
    return tag;
}

void TfrmImageWiz::BuildResult() { sResult = MakeFull(); }

} // namespace kv::tagdialogs
