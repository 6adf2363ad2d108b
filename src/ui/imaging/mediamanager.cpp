#include "ui/imaging/mediamanager.h"

#include "core/fileutils.h"
#include "core/helpservice.h"
#include "core/options.h"
#include "core/partners.h"
#include "editing/tagcommands.h"
#include "imaging/gifimage.h"
#include "imaging/gifpainter.h"
#include "platform/dialogs.h"
#include "ui/common/glyphs.h"
#include "ui/common/ownedwindow.h"
#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/mdi.h"
#include "ui/imaging/imagelab.h"
#include "ui/imaging/imagingarea.h"
#include "ui/imaging/thumbnails.h"
#include "ui/widgets/displaycontrols.h"
#include "ui/widgets/multiimage.h"
#include "ui/widgets/progressbar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace kv::imaging {

namespace {
constexpr int kPageSize = 12;

qint16 clampSample(double v) { return qint16(std::clamp(std::nearbyint(v), -32768.0, 32767.0)); }

// Pictures with pixels in a GIF file; the trailing frame that extensions after the last picture
// make does not count.
int pictureCount(const QString &file)
{
    TGIFImage gif;
    gif.LoadFromFile(file);
    int count = 0;
    for (int i = 0; i < gif.Count(); ++i)
        if (!gif.Frames(i)->Empty())
            ++count;
    return count;
}
} // namespace

QStringList MediaFiles(const QString &folder, TMediaCategory category, const std::function<bool()> &goOn)
{
    switch (category) {
    case TMediaCategory::Images: return CollectFiles(folder, ImageExtensions());
    case TMediaCategory::Sounds: return CollectFiles(folder, {u"wav"_s, u"au"_s});
    case TMediaCategory::Animations: {
        QStringList animations;
        for (const QString &name : CollectFiles(folder, {u"gif"_s})) {
            try {
                if (pictureCount(JoinPath(folder, name)) > 1)
                    animations << name;
            } catch (...) {
                // A file that does not load is no animation.
            }
            if (goOn && !goOn())
                break;
        }
        return animations;
    }
    }
    return {};
}

void PanFrames(const qint16 *in, int frames, bool stereo, qint64 first, qint64 length, qint16 *out)
{
    for (int k = 0; k < frames; ++k) {
        const double t = length > 0 ? double(k + first) / double(length) : 0.0;
        if (stereo) {
            const double l = in[2 * k], r = in[2 * k + 1];
            out[2 * k] = clampSample((1 - t) * r + t * l);
            out[2 * k + 1] = clampSample(t * r + (1 - t) * l);
        } else {
            const double s = in[k];
            out[2 * k] = clampSample((1 - t) * s);
            out[2 * k + 1] = clampSample(t * s);
        }
    }
}

bool ReadSoundInfo(const QString &fileName, TSoundInfo &info)
{
    const qint64 size = QFileInfo(fileName).size();
    TUAFFile file;
    if (!UAF_open(file, fileName)) {
        info = {UAF_ErrorMessage(), QString(), QString(), QString()};
        return false;
    }
    const QLocale locale;
    info.Type = UAF_Identity(file);
    info.Format = UAF_Description(file);
    info.Property = locale.toString(file.SamplesPerSecond, 'f', 0) + u" Hz, "_s + QString::number(file.BitsPerSample) +
                    u" Bit "_s +
                    (file.Channels == 1   ? u"Mono"_s
                     : file.Channels == 2 ? u"Stereo"_s
                                          : u"%1 Channels"_s.arg(file.Channels));
    info.Size = locale.toString(file.SamplesPerSecond > 0 ? file.Frames / file.SamplesPerSecond : 0.0, 'f', 3) +
                u" Seconds \r\n("_s + locale.toString(double(size), 'f', 0) + u" Bytes) "_s;
    UAF_close(file);
    return true;
}

QString EmbedSoundTag(const QString &documentFile, const QString &soundFile)
{
    const QString link = documentFile.isEmpty() ? PathToFileURL(soundFile)
                                                : PathToFileURL(MakeRelativePath(documentFile, soundFile));
    return u"<EMBED SRC=\""_s + link.toHtmlEscaped() + u"\">"_s;
}

// --- the animation view ----------------------------------------------------------------------------

TAnimationView::TAnimationView(QWidget *parent) : QWidget(parent) {}

TAnimationView::~TAnimationView() { Stop(); }

