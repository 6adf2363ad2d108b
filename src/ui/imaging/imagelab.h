#pragma once
// TfrmImageLab: the "Image Lab" dialog that turns one picture into a GIF or a JPEG for the web. It
// crops (a frame with eight handles over the source), resizes with the seven filters, maps a GIF onto
// a palette and reduces its colours, dithers, makes one colour transparent, blurs, sets the JPEG
// quality, progressive scans and greyscale, and shows the new file's size and its download times
// beside the current file's. The work itself is kv::imagelab's; this is its window.

#include "imaging/imagelab.h"

#include <QDialog>
#include <QImage>
#include <QTimer>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSlider;
class QSplitter;
class QTabWidget;
class QVBoxLayout;
class QToolButton;
class TRkProgressBar;
class TTolvColourPicker;
class TTolvEdit;

namespace kv::imaging {

// A picture view of the lab: paints its picture at its own size and lets the lab draw over it.
class TLabView : public QWidget {
    Q_OBJECT
public:
    explicit TLabView(QWidget *parent = nullptr);
    void SetPicture(const QImage &picture);
    const QImage &Picture() const { return m_picture; }
    std::function<void(QPainter &)> OnOverlay;
    std::function<void(QMouseEvent *)> OnPress, OnMove, OnRelease;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage m_picture;
};

class TfrmImageLab : public QDialog {
    Q_OBJECT
public:
    explicit TfrmImageLab(QWidget *parent = nullptr);
    ~TfrmImageLab() override;

    // Loads the picture a file name or an IMG tag's SRC names (resolved against the base document);
    // "File does not exist." and false when there is no such file.
    bool LoadSourceImage(const QString &source, const QString &baseDocument);
    // Empties the source and shows the conversion layout.
    void StartWithoutImage();
    QString CurrentFile() const { return m_currentFile; }

    // Runs the conversion now ("&Preview").
    void RunConversion();
    // Writes the result ("&Save As") to the file: the GIF of the unzoomed result, or the JPEG work file.
    bool SaveResultAs(const QString &fileName);

    // The state a test or the window looks at.
    qint64 CurrentSize() const { return m_currentSize; }
    qint64 NewSize() const { return m_newSize; }
    float ZoomFactor() const { return m_zoom; }
    const QImage &UnzoomedResult() const { return m_unzoomed; }
    const QImage &SourceImage() const;
    kv::imagelab::TLabRect CropRect() const { return m_crop; }
    bool PreviewOnly() const { return m_previewOnly; }
    QString WorkFileName() const;
    TLabView *SourceView() const { return m_sourceView; }
    TLabView *ResultView() const { return m_resultView; }
    QListWidget *DownloadList() const { return m_downloads; }
    QLabel *ResultCaption() const { return m_resultCaption; }

    // The option controls, by the names the form gives them.
    QRadioButton *rbGif = nullptr, *rbJpeg = nullptr;
    QCheckBox *chkCrop = nullptr, *chkAutoPreview = nullptr, *chkResize = nullptr, *chkKeepRatio = nullptr;
    QCheckBox *chkLoadPalette = nullptr, *chkReduce = nullptr, *chkTransparent = nullptr;
    QCheckBox *chkProgressive = nullptr, *chkGrayscale = nullptr, *chkBlurring = nullptr;
    QRadioButton *rbDither = nullptr, *rbFlat = nullptr;
    QComboBox *cboMethod = nullptr, *cboPalette = nullptr;
    TTolvEdit *txtWidth = nullptr, *txtHeight = nullptr, *txtMaxColors = nullptr, *txtBlur = nullptr, *txtQuality = nullptr;
    QSlider *trkBlur = nullptr, *trkQuality = nullptr;
    QToolButton *btnZoom = nullptr, *btnColourPicker = nullptr, *btnPaletteOpen = nullptr;
    TTolvColourPicker *clrTransparent = nullptr;
    QPushButton *btnPreview = nullptr, *btnConvert = nullptr, *btnOpen = nullptr, *btnSaveAs = nullptr,
                *btnOK = nullptr, *btnHelp = nullptr;
    QTabWidget *pgOptions = nullptr;
    QLabel *lblCropArea = nullptr, *lblCropWidth = nullptr, *lblCropHeight = nullptr;

