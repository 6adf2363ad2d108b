/*
 * Makes small copies of a folder's pictures and puts an HTML table that links them to the
 * originals into the open document. The wizard gathers its settings over five linked pages;
 * FinishClick then switches to a sixth, the progress page, and runs processFolder, which hands
 * every collected name to makeThumbnail until it is stopped. Each thumbnail that gets written adds
 * a cell to a TThumbnailTable, whose lines reach the document only if the walk was not stopped.
 * Events are handled during the work, so m_running and m_stop carry Stop, Esc and closing to the
 * loop, and a guarded pointer tells when the wizard is gone.
 */
#include "ui/imaging/thumbnails.h"

#include "core/fileutils.h"
#include "core/helpservice.h"
#include "core/wholefile.h"
#include "platform/dialogs.h"
#include "ui/common/filequestions.h"
#include "ui/common/glyphs.h"
#include "ui/common/wizard.h"
#include "ui/common/wizardpicture.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/mdi.h"
#include "ui/widgets/multiimage.h"
#include "ui/widgets/progressbar.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace kv::imaging {

// The entries are in lower case and without a dot, the form in which CollectFiles compares them.
QStringList ImageExtensions()
{
    return {u"gif"_s, u"jpg"_s, u"png"_s, u"tif"_s, u"tga"_s, u"bmp"_s, u"pcx"_s, u"pcd"_s};
}