bool TAnimationView::LoadFromFile(const QString &fileName)
{
    Stop();
    auto gif = std::make_unique<TGIFImage>();
    try {
        gif->LoadFromFile(fileName);
    } catch (...) {
        return false;
    }
    // The frames are played on a picture of the logical screen, which the file states: one larger
    // than a frame may be is not made.
    if (gif->Empty() || qint64(gif->Width()) * gif->Height() > kGIFMaxFramePixels)
        return false;
    m_gif = std::move(gif);
    m_canvas = QImage(m_gif->Width(), m_gif->Height(), QImage::Format_RGB32);
    m_canvas.fill(palette().color(QPalette::Window));
    resize(m_canvas.size());
    TGIFPainter *painter = m_gif->StartPainter(&m_painter, &m_canvas, TGIFPaintFlags(kGIFDefaultPaintFlags | gpRepeatForever), m_canvas.rect());
    if (painter) {
        connect(painter, &TGIFPainter::Painted, this, [this] { update(); });
        painter->Start();
    }
    update();
    return true;
}

void TAnimationView::Stop()
{
    if (m_gif)
        m_gif->StopAllPainters();
    m_gif.reset();
    m_painter = nullptr;
}

void TAnimationView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, m_canvas);
}

// --- the dialog ------------------------------------------------------------------------------------

TfrmMultimedia::TfrmMultimedia(TMDI *mdi, TfrmDoc *doc, QWidget *parent) : QDialog(parent), m_mdi(mdi), m_doc(doc)
{
    setObjectName(u"frmMultimedia"_s);
    setWindowTitle(u"Multimedia Manager"_s);
    resize(720, 520);
    auto *row = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    buildFolderColumn(left);
    left->addWidget(buildPropertiesGroup());
    row->addLayout(left);
    auto *right = new QVBoxLayout;
    buildTileColumn(right);
    row->addLayout(right, 1);
    buildReaderAndMenu();
    buildAudio();
    connectControls();
}

namespace {
// The insert button's picture for a category: a picture or a sound.
QIcon insertPicture(const QWidget *widget, bool sounds)
{
    return sounds ? kv::ui::ThemeOrStyleIcon(u"audio-x-generic"_s, QStyle::SP_MediaVolume, widget)
                  : kv::ui::ThemeOrStyleIcon(u"insert-image"_s, QStyle::SP_FileIcon, widget);
}
} // namespace

void TfrmMultimedia::buildFolderColumn(QVBoxLayout *column)
{
    m_folderModel = new QFileSystemModel(this);
    m_folderModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    m_folderModel->setRootPath(u"/"_s);
    m_folderList = new QTreeView(this);
    m_folderList->setObjectName(u"dirList"_s);
    m_folderList->setAccessibleName(u"Folders"_s);
    m_folderList->setModel(m_folderModel);
    for (int c = 1; c < m_folderModel->columnCount(); ++c)
        m_folderList->hideColumn(c);
    m_folderList->header()->hide();
    column->addWidget(m_folderList, 2);
    m_categories = new QTreeWidget(this);
    m_categories->setObjectName(u"tvCategories"_s);
    m_categories->setAccessibleName(u"Categories"_s);
    m_categories->header()->hide();
    auto *root = new QTreeWidgetItem(m_categories, {u"Categories"_s});
    for (const QString &name : {u"Images"_s, u"Animations"_s, u"Sounds"_s})
        new QTreeWidgetItem(root, {name});
    m_categories->expandAll();
    column->addWidget(m_categories, 1);
}