    // Test hook: answers the file questions ("O&pen", "&Save As", the palette) instead of a dialog.
    std::function<QString(const QString &title)> AskFileName;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildForm();
    QWidget *buildViews();
    QWidget *buildOptionsPanel();
    QWidget *addOptionPage(const QString &caption);
    QVBoxLayout *buildFormatColumn();
    void buildResizePage(QWidget *page);
    void buildPalettePage(QWidget *page);
    void buildTransparencyPage(QWidget *page);
    void buildJpegPropertiesPage(QWidget *page);
    // A page of a check box (or the "Compression" label) over a slider and its number box.
    void buildSliderPage(QWidget *page, QCheckBox *check, QSlider *&slider, TTolvEdit *&box, int lo, int hi, int tick,
                         int value);
    QVBoxLayout *buildDownloadColumn();
    QWidget *buildButtons();
    void nameControls();
    void connectOptions();
    void connectViews();
    void setPreviewLayout(bool previewOnly);
    void setFormat(bool gif);
    void followChecks();
    void resetAutoPreview();
    void fillDownloadTimes(bool showNew);
    void showProgress(const QString &text, int position, int total);
    // The progress of a run; it lets events through, and a lab freed meanwhile (its owner closed)
    // ends the run with EAbort.
    TImageProgressProc runProgress();
    void setStage(const QString &text);
    void convertToGif();
    void convertToJpeg();
    void updateGifSize();
    void showNewFileInfo(qint64 size, const QString &info);
    QImage workSource() const;
    kv::imagelab::TResizeOptions resizeOptions() const;
    void keepRatio(bool fromHeight);
    void cropToggled();
    void updateCropLabels(const kv::imagelab::TLabRect &r);
    void sourcePress(QMouseEvent *e);
    void sourceMove(QMouseEvent *e);
    void sourceRelease(QMouseEvent *e);
    void resultPress(QMouseEvent *e);
    void resultMove(QMouseEvent *e);
    void resultRelease(QMouseEvent *e);
    void showResult(const QImage &picture);
    void zoom(bool in, QPoint at);
    void pickColourAt(QPoint at);
    void openPaletteFile();
    void openFile();
    void saveAs();
    QString askFile(const QString &title, bool save, const QString &folder, const QString &filter, const QString &ext);

    QString m_currentFile;
    qint64 m_currentSize = 0;
    qint64 m_newSize = -1;
    bool m_previewOnly = true;
    float m_zoom = 1.0f;
    QImage m_source;
    QImage m_unzoomed;
    QByteArray m_gifBytes;
    kv::imagelab::TLabRect m_band, m_crop;
    int m_dragMode = 0;
    QPoint m_firstCorner, m_pressPos;
    bool m_dragging = false;
    bool m_ratioGuard = false;
    bool m_running = false;
    QString m_paletteName;
    QTimer m_autoTimer;

    QSplitter *m_splitter = nullptr;
    QWidget *m_sourcePanel = nullptr, *m_resultPanel = nullptr, *m_optionsPanel = nullptr, *m_bottomPanel = nullptr;
    QScrollArea *m_sourceScroll = nullptr, *m_resultScroll = nullptr;
    TLabView *m_sourceView = nullptr, *m_resultView = nullptr;
    QLabel *m_sourceCaption = nullptr, *m_resultCaption = nullptr, *m_downloadLabel = nullptr;
    QListWidget *m_downloads = nullptr;
    TRkProgressBar *m_progress = nullptr;
};

} // namespace kv::imaging
