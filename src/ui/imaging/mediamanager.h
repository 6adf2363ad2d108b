#pragma once
// TfrmMultimedia: the "Multimedia Manager", a browser for the images, animations and sounds of one
// folder. It shows the chosen category's files as pages of twelve tiles, tells the selected file's
// properties, previews it (pictures in a viewer, animated GIFs playing, sounds played with the sound
// moving from one speaker to the other) and puts it into the document as an IMG or EMBED tag. From it
// the user opens a picture in the image lab or builds a thumbnail table of the folder.

#include "imaging/audioout.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QModelIndex;
class QPushButton;
class QScrollArea;
class QTreeView;
class QTreeWidget;
class QVBoxLayout;
class QFileSystemModel;
class TfrmDoc;
class TGIFImage;
class TGIFPainter;
class TMDI;
class TPMultiImage;
class TRkProgressBar;
class TThumbNailButton;

namespace kv::imaging {

enum class TMediaCategory { Images, Animations, Sounds };

// The category's files of the folder, sorted without regard to case. Animations are the GIF files
// with more than one picture (frames without pixels do not count); files that fail to load are left
// out. goOn, when given, is asked after each GIF read and ends the reading when it answers false.
QStringList MediaFiles(const QString &folder, TMediaCategory category, const std::function<bool()> &goOn = {});

// Moves a sound from one speaker to the other over its length: frames of the source (mono, or stereo
// pairs) starting at frame `first` of a sound `length` frames long become stereo frames in out.
// Mono goes from the left to the right; stereo starts with its channels exchanged and ends in place.
void PanFrames(const qint16 *in, int frames, bool stereo, qint64 first, qint64 length, qint16 *out);

// The four texts of the sound panel: type, format, property and size; false (type holds the
// reader's error) when the file can not be read.
struct TSoundInfo {
    QString Type, Format, Property, Size;
};
bool ReadSoundInfo(const QString &fileName, TSoundInfo &info);

// The EMBED tag for a sound: its link relative to a saved document, or its file URL.
QString EmbedSoundTag(const QString &documentFile, const QString &soundFile);

// A plain picture control that plays an animated GIF.
class TAnimationView : public QWidget {
    Q_OBJECT
public:
    explicit TAnimationView(QWidget *parent = nullptr);
    ~TAnimationView() override;
    bool LoadFromFile(const QString &fileName);
    void Stop();
    const QImage &Canvas() const { return m_canvas; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<TGIFImage> m_gif;
    TGIFPainter *m_painter = nullptr;
    QImage m_canvas;
};

class TfrmMultimedia : public QDialog {
    Q_OBJECT
public:
    TfrmMultimedia(TMDI *mdi, TfrmDoc *doc, QWidget *parent = nullptr);
    ~TfrmMultimedia() override;

    // The folder list's folder; a change rescans the selected category.
    void SetFolder(const QString &folder);
    QString CurrentFolder() const { return m_folder; }
    void SelectCategory(TMediaCategory category);
    TMediaCategory Category() const { return m_category; }
    QString CurrentFile() const { return m_currentFile; }
    const QStringList &Files() const { return m_files; }
    int FirstIndex() const { return m_first; }
    QList<TThumbNailButton *> Tiles() const { return m_tiles; }
    // Selects the tile as a click on it does (right button: the context menu too).
    void SelectTile(TThumbNailButton *tile, Qt::MouseButton button = Qt::LeftButton);

    void Forward();
    void Back();
    void Refresh();
    void StopScan() { m_stop = true; }
    // The "Preview " toggle.
    void SetPreview(bool down);
    bool Previewing() const;
    TAudioOut *Audio() const { return m_audio; }
    // The tile commands.
    void InsertImage();
    void EmbedSound();
    void PreviewConvert();
    void CreateThumbnailTable();
    // The context menu as it would open now.
    QMenu *TileMenu() const { return m_menu; }
    void PrepareTileMenu();
    // "Run Paint Shop Pro": the current file in Paint Shop Pro, unless it is a sound.
    void RunPaintShopPro();

    QPushButton *btnPreview = nullptr, *btnForward = nullptr, *btnBack = nullptr, *btnRefresh = nullptr,
                *btnStop = nullptr, *btnInsert = nullptr, *btnThumbTable = nullptr, *btnOK = nullptr,
                *btnCancel = nullptr, *btnHelp = nullptr, *btnPSP = nullptr;
    QLabel *lblWidth = nullptr, *lblHeight = nullptr, *lblSize = nullptr;
    QLabel *lblType = nullptr, *lblFormat = nullptr, *lblProperty = nullptr, *lblSoundSize = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void buildFolderColumn(QVBoxLayout *column);
    QWidget *buildPropertiesGroup();
    void buildTileColumn(QVBoxLayout *column);
    void buildReaderAndMenu();
    void buildAudio();
    void connectControls();
    void rescan();
    void showPage();
    bool addTile(int n, const QString &file);
    void selectTile(TThumbNailButton *tile);
    void showSoundInfo();
    void stopPreview();
    bool setupPlayback();
    bool fillBuffer(char *buffer, int &size);
    void showFolderInList(const QModelIndex &index);
    // Shows the folder in the list again when rows on its way down (changed) were read or sorted.
    void followFolder(const QModelIndex &changed);

    TMDI *m_mdi;
    TfrmDoc *m_doc;
    QString m_folder;
    QString m_currentFile;
    TMediaCategory m_category = TMediaCategory::Images;
    QStringList m_files;
    int m_first = 0;
    // Counts page builds: a build that lets messages run sees a newer one started meanwhile.
    quint64 m_pageBuild = 0;
    // Counts scans: a scan that lets messages run sees a newer one started meanwhile.
    quint64 m_scan = 0;
    bool m_stop = false, m_busy = false, m_showingFolder = false, m_followPending = false;
    QList<TThumbNailButton *> m_tiles;

    QFileSystemModel *m_folderModel = nullptr;
    QTreeView *m_folderList = nullptr;
    QTreeWidget *m_categories = nullptr;
    QWidget *m_imagePanel = nullptr, *m_soundPanel = nullptr;
    QLabel *m_categoryPicture = nullptr;
    QScrollArea *m_tileArea = nullptr;
    QWidget *m_tileHost = nullptr;
    QScrollArea *m_previewArea = nullptr;
    TPMultiImage *m_previewImage = nullptr;
    TAnimationView *m_previewAnimation = nullptr;
    TPMultiImage *m_reader = nullptr;
    TRkProgressBar *m_progress = nullptr;
    QMenu *m_menu = nullptr;

    TAudioOut *m_audio = nullptr;
    TUAFFile m_sound;
    qint64 m_readPos = 0;
    bool m_sourceStereo = false;
    std::vector<qint16> m_readBuffer;
    QString m_setupError;
};

} // namespace kv::imaging