QWidget *TfrmMultimedia::buildPropertiesGroup()
{
    auto *properties = new QGroupBox(u"File Properties"_s, this);
    auto *propColumn = new QVBoxLayout(properties);
    btnPreview = new QPushButton(u"Preview "_s, properties);
    btnPreview->setObjectName(u"btnPreview"_s);
    btnPreview->setCheckable(true);
    btnPreview->setEnabled(false);
    m_categoryPicture = new QLabel(properties);
    propColumn->addWidget(btnPreview);
    propColumn->addWidget(m_categoryPicture);
    m_imagePanel = new QWidget(properties);
    auto *imageGrid = new QGridLayout(m_imagePanel);
    lblWidth = new QLabel(m_imagePanel);
    lblHeight = new QLabel(m_imagePanel);
    lblSize = new QLabel(m_imagePanel);
    const QString imageCaptions[] = {u"Width"_s, u"Height"_s, u"Size"_s};
    const QString imageUnits[] = {u"Pixels"_s, u"Pixels"_s, u"Bytes"_s};
    QLabel *imageLabels[] = {lblWidth, lblHeight, lblSize};
    for (int i = 0; i < 3; ++i) {
        imageGrid->addWidget(new QLabel(imageCaptions[i]), i, 0);
        imageGrid->addWidget(imageLabels[i], i, 1);
        imageGrid->addWidget(new QLabel(imageUnits[i]), i, 2);
    }
    m_soundPanel = new QWidget(properties);
    auto *soundGrid = new QGridLayout(m_soundPanel);
    lblType = new QLabel(m_soundPanel);
    lblFormat = new QLabel(m_soundPanel);
    lblProperty = new QLabel(m_soundPanel);
    lblSoundSize = new QLabel(m_soundPanel);
    const QString soundCaptions[] = {u"Type: "_s, u"Format:"_s, u"Property:"_s, u"Size:"_s};
    QLabel *soundLabels[] = {lblType, lblFormat, lblProperty, lblSoundSize};
    for (int i = 0; i < 4; ++i) {
        soundGrid->addWidget(new QLabel(soundCaptions[i]), i, 0);
        soundGrid->addWidget(soundLabels[i], i, 1);
        soundLabels[i]->setWordWrap(true);
    }
    m_soundPanel->hide();
    propColumn->addWidget(m_imagePanel);
    propColumn->addWidget(m_soundPanel);
    return properties;
}