QStringList CollectFiles(const QString &folder, const QStringList &extensions)
{
    QStringList names;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    // Only the file's suffix is lowered, so the extensions passed in must be lower case already,
    // and one listed twice would add its files twice. The suffix is what follows the last dot:
    // "a.b.GIF" counts as gif. A file named just ".gif" has an empty base name and is left out.
    for (const QString &ext : extensions)
        for (const QFileInfo &entry : entries)
            if (entry.isFile() && entry.suffix().toLower() == ext && !entry.completeBaseName().isEmpty())
                names << entry.fileName();
    // The names were gathered extension by extension; sorting merges them into one alphabetical
    // order without regard to case. Names that differ only in case keep the order in which they
    // were found.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

// Returns where the picture is drawn inside the box, in the box's own coordinates. Without
// keepRatio, or for a picture with no width or height, that is the whole box; the size test also
// keeps the divisions below from dividing by zero.
QRect ThumbnailPlacement(QSize picture, QSize box, bool keepRatio)
{
    const QRect whole(QPoint(0, 0), box);
    if (!keepRatio || picture.width() <= 0 || picture.height() <= 0)
        return whole;
    const int w = box.width(), h = box.height();
    // A picture that already fits is centred and never enlarged: 30x20 in a 70x70 box is placed at
    // 20,25 in its own size.
    if (picture.width() <= w && picture.height() <= h)
        return QRect(w / 2 - picture.width() / 2, h / 2 - picture.height() / 2, picture.width(), picture.height());
    const float sx = float(w) / float(picture.width());
    const float sy = float(h) / float(picture.height());
    // The smaller scale decides, so that both sides fit. Here the height is the tighter one:
    // 160x320 in 80x80 gives sx 0.5 and sy 0.25, the width becomes 40, and the inset is 20 on the
    // left and right.
    if (sx > sy) {
        const int in = int(std::nearbyint((float(w) - float(picture.width()) * sy) / 2));
        // The QRect made from two points includes its bottom right corner, hence the -1: with an
        // inset of 20 the columns run from 20 to 59, which is 40 pixels.
        return QRect(QPoint(in, 0), QPoint(w - in - 1, h - 1));
    }
    // The width is the tighter side, or both scales are equal and the inset is 0. For example
    // 320x160 in 80x80 gives sx 0.25, a height of 40 and an inset of 20 above and below.
    const int in = int(std::nearbyint((float(h) - float(picture.height()) * sx) / 2));
    return QRect(QPoint(0, in), QPoint(w - 1, h - in - 1));
}

QImage MakeThumbnail(const QImage &picture, QSize box, bool keepRatio)
{
    QImage thumb(box, QImage::Format_RGB32);
    // The thumbnail has no alpha channel, so the margins and the transparent parts of a picture
    // take the button colour. A null picture yields a box of that colour alone.
    thumb.fill(QApplication::palette().color(QPalette::Button));
    if (!picture.isNull()) {
        QPainter p(&thumb);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(ThumbnailPlacement(picture.size(), box, keepRatio), picture);
    }
    return thumb;
}

QString ThumbnailFileName(const QString &sourceFile, bool jpg)
{
    const QFileInfo info(sourceFile);
    // The source's extension goes into the name so that photo.gif and photo.jpg do not write to
    // the same thumbnail: as GIFs they become thumb_photo_gif.gif and thumb_photo_jpg.gif.
    return u"thumb_"_s + info.completeBaseName() + u'_' + info.suffix().left(3) + (jpg ? u".jpg"_s : u".gif"_s);
}

// Double quotes are escaped as well as &, < and >, which AddCell needs because it puts links and
// sizes inside quoted attributes.
QString HtmlEscape(const QString &text) { return text.toHtmlEscaped(); }

// At least one column is kept, since AddCell divides by the number. The first row is opened here,
// and Finish closes the last one.
TThumbnailTable::TThumbnailTable(int columns, bool border) : m_columns(std::max(1, columns))
{
    m_lines << (border ? u"<TABLE BORDER=1>\r\n\t<TR>"_s : u"<TABLE>\r\n\t<TR>"_s);
}

void TThumbnailTable::AddCell(const Cell &cell, const Info &info)
{
    static const QString centre = u"<CENTER>"_s, centreEnd = u"</CENTER>"_s;
    // A new row starts just before the cell that needs it, not after a full one, so no empty row
    // trails at the end. With four columns the break comes before the fifth cell, when m_cells is
    // 4.
    if (m_cells > 0 && m_cells % m_columns == 0)
        m_lines << u"\t</TR>\r\n\t<TR>"_s;
    m_lines << u"\t\t<TD>\r\n\t\t\t"_s + centre + u"<A HREF=\""_s + HtmlEscape(cell.Link) + u"\"><IMG SRC=\""_s +
                   HtmlEscape(cell.ThumbnailLink) + u"\" WIDTH=\""_s + HtmlEscape(info.BoxWidth) + u"\" HEIGHT=\""_s +
                   HtmlEscape(info.BoxHeight) + u"\" BORDER=\"0\"></A>"_s + centreEnd;
    if (info.ShowName)
        m_lines << u"\t\t\t"_s + centre + u"<BR>"_s + HtmlEscape(cell.FileName) + centreEnd;
    if (info.ShowSize)
        m_lines << u"\t\t\t"_s + centre + u"<BR>"_s + QString::number(cell.FileSize) + centreEnd;
    if (info.ShowDimensions)
        m_lines << u"\t\t\t"_s + centre + u"<BR>"_s + QString::number(cell.Width) + u'x' + QString::number(cell.Height) + centreEnd;
    m_lines << u"\t\t</TD>"_s;
    ++m_cells;
}

QStringList TThumbnailTable::Finish()
{
    // The closing tags go on a copy, so the table itself stays open: more cells could be added and
    // Finish called again.
    QStringList lines = m_lines;
    lines << u"\t</TR>"_s << u"</TABLE>"_s;
    return lines;
}

// --- the wizard ------------------------------------------------------------------------------------

TfrmThumbnailToHTML::TfrmThumbnailToHTML(TMDI *mdi, TfrmDoc *doc, QWidget *parent)
    : QDialog(parent), m_mdi(mdi), m_doc(doc)
{
    setObjectName(u"frmThumbnailToHTML"_s);
    setWindowTitle(u"Insert Image Thumbnail Table"_s);
    resize(520, 360);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_wizard = new TWizard(this);
    m_wizard->setObjectName(u"wizThumbNail"_s);
    column->addWidget(m_wizard);
    for (int i = 0; i < 6; ++i)
        m_pages[i] = new TWizardPage(m_wizard, QString::number(i + 1));
    // Only the first five pages are chained. The sixth shows the progress and is reached from
    // FinishClick alone, never with Next.
    for (int i = 0; i < 4; ++i)
        m_pages[i]->SetNextPage(m_pages[i + 1]);

    {
        auto *l = new QVBoxLayout(m_pages[0]);
        auto *text = new QLabel(u"This wizard makes a small picture of every image in a folder and inserts a table of "
                                u"them into your document, each one linked to its full-size image."_s, m_pages[0]);
        text->setWordWrap(true);
        l->addWidget(text);
        l->addStretch();
    }
    // Builds a caption in one row and a box with its browse button in the next, so each call takes
    // two grid rows. The new box is handed back through the reference parameter.
    auto folderRow = [this](QGridLayout *g, int row, const QString &caption, QLineEdit *&box) {
        auto *label = new QLabel(caption, m_pages[1]);
        g->addWidget(label, row, 0, 1, 2);
        box = new QLineEdit(m_pages[1]);
        label->setBuddy(box);
        auto *browse = new QPushButton(m_pages[1]);
        browse->setToolTip(u"Choose the folder"_s);
        browse->setAccessibleName(u"Choose the folder"_s);
        browse->setIcon(kv::ui::glyphIcon(1)); // "bmpOpen"
        if (browse->icon().isNull())
            browse->setText(u"..."_s);
        g->addWidget(box, row + 1, 0);
        g->addWidget(browse, row + 1, 1);
        // Capturing box by value copies the pointer it refers to at this moment, so the box must
        // be created before this connection. The handler then keeps its own box after folderRow
        // has returned.
        connect(browse, &QPushButton::clicked, this, [this, box] {
            const QString start = box->text();
            const QString chosen = PickFolder ? PickFolder(start) : kv::ui::AskExistingFolder(this, QString(), start);
            if (!chosen.isEmpty())
                box->setText(chosen);
        });
    };
    {
        auto *g = new QGridLayout(m_pages[1]);
        folderRow(g, 0, u"Select the directory where your images are located."_s, txtDirectory);
        folderRow(g, 2, u"Select the directory where you wish to save the thumbnails."_s, txtDestDir);
        chkCopy = new QCheckBox(u"Copy original images"_s, m_pages[1]);
        g->addWidget(chkCopy, 4, 0);
        g->setRowStretch(5, 1);
        txtDirectory->setObjectName(u"txtDirectory"_s);
        txtDestDir->setObjectName(u"txtDestDir"_s);
        chkCopy->setObjectName(u"chkCopy"_s);
    }
    {
        auto *g = new QGridLayout(m_pages[2]);
        txtHeight = new QLineEdit(u"70"_s, m_pages[2]);
        txtWidth = new QLineEdit(u"70"_s, m_pages[2]);
        // The validator only limits what can be typed. Its range starts at 0 so that a first digit
        // such as 7 is accepted on the way to 70; the real limits of 20 to 200 are checked when
        // the page is validated.
        for (QLineEdit *e : {txtHeight, txtWidth})
            e->setValidator(new QIntValidator(0, 999, e));
        chkKeepAspect = new QCheckBox(u"Keep image aspect ratio"_s, m_pages[2]);
        chkKeepAspect->setChecked(true);
        rbGif = new QRadioButton(u"GIF"_s, m_pages[2]);
        rbJpg = new QRadioButton(u"JPG"_s, m_pages[2]);
        rbGif->setChecked(true);
        auto *heightLabel = new QLabel(u"Thumbnail height"_s, m_pages[2]);
        heightLabel->setBuddy(txtHeight);
        auto *widthLabel = new QLabel(u"Thumbnail width"_s, m_pages[2]);
        widthLabel->setBuddy(txtWidth);
        g->addWidget(heightLabel, 0, 0);
        g->addWidget(txtHeight, 0, 1);
        g->addWidget(widthLabel, 1, 0);
        g->addWidget(txtWidth, 1, 1);
        g->addWidget(chkKeepAspect, 2, 0, 1, 2);
        g->addWidget(rbGif, 3, 0);
        g->addWidget(rbJpg, 3, 1);
        g->setRowStretch(4, 1);
        txtHeight->setObjectName(u"txtHeight"_s);
        txtWidth->setObjectName(u"txtWidth"_s);
    }
    {
        auto *l = new QVBoxLayout(m_pages[3]);
        l->addWidget(new QLabel(u"Information shown under each thumbnail:"_s, m_pages[3]));
        chkFileName = new QCheckBox(u"File name"_s, m_pages[3]);
        chkFileSize = new QCheckBox(u"File size (bytes)"_s, m_pages[3]);
        chkImageSize = new QCheckBox(u"Image size (pixels)"_s, m_pages[3]);
        for (QCheckBox *c : {chkFileName, chkFileSize, chkImageSize}) {
            c->setChecked(true);
            l->addWidget(c);
        }
        l->addStretch();
    }
    {
        auto *g = new QGridLayout(m_pages[4]);
        txtColumns = new QLineEdit(u"4"_s, m_pages[4]);
        txtColumns->setValidator(new QIntValidator(0, 99, txtColumns));
        txtColumns->setObjectName(u"txtColumns"_s);
        chkBorder = new QCheckBox(u"Show table border"_s, m_pages[4]);
        auto *columnsLabel = new QLabel(u"Number of columns in table"_s, m_pages[4]);
        columnsLabel->setBuddy(txtColumns);
        g->addWidget(columnsLabel, 0, 0);
        g->addWidget(txtColumns, 0, 1);
        g->addWidget(chkBorder, 1, 0);
        g->addWidget(new QLabel(u"Click Finish to create the thumbnails and HTML."_s, m_pages[4]), 2, 0, 1, 2);
        g->setRowStretch(3, 1);
        m_image = new TPMultiImage(m_pages[4]);
        m_image->hide();
        m_image->SetJPegSaveQuality(60);
        m_image->SetJPegSaveSmooth(5);
        m_image->OnImageError = [](TPMultiImage *, int, const QString &) {}; // a bad file is skipped quietly
        // The control is never told to cancel, so a picture in work is finished and a stop takes
        // effect between files.
        m_image->OnProgress = [this](TPMultiImage *, int percent, const QString &text, bool &cancel) {
            cancel = false;
            progress(percent, text);
        };
    }
    {
        auto *l = new QVBoxLayout(m_pages[5]);
        l->addWidget(new QLabel(u"Progress:"_s, m_pages[5]));
        m_bar = new TRkProgressBar(m_pages[5]);
        m_bar->SetTotalParts(100);
        m_bar->setMinimumHeight(20);
        l->addWidget(m_bar);
        m_status = new QLabel(u"Status : "_s, m_pages[5]);
        l->addWidget(m_status);
        btnStop = new QPushButton(u"&Stop processing"_s, m_pages[5]);
        btnStop->setObjectName(u"btnStop"_s);
        l->addWidget(btnStop);
        l->addStretch();
        connect(btnStop, &QPushButton::clicked, this, [this] { Stop(); });
    }

    // The folder check can show messages and create folders, so it is tied to Next and not to
    // typing in the boxes.
    m_pages[1]->OnPageNext = [this](TWizardPage *, TWizardPage *&, bool &allow) { allow = validateFolders(); };
    // Both sides must lie between 20 and 200, ends included. An empty box reads as 0 and fails;
    // the connections below refresh the buttons as the text changes.
    m_pages[2]->OnPageValidate = [this](TWizardPage *, bool &ok) {
        const int w = txtWidth->text().toInt(), h = txtHeight->text().toInt();
        ok = w >= 20 && w <= 200 && h >= 20 && h <= 200;
    };
    connect(txtWidth, &QLineEdit::textChanged, m_wizard, &TWizard::RefreshButtons);
    connect(txtHeight, &QLineEdit::textChanged, m_wizard, &TWizard::RefreshButtons);
    // Zero or an empty box is refused, so at least one column reaches the table.
    m_pages[4]->OnPageValidate = [this](TWizardPage *, bool &ok) { ok = txtColumns->text().toInt() > 0; };
    connect(txtColumns, &QLineEdit::textChanged, m_wizard, &TWizard::RefreshButtons);

    // The wizard picture stands at the left of every page, the page's controls beside it.
    imgWizard = new QLabel(m_pages[0]);
    imgWizard->setObjectName(u"imgWizard"_s);
    imgWizard->setPixmap(kv::ui::WizardPicture(imgWizard->depth() <= 8));
    imgWizard->setGeometry(QRect(QPoint(8, 8), imgWizard->pixmap().size()));
    m_wizard->SetImage(imgWizard);
    // The picture sits 8 pixels from the left edge, so its width plus 16 leaves another 8 between
    // it and the controls. Every page must have its layout by now, because the loop uses it
    // unasked.
    for (TWizardPage *page : m_pages)
        page->layout()->setContentsMargins(imgWizard->width() + 16, 9, 9, 9);

    m_wizard->SetStartPage(m_pages[0]);
    m_wizard->SetNextAutoFinish(true);
    m_wizard->SetNextAutoDisable(true);
    m_wizard->SetFinishAutoEnable(true);
    m_wizard->SetButtonsVisible(wbCancel | wbNext | wbBack);
    m_wizard->SetButtonsEnabled(wbCancel | wbHelp | wbNext);
    m_wizard->SetButtonPanelStyle(bvRaised);
    m_wizard->OnCancel = [this](TWizardPage *) { reject(); };
    m_wizard->OnFinish = [this](TWizardPage *) { FinishClick(); };
    auto *help = new QPushButton(u"&Help"_s, m_wizard->ButtonPanel());
    help->move(8, 8);
    connect(help, &QPushButton::clicked, this, [] {
        ShowHelpTopic(u"SREG>Software\\Tolvane\\Korvex6\\HTMLHelp*SNC>0*URL>dlg_Create_Thumbnail_Table.htm*"_s);
    });
    // Starting comes last, after the start page, the buttons and the handlers are set.
    m_wizard->Start();
}

TfrmThumbnailToHTML::~TfrmThumbnailToHTML() = default;

// Answers whether the wizard may go on from the folder page. The checks stop at the first problem,
// so the user sees one message at a time.
bool TfrmThumbnailToHTML::validateFolders()
{
    const QString images = txtDirectory->text().trimmed();
    if (images.isEmpty()) {
        MessageDlg(u"You have not specified the directory where your images are located."_s, mtError, mbOK);
        return false;
    }
    // A missing folder is created with all its parents. The path is then looked at again, so what
    // counts is that a folder is really there.
    if (!QFileInfo(images).isDir() && !(QDir().mkpath(images) && QFileInfo(images).isDir())) {
        MessageDlg(u"The directory where your images should be located does not exist, and could not be created."_s, mtError, mbOK);
        return false;
    }
    const QString thumbs = txtDestDir->text().trimmed();
    if (thumbs.isEmpty()) {
        MessageDlg(u"You have not specified the directory where you wish to save the thumbnails."_s, mtError, mbOK);
        return false;
    }
    if (!QFileInfo(thumbs).isDir() && !(QDir().mkpath(thumbs) && QFileInfo(thumbs).isDir())) {
        MessageDlg(u"The directory where you wish to save the thumbnails does not exist, and could not be created."_s, mtError, mbOK);
        return false;
    }
    return true;
}

// Passes the image control's progress to the bar. Between 0 and 100 the bar moves only when it
// gains more than 5: from 10, a report of 15 is passed over and 16 is shown. A report of 0 starts
// over for the next step.
void TfrmThumbnailToHTML::progress(int percent, const QString &text)
{
    if (percent == 0) {
        m_bar->SetPartsComplete(0);
        m_status->setText(u"Status : "_s);
    } else if (percent >= 100) {
        m_bar->SetPartsComplete(std::min(percent, 100));
    } else if (percent > m_bar->PartsComplete() + 5) {
        m_bar->SetPartsComplete(percent);
        m_status->setText(u"Status : "_s + text);
    }
    // Handling events here lets the Stop button and Esc respond while a single large picture is
    // being read or written.
    QCoreApplication::processEvents();
}

// Ends in one of two ways: the walk ran and the dialog closes, or something was missing and the
// wizard returns to its last settings page.
void TfrmThumbnailToHTML::FinishClick()
{
    m_wizard->SetActivePage(m_pages[5]);
    // No wizard button can be used during the work; btnStop on the progress page, Esc and closing
    // the window are the ways to end it.
    m_wizard->SetButtonsEnabled(0);
    // Later code joins folder and file name directly, so both texts must end in a slash.
    for (QLineEdit *box : {txtDirectory, txtDestDir})
        if (!box->text().endsWith(u'/'))
            box->setText(box->text() + u'/');
    if (!m_mdi || m_mdi->DocumentCount() == 0 || !m_doc) {
        // The media manager's guard, here too: nothing would receive the table.
        MessageDlg(u"You must have a document open to create an Image Thumbnail Table."_s, mtError, mbOK);
    } else {
        // The links in the table are relative to the document's file, so a document without a name
        // must be saved first.
        if (m_doc->FileName().isEmpty() &&
            MessageDlg(u"Your document must be saved before the Thumbnail Page can be created."_s, mtInformation, mbOKCancel) == idOK)
            m_doc->SaveAs();
        // The name is asked for again because the user may have refused to save or cancelled the
        // save dialog; in that case nothing is made.
        if (!m_doc->FileName().isEmpty()) {
            m_linkBase = m_doc->FileName();
            TThumbnailTable table(txtColumns->text().toInt(), chkBorder->isChecked());
            // The walk lets events through: the wizard (and the document) can go meanwhile.
            const QPointer<TfrmThumbnailToHTML> self(this);
            processFolder(table);
            if (!self)
                return;
            // After a stop the table is dropped, though thumbnails already written stay on disk.
            // The dialog closes in both cases.
            if (!m_stop)
                m_doc->SetSelText(table.Finish().join(u"\r\n"_s) + u"\r\n"_s);
            accept();
            return;
        }
    }
    // Reached only when no walk took place. Cancel is added back because all the buttons were
    // switched off above.
    m_wizard->SetActivePage(m_pages[4]);
    m_wizard->SetButtonsEnabled(m_wizard->ButtonsEnabled() | wbCancel);
}

void TfrmThumbnailToHTML::reject()
{
    // Esc is "&Stop processing" while the thumbnails are made (the form closes when they stop).
    if (m_running) {
        Stop();
        return;
    }
    QDialog::reject();
}

void TfrmThumbnailToHTML::closeEvent(QCloseEvent *event)
{
    // The window can not go while processFolder is at work on its members. The first attempt only
    // asks for the stop, and FinishClick closes the dialog once the loop has ended.
    if (m_running) {
        Stop();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmThumbnailToHTML::processFolder(TThumbnailTable &table)
{
    // Cleared at the start, so a stop from an earlier run does not end this one.
    m_stop = false;
    m_running = true;
    const QPointer<TfrmThumbnailToHTML> self(this);
    // Resets the flag on every way out, but only if the wizard still exists, since events handled
    // in the loop may have deleted it.
    const QScopeGuard notRunning([&self] {
        if (self)
            self->m_running = false;
    });
    THourGlass hourglass;
    const QString folder = txtDirectory->text();
    // The names are collected once, before the first thumbnail is written, so thumbnails saved
    // into the same folder are not picked up in this run.
    for (const QString &name : CollectFiles(folder, ImageExtensions())) {
        try {
            makeThumbnail(folder + name, table);
        } catch (...) {
            // One file's failure skips that file.
        }
        // A click on Stop that is waiting is handled here and ends the loop before the next file.
        // The pointer is tested before m_stop, because reading a member of a deleted wizard would
        // be invalid.
        QCoreApplication::processEvents();
        // Freed meanwhile (its owner closed): the walk ends.
        if (!self || m_stop)
            break;
    }
}

// Turns one picture into a thumbnail file and a table cell. It returns false, with no cell added,
// when the picture does not load or the thumbnail file is not there after saving.
bool TfrmThumbnailToHTML::makeThumbnail(const QString &file, TThumbnailTable &table)
{
    const QSize box(txtWidth->text().toInt(), txtHeight->text().toInt());
    m_image->SetImageName(file);
    if (!m_image->HasGraphic())
        return false;
    // Size and dimensions are taken now, because the next step replaces the picture in the control
    // and the captions should describe the original.
    const int width = m_image->ImageWidth(), height = m_image->ImageHeight();
    const qint64 size = m_image->ImageFileSize();
    // The thumbnail goes to the image control in memory and is written from there.
    m_image->SetPicture(MakeThumbnail(m_image->Picture(), box, chkKeepAspect->isChecked()));
    const bool jpg = rbJpg->isChecked();
    const QString thumbFolder = txtDestDir->text();
    const QString thumb = thumbFolder + ThumbnailFileName(file, jpg);
    if (jpg)
        m_image->SaveAsJPG(thumb);
    else
        m_image->SaveAsGIF(thumb);
    // The result is judged by the file on disk, so the table gets no cell whose thumbnail is
    // missing.
    if (!QFileInfo(thumb).isFile())
        return false;
    const QString name = QFileInfo(file).fileName();
    // With copying on, the cell links to the copy beside the thumbnail; otherwise it links to the
    // picture where it lies.
    const QString target = chkCopy->isChecked() ? thumbFolder + name : file;
    table.AddCell({MakeRelativeLink(m_linkBase, target), MakeRelativeLink(m_linkBase, thumb), name, size, width, height},
                  {txtWidth->text(), txtHeight->text(), chkFileName->isChecked(), chkFileSize->isChecked(),
                   chkImageSize->isChecked()});
    // A file of that name already in the folder is kept, not overwritten. When both folders are
    // the same this also spares copying a picture onto itself.
    if (chkCopy->isChecked() && !QFileInfo::exists(thumbFolder + name))
        kv::CopyWholeFile(file, thumbFolder + name);
    return true;
}

} // namespace kv::imaging
