#pragma once
// The thumbnail table wizard ("Insert Image Thumbnail Table"): makes a small picture of every image
// of a folder, saves them as GIF or JPEG files named "thumb_" + the image's name, and puts into the
// document a table in which each cell shows a thumbnail linked to its full-size image, with the
// image's file name, file size and pixel size below it when asked. Also the pieces it shares with the
// media manager: the folder listing and the placement of a picture in a thumbnail.

#include <QDialog>
#include <QImage>
#include <QRect>
#include <QStringList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TfrmDoc;
class TMDI;
class TPMultiImage;
class TRkProgressBar;
class TWizard;
class TWizardPage;

namespace kv::imaging {

// The picture extensions the image tools list, in their order.
QStringList ImageExtensions();
// The normal files of the folder whose extension (in any case) is one of the extensions, sorted
// without regard to case.
QStringList CollectFiles(const QString &folder, const QStringList &extensions);
// Where a picture goes in a thumbnail of the box's size: stretched over it without keepRatio;
// unscaled and centred when it fits; else scaled to the box's width or height, centred the other way.
QRect ThumbnailPlacement(QSize picture, QSize box, bool keepRatio);
// The thumbnail of a picture: a box-sized image of the button-face colour with the picture placed in it.
QImage MakeThumbnail(const QImage &picture, QSize box, bool keepRatio);
// "thumb_" + base name + "_" + up to three characters of the extension + ".gif" or ".jpg".
QString ThumbnailFileName(const QString &sourceFile, bool jpg);
// Text for HTML: "&", "<", ">" and double quotes as entities.
QString HtmlEscape(const QString &text);

// The table the wizard writes: its lines, cell by cell.
class TThumbnailTable {
public:
    TThumbnailTable(int columns, bool border);
    struct Cell {
        QString Link;          // the full-size image, relative to the document
        QString ThumbnailLink; // the thumbnail, relative to the document
        QString FileName;      // the image's file name
        qint64 FileSize = 0;
        int Width = 0, Height = 0;
    };
    struct Info {
        QString BoxWidth, BoxHeight; // the size boxes' texts
        bool ShowName = true, ShowSize = true, ShowDimensions = true;
    };
    void AddCell(const Cell &cell, const Info &info);
    // The lines with the table's end.
    QStringList Finish();
    int Cells() const { return m_cells; }

private:
    int m_columns;
    int m_cells = 0;
    QStringList m_lines;
};

class TfrmThumbnailToHTML : public QDialog {
    Q_OBJECT
public:
    TfrmThumbnailToHTML(TMDI *mdi, TfrmDoc *doc, QWidget *parent = nullptr);
    ~TfrmThumbnailToHTML() override;

    // The folder boxes (images, thumbnails), set by the opener.
    QLineEdit *txtDirectory = nullptr, *txtDestDir = nullptr;
    QCheckBox *chkCopy = nullptr, *chkKeepAspect = nullptr, *chkFileName = nullptr, *chkFileSize = nullptr,
              *chkImageSize = nullptr, *chkBorder = nullptr;
    QLineEdit *txtHeight = nullptr, *txtWidth = nullptr, *txtColumns = nullptr;
    QRadioButton *rbGif = nullptr, *rbJpg = nullptr;
    QPushButton *btnStop = nullptr;
    // The wizard picture, carried from page to page.
    QLabel *imgWizard = nullptr;
    TWizard *Wizard() const { return m_wizard; }

    // Makes the thumbnails and puts the table into the document (the wizard's Finish).
    void FinishClick();
    // Sets the stop flag ("&Stop processing").
    void Stop() { m_stop = true; }
    // The folder picker of the folder buttons; tests may put their own (empty: cancelled).
    std::function<QString(const QString &start)> PickFolder;

protected:
    // While the thumbnails are made, Esc and the title bar's close button stop the run.
    void reject() override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool validateFolders();
    void processFolder(TThumbnailTable &table);
    bool makeThumbnail(const QString &file, TThumbnailTable &table);
    void progress(int percent, const QString &text);

    TMDI *m_mdi;
    TfrmDoc *m_doc;
    TWizard *m_wizard;
    TWizardPage *m_pages[6] = {};
    TPMultiImage *m_image;
    TRkProgressBar *m_bar = nullptr;
    QLabel *m_status = nullptr;
    QString m_linkBase;
    bool m_stop = false;
    bool m_running = false;
};

} // namespace kv::imaging