void TfrmMultimedia::buildTileColumn(QVBoxLayout *column)
{
    auto *tools = new QHBoxLayout;
    // Picture buttons: the hint says what each does, and is its name for a screen reader.
    auto button = [this, tools](const char *name, const QString &hint, const QIcon &picture) {
        auto *b = new QPushButton(picture, QString(), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setAccessibleName(hint);
        tools->addWidget(b);
        return b;
    };
    btnThumbTable = button("btnThumbTable", u"Create Image Thumbnail Table"_s,
                           kv::ui::ThemeOrStyleIcon(u"x-office-spreadsheet"_s, QStyle::SP_FileDialogDetailedView, this));
    btnInsert = button("btnInsert", u"Insert into current document"_s, insertPicture(this, false));
    btnRefresh = button("btnRefresh", u"Refresh"_s, kv::ui::ThemeOrStyleIcon(u"view-refresh"_s, QStyle::SP_BrowserReload, this));
    btnStop = button("btnStop", u"Stop"_s, kv::ui::ThemeOrStyleIcon(u"process-stop"_s, QStyle::SP_BrowserStop, this));
    btnBack = button("btnBack", u"Back"_s, kv::ui::ThemeOrStyleIcon(u"go-previous"_s, QStyle::SP_ArrowBack, this));
    btnForward = button("btnForward", u"Forward"_s, kv::ui::ThemeOrStyleIcon(u"go-next"_s, QStyle::SP_ArrowForward, this));
    tools->addStretch();
    column->addLayout(tools);
    m_tileArea = new QScrollArea(this);
    m_tileArea->setObjectName(u"sbTiles"_s);
    m_tileHost = new QWidget;
    m_tileHost->resize(4 * 100, 3 * 111);
    m_tileArea->setWidget(m_tileHost);
    m_tileArea->setMinimumSize(420, 350);
    m_previewArea = new QScrollArea(this);
    m_previewArea->setObjectName(u"sbPreview"_s);
    m_previewArea->setAlignment(Qt::AlignCenter);
    auto *previewHost = new QWidget;
    m_previewImage = new TPMultiImage(previewHost);
    m_previewImage->OnImageError = [](TPMultiImage *, int, const QString &) {};
    m_previewImage->SetAutoSize(true);
    m_previewAnimation = new TAnimationView(previewHost);
    m_previewArea->setWidget(previewHost);
    m_previewArea->hide();
    column->addWidget(m_tileArea, 1);
    column->addWidget(m_previewArea, 1);
    m_progress = new TRkProgressBar(this);
    m_progress->SetTotalParts(100);
    m_progress->setMinimumHeight(16);
    // "Run Paint Shop Pro" is hidden; the progress bar takes its room.
    btnPSP = new QPushButton(u"Run Paint Shop Pro"_s, this);
    btnPSP->setObjectName(u"btnPSP"_s);
    btnPSP->setProperty("kvPicture", u"bmpPSP"_s);
    btnPSP->setToolTip(u"Run Paint Shop Pro"_s);
    btnPSP->hide();
    auto *progressRow = new QHBoxLayout;
    progressRow->addWidget(m_progress, 1);
    progressRow->addWidget(btnPSP);
    column->addLayout(progressRow);
    auto *buttons = new QHBoxLayout;
    btnHelp = new QPushButton(u"&Help"_s, this);
    btnOK = new QPushButton(u"&OK"_s, this);
    btnCancel = new QPushButton(u"&Cancel"_s, this);
    buttons->addWidget(btnHelp);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    column->addLayout(buttons);
}

void TfrmMultimedia::buildReaderAndMenu()
{
    m_reader = new TPMultiImage(this);
    m_reader->hide();
    m_reader->OnImageError = [](TPMultiImage *, int, const QString &) {};
    m_reader->OnProgress = [this](TPMultiImage *, int percent, const QString &, bool &cancel) {
        cancel = false;
        m_progress->SetPartsComplete(std::clamp(percent, 0, 100));
    };

    m_menu = new QMenu(this);
    m_menu->setObjectName(u"popTiles"_s);
    auto item = [this](const char *name, const QString &text, void (TfrmMultimedia::*slot)()) {
        QAction *a = m_menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
    };
    item("popPreviewConvert", u"&Preview\\Convert"_s, &TfrmMultimedia::PreviewConvert);
    item("popInsertImage", u"&Insert Image"_s, &TfrmMultimedia::InsertImage);
    QAction *psp = m_menu->addAction(u"Open in Paint &Shop Pro"_s);
    psp->setObjectName(u"popPSP"_s);
    connect(psp, &QAction::triggered, this, [this] { LaunchPaintShopPro(m_currentFile); });
    item("popEmbedSound", u"&Embed Sound"_s, &TfrmMultimedia::EmbedSound);
    connect(m_menu, &QMenu::aboutToShow, this, &TfrmMultimedia::PrepareTileMenu);
}

void TfrmMultimedia::buildAudio()
{
    m_audio = new TAudioOut(this);
    m_audio->SetFrameRate(22050);
    m_audio->OnFillBuffer = [this](char *buffer, int &size) { return fillBuffer(buffer, size); };
    m_audio->OnStop = [this](QObject *) {
        m_readBuffer.clear();
        UAF_close(m_sound);
        // The window can be freed while events get their turn (its owner closed).
        const QPointer<TfrmMultimedia> self(this);
        QCoreApplication::processEvents();
        if (self)
            btnPreview->setChecked(false);
    };
}

void TfrmMultimedia::connectControls()
{
    btnInsert->setEnabled(m_mdi && m_mdi->DocumentCount() > 0);
    btnBack->setEnabled(false);
    btnForward->setEnabled(false);
    btnStop->setEnabled(false);
    connect(btnForward, &QPushButton::clicked, this, &TfrmMultimedia::Forward);
    connect(btnBack, &QPushButton::clicked, this, &TfrmMultimedia::Back);
    connect(btnRefresh, &QPushButton::clicked, this, &TfrmMultimedia::Refresh);
    connect(btnStop, &QPushButton::clicked, this, [this] {
        stopPreview();
        m_stop = true;
    });
    connect(btnPreview, &QPushButton::clicked, this, [this](bool down) { SetPreview(down); });
    connect(btnThumbTable, &QPushButton::clicked, this, &TfrmMultimedia::CreateThumbnailTable);
    connect(btnPSP, &QPushButton::clicked, this, &TfrmMultimedia::RunPaintShopPro);
    connect(btnInsert, &QPushButton::clicked, this, [this] {
        if (m_category == TMediaCategory::Sounds)
            EmbedSound();
        else
            InsertImage();
    });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] {
        ShowHelpTopic(u"SREG>Software\\Tolvane\\Korvex6\\HTMLHelp*SNC>0*URL>dlg_Media_Manager.htm*"_s);
    });
    // The folder list shows the current folder once the model has read its way down to it: every
    // folder read on the way fills in and sorts rows above it, so the list is scrolled to it again.
    // Folders the user opens elsewhere in the list leave it where it is.
    connect(m_folderModel, &QFileSystemModel::directoryLoaded, this, [this](const QString &path) {
        followFolder(m_folderModel->index(path));
    });
    connect(m_folderModel, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &parent) { followFolder(parent); });
    connect(m_folderModel, &QAbstractItemModel::layoutChanged, this,
            [this](const QList<QPersistentModelIndex> &parents) {
                if (parents.isEmpty())
                    followFolder(QModelIndex());
                for (const QPersistentModelIndex &parent : parents)
                    followFolder(parent);
            });
    connect(m_folderList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &index) {
                if (!m_showingFolder)
                    SetFolder(m_folderModel->filePath(index));
            });
    connect(m_categories, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *current) {
        if (!current || !current->parent())
            return; // the root can not be chosen
        SelectCategory(TMediaCategory(current->parent()->indexOfChild(current)));
    });
}

TfrmMultimedia::~TfrmMultimedia()
{
    // Animations stop while the dialog is still whole: stopping one lets waiting calls run, and
    // those may be the dialog's own.
    m_previewAnimation->Stop();
    qDeleteAll(m_tiles);
    m_tiles.clear();
    m_audio->OnStop = nullptr;
    m_audio->HaltNow();
    UAF_close(m_sound);
}

void TfrmMultimedia::SetFolder(const QString &folder)
{
    stopPreview();
    m_stop = true;
    m_first = 0;
    QString f = folder;
    if (!f.endsWith(u'/'))
        f += u'/';
    if (f == m_folder)
        return;
    m_folder = f;
    showFolderInList(m_folderModel->index(QDir::cleanPath(folder)));
    if (m_categories->currentItem() && m_categories->currentItem()->parent()) {
        m_busy = false;
        rescan();
    }
}

void TfrmMultimedia::showFolderInList(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // Selected without the selection's own folder change (the folder is set already).
    m_showingFolder = true;
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        m_folderList->expand(parent);
    m_folderList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_showingFolder = false;
    m_folderList->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void TfrmMultimedia::followFolder(const QModelIndex &changed)
{
    if (m_followPending || !isVisible())
        return;
    // Only rows on the way down to the folder move it.
    const QModelIndex folder = m_folderModel->index(QDir::cleanPath(m_folder));
    QModelIndex step = folder;
    while (step.isValid() && step != changed)
        step = step.parent();
    if (step != changed)
        return;
    m_followPending = true;
    QTimer::singleShot(0, this, [this] {
        m_followPending = false;
        showFolderInList(m_folderModel->index(QDir::cleanPath(m_folder)));
    });
}

void TfrmMultimedia::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Before the dialog shows, the list has no size to scroll in.
    followFolder(QModelIndex());
}

void TfrmMultimedia::SelectCategory(TMediaCategory category)
{
    stopPreview();
    m_stop = true;
    btnBack->setEnabled(false);
    m_first = 0;
    m_category = category;
    QTreeWidgetItem *item = m_categories->topLevelItem(0)->child(int(category));
    if (m_categories->currentItem() != item) {
        const QSignalBlocker block(m_categories);
        m_categories->setCurrentItem(item);
    }
    const bool sounds = category == TMediaCategory::Sounds;
    m_imagePanel->setVisible(!sounds);
    m_soundPanel->setVisible(sounds);
    btnThumbTable->setEnabled(!sounds);
    btnPSP->setEnabled(!sounds);
    btnInsert->setIcon(insertPicture(this, sounds));
    m_categoryPicture->setText(sounds ? u"Sounds"_s : category == TMediaCategory::Images ? u"Images"_s : u"Animations"_s);
    rescan();
}

void TfrmMultimedia::rescan()
{
    m_tileArea->setEnabled(false);
    btnOK->setEnabled(false);
    btnCancel->setEnabled(false);
    btnRefresh->setEnabled(false);
    btnStop->setEnabled(true);
    qDeleteAll(m_tiles);
    m_tiles.clear();
    const quint64 scan = ++m_scan;
    try {
        m_stop = false;
        m_busy = true;
        THourGlass hourglass;
        // Reading every GIF of a folder takes a while: Stop, Esc and closing act between files,
        // and a newer scan (another folder or category chosen meanwhile) takes over.
        const QPointer<TfrmMultimedia> self(this);
        const QStringList files = m_folder.isEmpty() ? QStringList() : MediaFiles(m_folder, m_category, [&] {
            QCoreApplication::processEvents();
            return self && !m_stop && m_scan == scan;
        });
        if (!self || m_scan != scan)
            return;
        m_files = files;
        if (!m_files.isEmpty()) {
            btnPreview->setEnabled(false);
            showPage();
            btnPreview->setEnabled(true);
        }
    } catch (...) {
        // A failed scan leaves what it found.
    }
    m_busy = false;
    m_progress->SetPartsComplete(0);
    btnStop->setEnabled(false);
    btnOK->setEnabled(true);
    btnCancel->setEnabled(true);
    btnRefresh->setEnabled(true);
    m_tileArea->setEnabled(true);
    btnForward->setEnabled(m_files.size() - 13 >= m_first);
    btnPreview->setEnabled(!m_files.isEmpty());
}

void TfrmMultimedia::showPage()
{
    btnPreview->setEnabled(false);
    btnOK->setEnabled(false);
    btnCancel->setEnabled(true);
    btnStop->setEnabled(true);
    btnRefresh->setEnabled(false);
    qDeleteAll(m_tiles);
    m_tiles.clear();
    const QPointer<TfrmMultimedia> self(this);
    const quint64 build = ++m_pageBuild;
    try {
        const int last = std::min(m_first + kPageSize - 1, int(m_files.size()) - 1);
        for (int i = m_first; i <= last; ++i) {
            if (i >= m_files.size()) {
                // The list became shorter meanwhile: the page starts again from its first file.
                m_first = 0;
                showPage();
                return;
            }
            addTile(i - m_first, m_folder + m_files.at(i));
            QCoreApplication::processEvents();
            if (!self)
                return;
            // A folder or category change while messages ran built its own page, from its own list.
            if (m_pageBuild != build)
                return;
            if (m_stop)
                break;
        }
    } catch (...) {
    }
    m_progress->SetPartsComplete(0);
    btnStop->setEnabled(false);
    btnOK->setEnabled(true);
    btnCancel->setEnabled(true);
    btnRefresh->setEnabled(true);
    btnPreview->setEnabled(true);
}

bool TfrmMultimedia::addTile(int n, const QString &file)
{
    QImage picture;
    int width = 0, height = 0;
    qint64 size = QFileInfo(file).size();
    if (m_category == TMediaCategory::Sounds) {
        picture = QImage(64, 64, QImage::Format_RGB32);
        picture.fill(QApplication::palette().color(QPalette::Button));
        QPainter p(&picture);
        p.setFont(QFont(p.font().family(), 28));
        p.drawText(picture.rect(), Qt::AlignCenter, QString(QChar(0x266B)));
        width = height = 64;
    } else {
        m_reader->SetImageName(file);
        picture = m_reader->Picture();
        width = m_reader->ImageWidth();
        height = m_reader->ImageHeight();
        size = m_reader->ImageFileSize();
    }
    auto *tile = new TThumbNailButton(m_tileHost);
    tile->move((n % 4) * 100, (n / 4) * 111);
    tile->SetThumbNail(QPixmap::fromImage(MakeThumbnail(picture, {70, 70}, true)));
    tile->SetFileName(file);
    tile->SetPathName(file);
    tile->OriginalWidth = width;
    tile->OriginalHeight = height;
    tile->FileSize = size;
    tile->SetHighlightColor(palette().color(QPalette::Light));
    tile->SetShadowColor(palette().color(QPalette::Dark));
    tile->OnMouseUp = [this, tile](QObject *, Qt::MouseButton button, Qt::KeyboardModifiers, QPoint) {
        SelectTile(tile, button);
    };
    tile->show();
    m_tiles.append(tile);
    if (n == 0)
        selectTile(tile);
    return true;
}

void TfrmMultimedia::selectTile(TThumbNailButton *tile)
{
    tile->setProperty("kvSelected", true);
    tile->SetHighlightColor(palette().color(QPalette::HighlightedText));
    tile->SetShadowColor(palette().color(QPalette::HighlightedText));
    lblWidth->setText(QString::number(tile->OriginalWidth));
    lblHeight->setText(QString::number(tile->OriginalHeight));
    lblSize->setText(QString::number(tile->FileSize));
    m_currentFile = tile->FileName();
    if (m_category == TMediaCategory::Sounds)
        showSoundInfo();
    else if (m_category == TMediaCategory::Animations)
        tile->LoadImageFromFile(m_currentFile);
}

void TfrmMultimedia::SelectTile(TThumbNailButton *tile, Qt::MouseButton button)
{
    for (TThumbNailButton *other : std::as_const(m_tiles)) {
        if (!other->property("kvSelected").toBool())
            continue;
        other->setProperty("kvSelected", false);
        other->SetHighlightColor(palette().color(QPalette::Light));
        other->SetShadowColor(palette().color(QPalette::Dark));
        if (m_category == TMediaCategory::Animations) {
            m_reader->SetImageName(other->FileName());
            other->SetThumbNail(QPixmap::fromImage(MakeThumbnail(m_reader->Picture(), {70, 70}, true)));
        }
    }
    selectTile(tile);
    if (button == Qt::RightButton)
        m_menu->popup(QCursor::pos());
    m_progress->SetPartsComplete(0);
}

void TfrmMultimedia::showSoundInfo()
{
    TSoundInfo info;
    ReadSoundInfo(m_currentFile, info);
    lblType->setText(info.Type);
    lblFormat->setText(info.Format);
    lblProperty->setText(info.Property);
    lblSoundSize->setText(info.Size);
}

void TfrmMultimedia::Forward()
{
    stopPreview();
    btnBack->setEnabled(false);
    btnForward->setEnabled(false);
    m_first += kPageSize;
    showPage();
    btnForward->setEnabled(m_files.size() - 13 >= m_first);
    btnBack->setEnabled(true);
}

void TfrmMultimedia::Back()
{
    stopPreview();
    btnBack->setEnabled(false);
    btnForward->setEnabled(false);
    m_first -= kPageSize;
    if (m_first < 0)
        m_first = 0;
    showPage();
    btnBack->setEnabled(m_first > 11);
    btnForward->setEnabled(true);
}

void TfrmMultimedia::Refresh()
{
    stopPreview();
    rescan();
}

bool TfrmMultimedia::Previewing() const { return btnPreview->isChecked(); }

void TfrmMultimedia::stopPreview()
{
    if (btnPreview->isChecked()) {
        btnPreview->setChecked(false);
        SetPreview(false);
    }
}

void TfrmMultimedia::SetPreview(bool down)
{
    btnPreview->setChecked(down);
    if (m_category == TMediaCategory::Sounds) {
        if (down) {
            if (!setupPlayback()) {
                MessageDlg(u"Failed to setup start, because:\r"_s + m_setupError, mtError, mbOK);
            } else if (!m_audio->Play()) {
                MessageDlg(u"Failed to start audio, because:\r"_s + m_audio->ErrorText(), mtError, mbOK);
            }
            btnPreview->setChecked(m_audio->Playing());
        } else {
            m_audio->HaltNow();
        }
    } else if (down) {
        btnThumbTable->setEnabled(false);
        m_previewArea->show();
        m_tileArea->hide();
        QWidget *shown;
        if (m_category == TMediaCategory::Images) {
            m_previewAnimation->hide();
            m_previewImage->show();
            m_previewImage->SetImageName(m_currentFile);
            m_previewImage->resize(m_previewImage->Picture().size());
            shown = m_previewImage;
        } else {
            m_previewImage->hide();
            m_previewAnimation->show();
            m_previewAnimation->LoadFromFile(m_currentFile);
            shown = m_previewAnimation;
        }
        // The area centres a picture smaller than itself and scrolls a larger one from its corner.
        shown->move(0, 0);
        m_previewArea->widget()->resize(shown->size());
        m_previewArea->ensureVisible(0, 0);
    } else {
        m_previewAnimation->Stop();
        btnThumbTable->setEnabled(true);
        m_previewArea->hide();
        m_tileArea->show();
    }
    m_progress->SetPartsComplete(0);
}

bool TfrmMultimedia::setupPlayback()
{
    UAF_close(m_sound);
    if (!UAF_open(m_sound, m_currentFile)) {
        m_setupError = UAF_ErrorMessage();
        return false;
    }
    m_readPos = 0;
    m_audio->SetFrameRate(int(std::nearbyint(m_sound.SamplesPerSecond)));
    m_audio->SetStereo(m_sound.Channels != 1);
    m_audio->SetQuantization(16);
    m_sourceStereo = m_sound.Channels == 2;
    m_audio->SetStereo(true);
    m_readBuffer.assign(size_t(m_audio->BufferSize() / 4) * size_t(std::max<int>(1, m_sound.Channels)), 0);
    return true;
}

bool TfrmMultimedia::fillBuffer(char *buffer, int &size)
{
    if (size <= 0 || !isActiveWindow() || !m_sound.Handle)
        return false;
    std::fill(m_readBuffer.begin(), m_readBuffer.end(), 0);
    const int capacity = size / 4; // stereo 16-bit frames out
    const int n = UAF_read(m_sound, m_readBuffer.data(), capacity, m_readPos);
    if (n <= 0)
        return false;
    m_readPos += n;
    // More than two channels are mixed down to one, which then moves as a mono sound does.
    if (m_sound.Channels > 2) {
        for (int k = 0; k < n; ++k) {
            int sum = 0;
            for (int c = 0; c < m_sound.Channels; ++c)
                sum += m_readBuffer[size_t(k * m_sound.Channels + c)];
            m_readBuffer[size_t(k)] = qint16(sum / m_sound.Channels);
        }
    }
    const qint64 first = qint64(m_audio->FilledBuffers()) * capacity;
    PanFrames(m_readBuffer.data(), n, m_sourceStereo, first, m_sound.Frames, reinterpret_cast<qint16 *>(buffer));
    size = n * 4;
    return true;
}

void TfrmMultimedia::RunPaintShopPro()
{
    const QString ext = QFileInfo(m_currentFile).suffix().toLower();
    if (ext != u"wav"_s && ext != u"au"_s)
        LaunchPaintShopPro(m_currentFile);
}

void TfrmMultimedia::PrepareTileMenu()
{
    const auto action = [this](const char *name) { return m_menu->findChild<QAction *>(QString::fromLatin1(name)); };
    for (const char *name : {"popPreviewConvert", "popInsertImage", "popPSP", "popEmbedSound"})
        action(name)->setVisible(true);
    const bool haveDocument = m_mdi && m_mdi->DocumentCount() > 0;
    if (!haveDocument) {
        action("popInsertImage")->setVisible(false);
        action("popEmbedSound")->setVisible(false);
    }
    if (m_category == TMediaCategory::Sounds) {
        for (const char *name : {"popPreviewConvert", "popInsertImage", "popPSP"})
            action(name)->setVisible(false);
    } else {
        action("popEmbedSound")->setVisible(false);
        const QString ext = QFileInfo(m_currentFile).suffix().toLower();
        if (ext != u"gif"_s && ext != u"jpg"_s && ext != u"png"_s)
            action("popInsertImage")->setVisible(false);
    }
}

void TfrmMultimedia::InsertImage()
{
    if (!m_mdi || m_mdi->DocumentCount() == 0 || !m_doc || m_currentFile.isEmpty())
        return;
    m_doc->SetSelText(kv::editing::BuildImageTag(m_doc->FileName(), m_currentFile, QString()));
}

void TfrmMultimedia::EmbedSound()
{
    if (!m_mdi || m_mdi->DocumentCount() == 0 || !m_doc || m_currentFile.isEmpty())
        return;
    m_doc->SetSelText(EmbedSoundTag(m_doc->FileName(), m_currentFile));
}

void TfrmMultimedia::PreviewConvert()
{
    if (!m_currentFile.isEmpty())
        PreviewImage(this, nullptr, m_currentFile);
}

void TfrmMultimedia::CreateThumbnailTable()
{
    stopPreview();
    if (!m_mdi || m_mdi->DocumentCount() == 0) {
        MessageDlg(u"You must have a document open to create an Image Thumbnail Table."_s, mtError, mbOK);
        return;
    }
    TOwnedWindow<TfrmThumbnailToHTML> wizard(m_mdi, m_doc, this);
    wizard->txtDirectory->setText(m_folder);
    wizard->txtDestDir->setText(m_folder);
    ShowModalDialog(*wizard);
}

void TfrmMultimedia::closeEvent(QCloseEvent *event)
{
    m_stop = true;
    if (m_busy) {
        event->ignore(); // the scan stops; a second close succeeds
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmMultimedia::done(int result)
{
    // However the dialog closes (OK, Cancel, Esc, the title bar), a running scan stops first and
    // the folder shown is the one the next opening starts from.
    m_stop = true;
    if (m_busy)
        return;
    stopPreview();
    if (KorvexOptions && !m_folder.isEmpty())
        KorvexOptions->SetLastMMDir(m_folder);
    QDialog::done(result);
}

} // namespace kv::imaging
