#pragma once
// TPMultiImage: the control every image preview of the program uses. Given a file name it picks a
// reader by the file's extension (or, for an extension it does not know, by what the codec layer
// says the file is), loads the file through the codec layer, records the file's size and format,
// and shows the picture: plain, centred, stretched, fitted, tiled, or zoomed with its own scroll bars,
// a grab-hand drag and a rubber band. It saves the picture as JPEG or GIF, exchanges it with the
// clipboard, shows scrolling-text (".SCM") and credits (".CMS") banners, reveals a newly read
// picture with a transition effect, and keeps annotations over the picture (annotations.h).

#include "ui/widgets/annotations.h"

#include <QColor>
#include <QCursor>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QImage>
#include <QRect>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>

class QMenu;
class QScrollBar;

enum TBlitMode { sLight, sDark, sLightest };
enum TImageReadRes { lColorVga, lMonoChrome, lColor16, lColor256, lColorTrue, lAutoMatic };
enum TPCDMode { pcd_BASE16, pcd_BASE4, pcd_BASE };
enum TFXMethod { FXNone, FXHorizontal, FXVertical, FXDiagonal, FXDiagonalSquares, FXRectangles };
enum TImageBorderStyle { bsNone, bsSingle };
// What the picture holds: nothing, a bitmap, an icon or a metafile.
enum class TGraphicKind { None, Bitmap, Icon, Metafile };

// A one-bit picture's part source drawn into size: shrunk as the stretch mode says, where each pixel
// of the result stands for a block of source pixels (sLight: one of them, the rest dropped; sDark: the
// darkest of them, so thin black lines stay; sLightest: the lightest of them, so thin white lines
// stay). An enlarged direction repeats pixels in every mode.
QImage StretchOneBit(const QImage &picture, const QRect &source, const QSize &size, TBlitMode mode);

// --- the banner files ------------------------------------------------------------------------------

// The settings of a banner: font, colours and speed.
struct TBannerSettings {
    QString FontName = QStringLiteral("SYSTEM");
    int FontHeight = -13;   // negative: pixel height of the characters
    int FontSize = 0;       // points; 0 when not given
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
    int FontColour = 255;   // a colour value ($00BBGGRR)
    int Background = 128;
    int Speed = 1;
    // The banner font as Qt draws it ("SYSTEM" is the default font).
    QFont Font() const;
};

// Reads a ".SCM" file into the settings and the message; false (nothing changed) when it is missing.
// A bad number raises EConvertError.
bool ReadScrollTextFile(const QString &fileName, TBannerSettings &settings, QString &message);
// Reads a ".CMS" file: lines 1 to 7 set the settings, lines 8 onward are the credits. False when it
// is missing (the list is cleared first). Fewer than eight lines or a bad number raise.
bool ReadCreditsFile(const QString &fileName, TBannerSettings &settings, QStringList &lines);

// --- the control -----------------------------------------------------------------------------------

class TPMultiImage : public QFrame {
    Q_OBJECT
public:
    explicit TPMultiImage(QWidget *parent = nullptr);
    ~TPMultiImage() override;

    // --- the picture
    QString ImageName() const { return m_imageName; }
    void SetImageName(const QString &name);
    const QImage &Picture() const { return m_picture; }
    TGraphicKind GraphicKind() const { return m_kind; }
    bool HasGraphic() const { return m_kind != TGraphicKind::None && !m_picture.isNull(); }
    // Takes a copy of the picture (a bitmap).
    void SetPicture(const QImage &picture, TGraphicKind kind = TGraphicKind::Bitmap);
    void ClearPicture();

    // --- what the last load found
    QString ImageFormat() const { return m_format; }
    int ImageWidth() const { return m_width; }
    int ImageHeight() const { return m_height; }
    int ImageFileSize() const { return m_fileSize; }
    int ImageBitsPerPixel() const { return m_bits; }
    int ImageInfo1() const { return m_info1; }
    int ImageInfo2() const { return m_info2; }
    QString ImageDescription() const { return m_description; }
    int TiffPageCount() const { return m_tiffPageCount; }
    bool GetImageInfo(const QString &fileName);

    // --- display
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool on);
    bool Stretch() const { return m_stretch; }
    void SetStretch(bool on);
    bool StretchRatio() const { return m_stretchRatio; }
    void SetStretchRatio(bool on);
    bool Center() const { return m_center; }
    void SetCenter(bool on);
    bool Scrolling() const { return m_scrolling; }
    void SetScrolling(bool on);
    bool ShowScrollbars() const { return m_showScrollbars; }
    void SetShowScrollbars(bool on);
    int ScrollbarWidth() const { return m_scrollbarWidth; }
    void SetScrollbarWidth(int width);
    bool TileWindow() const { return m_tile; }
    void SetTileWindow(bool on);
    TImageBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TImageBorderStyle style);
    QColor Color() const { return m_color; }
    void SetColor(const QColor &colour);
    TBlitMode BlitMode() const { return m_blitMode; }
    void SetBlitMode(TBlitMode mode);
    double Zoom() const { return m_zoom; }
    QPoint Origin() const { return m_origin; }
    QPoint CentringOffset() const { return m_offset; }
    void FitZoom();
    void UpdateScrollBars();
    QScrollBar *VerticalBar() const { return m_vBar; }
    QScrollBar *HorizontalBar() const { return m_hBar; }
    QWidget *CornerPanel() const { return m_corner; }

    // --- reading and writing
    TImageReadRes ImageReadRes() const { return m_readRes; }
    void SetImageReadRes(TImageReadRes res) { m_readRes = res; }
    bool ImageDither() const { return m_dither; }
    void SetImageDither(bool on) { m_dither = on; }
    int ImageWriteRes() const { return m_writeRes; }
    void SetImageWriteRes(int res) { m_writeRes = res; }
    TPCDMode PCDMode() const { return m_pcdMode; }
    void SetPCDMode(TPCDMode mode) { m_pcdMode = mode; }
    int TiffPage() const { return m_tiffPage; }
    void SetTiffPage(int page) { m_tiffPage = quint16(page); }
    int JPegSaveQuality() const { return m_jpegQuality; }
    void SetJPegSaveQuality(int quality) { m_jpegQuality = quality >= 1 && quality <= 100 ? quality : 25; }
    int JPegSaveSmooth() const { return m_jpegSmooth; }
    void SetJPegSaveSmooth(int smooth) { m_jpegSmooth = smooth >= 1 && smooth <= 100 ? smooth : 5; }
    QString DefSaveFilename() const { return m_defSaveFilename; }
    void SetDefSaveFilename(const QString &name) { m_defSaveFilename = name; }
    int GrabHandCursor() const { return m_grabHandCursor; }
    // A change registers the grab hand under the new number of the screen's cursor list.
    void SetGrabHandCursor(int slot);
    void SaveAsJPG(const QString &fileName);
    void SaveAsGIF(const QString &fileName);

    // --- text over the picture
    QString Text() const { return m_text; }
    void SetText(const QString &text);
    void SetTextPosition(int left, int top);
    void SetTextRotate(int degrees);
    void SetTextShadow(bool on, const QColor &colour);
    void SetTextTransParent(bool on);

    // --- rubber band
    bool AllowRubberBand() const { return m_allowRubberBand; }
    void SetAllowRubberBand(bool on) { m_allowRubberBand = on; }
    Qt::MouseButton RubberBandBtn() const { return m_rubberBandBtn; }
    void SetRubberBandBtn(Qt::MouseButton button) { m_rubberBandBtn = button; }
    QRect RubberBand() const;
    bool RubberBandActive() const { return m_leftBand || m_rightBand; }
    bool Dragging() const { return m_dragging; }

    // --- transitions
    TFXMethod FXMethod() const { return m_fxMethod; }
    void SetFXMethod(TFXMethod method) { m_fxMethod = method; }
    int FXDelay() const { return m_fxDelay; }
    void SetFXDelay(int delay) { m_fxDelay = delay; }
    int FXColRowThick() const { return m_fxThick; }
    void SetFXColRowThick(int thick) { m_fxThick = std::max(1, thick); }

    // --- kept with a control's settings; nothing in this program acts on them
    // Black-and-white copy flags, one bit each; C_DEL alone by default.
    static constexpr quint32 C_DEL = 1;
    quint32 B_W_CopyFlags() const { return m_bwCopyFlags; }
    void SetB_W_CopyFlags(quint32 flags) { m_bwCopyFlags = flags; }
    // The dither of colour reductions, 0 to 3.
    int ReduceDither() const { return m_reduceDither; }
    void SetReduceDither(int mode) { m_reduceDither = std::clamp(mode, 0, 3); }
    QColor RotateBackColor() const { return m_rotateBackColor; }
    void SetRotateBackColor(const QColor &colour) { m_rotateBackColor = colour; }
    bool PNGInterLaced() const { return m_pngInterlaced; }
    void SetPNGInterLaced(bool on) { m_pngInterlaced = on; }
    bool P_Begin_End_Doc() const { return m_beginEndDoc; }
    void SetP_Begin_End_Doc(bool on) { m_beginEndDoc = on; }
    // TIFF save compression: 0 none.
    int TifSaveCompress() const { return m_tifSaveCompress; }
    void SetTifSaveCompress(int compression) { m_tifSaveCompress = compression; }
    bool TiffAppend() const { return m_tiffAppend; }
    void SetTiffAppend(bool on) { m_tiffAppend = on; }
    int ZoomBy() const { return m_zoomBy; }
    void SetZoomBy(int step) { m_zoomBy = step; }

    // --- annotations
    bool EditAnnotat() const { return m_editAnnotat; }
    void SetEditAnnotat(bool on);
    bool AutoLoadAnno() const { return m_autoLoadAnno; }
    void SetAutoLoadAnno(bool on) { m_autoLoadAnno = on; }
    bool AutoSaveAnno() const { return m_autoSaveAnno; }
    void SetAutoSaveAnno(bool on) { m_autoSaveAnno = on; }
    QString AnnoFileName() const { return m_annoFileName; }
    void SetAnnoFileName(const QString &name) { m_annoFileName = name; }
    TAnnotations &Annotations() { return m_annotations; }
    // The annotation menu, popped up by a right press while annotating: its items hand their
    // command to the annotations (TAnnotations::MenuMsg).
    QMenu *AnnotationMenu();
    void AnnotationCommand(int command);
    // Asks for the text of the next note (the menu's "&Note..."); empty or cancelled keeps the
    // tool as it was. Tests may put their own.
    std::function<QString(const QString &current, bool &ok)> AskNoteText;

    // --- banners
    bool ScrollTextMode() const { return m_horizontal; }
    bool CreditsMode() const { return m_vertical; }
    const TBannerSettings &Banner() const { return m_banner; }
    QPoint BannerPosition() const { return m_bannerPos; }
    int CreditLine() const { return m_creditIndex; }
    // One step of the scrolling text (the first user message) or of the credits (the second).
    void ScrollTextStep();
    void CreditsStep();
    bool BannerTick();
    void EndTextMode(bool clearPicture);

    // --- clipboard
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();

    // The last error's code and text go to OnImageError, or to an error box.
    void ReportImageError();
    int DoProgress(int progress);

    // Events.
    std::function<void(TPMultiImage *)> OnPictureChanged;
    std::function<void(TPMultiImage *)> OnFinishedLoadSave;
    std::function<void(TPMultiImage *, int progress, const QString &message, bool &cancel)> OnProgress;
    std::function<void(TPMultiImage *, int code, const QString &text)> OnImageError;
    std::function<void(TPMultiImage *)> OnPaint;
    std::function<void(TPMultiImage *, int x, int y, int xx, int yy)> OnPaintArea;
    std::function<void(TPMultiImage *, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y, int xx, int yy)> OnRubberband;
    std::function<void(TPMultiImage *)> OnAnnoDone;

    // The custom events that move the banners (as the two user messages did).
    static const QEvent::Type ScrollTextEvent;
    static const QEvent::Type CreditsEvent;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void pictureChanged();
    void finishLoad();
    bool readBitmap(const QString &format, int bits);
    QSize shownSizeOfFile(const QString &fileName) const;
    void runTransition(const QImage &pending);
    void paintContents(QPainter &p);
    void paintZoomed(QPainter &p);
    void drawStretched(QPainter &p, const QRect &dest, const QRect &source);
    void fillOutsideImage(QPainter &p, const QRect &area, bool barsShown);
    void drawText(QPainter &p);
    bool needsBars() const;
    int zoomedWidth() const { return int(m_picture.width() * m_zoom); }
    int zoomedHeight() const { return int(m_picture.height() * m_zoom); }
    void loadScrollText(const QString &fileName);
    void loadCredits(const QString &fileName);
    void renderCreditLine();

    QString m_imageName;
    QImage m_picture;
    TGraphicKind m_kind = TGraphicKind::None;
    bool m_loading = false;

    QString m_format, m_description;
    int m_width = 0, m_height = 0, m_fileSize = 0, m_bits = 0, m_info1 = 0, m_info2 = 0, m_tiffPageCount = 0;

    bool m_autoSize = false, m_stretch = false, m_stretchRatio = false, m_center = false;
    bool m_scrolling = true, m_showScrollbars = true, m_tile = false;
    int m_scrollbarWidth = 12;
    TImageBorderStyle m_borderStyle = bsNone;
    QColor m_color;
    TBlitMode m_blitMode = sLight;
    double m_zoom = 1.0, m_savedZoom = 1.0;
    QPoint m_origin, m_savedOrigin, m_offset;

    TImageReadRes m_readRes = lAutoMatic;
    bool m_dither = false;
    int m_writeRes = 6; // sAutoMatic
    TPCDMode m_pcdMode = pcd_BASE4;
    quint16 m_tiffPage = 0;
    int m_jpegQuality = 25, m_jpegSmooth = 0;
    QString m_defSaveFilename;
    int m_grabHandCursor = 5; // kv::ui::crGrabHand
    QCursor m_grabHand, m_cursorBeforeDrag;

    QString m_text;
    int m_textLeft = 0, m_textTop = 0, m_textRotate = 0;
    bool m_textShadow = false, m_textTransparent = true;
    QColor m_textShadowColor = Qt::black;

    bool m_allowRubberBand = false;
    Qt::MouseButton m_rubberBandBtn = Qt::LeftButton;
    bool m_leftBand = false, m_rightBand = false;
    QPoint m_bandStart, m_bandEnd;
    bool m_dragging = false;
    QPoint m_lastMouse;

    TFXMethod m_fxMethod = FXNone;
    int m_fxDelay = 25, m_fxThick = 4;
    QRegion m_reveal;
    bool m_revealing = false;

    quint32 m_bwCopyFlags = C_DEL;
    int m_reduceDither = 0, m_tifSaveCompress = 0, m_zoomBy = 10;
    QColor m_rotateBackColor;
    bool m_pngInterlaced = false, m_beginEndDoc = true, m_tiffAppend = false;

    bool m_editAnnotat = false, m_autoLoadAnno = false, m_autoSaveAnno = false;
    QString m_annoFileName;
    TAnnotations m_annotations;
    QMenu *m_annotationMenu = nullptr;

    TBannerSettings m_banner;
    QString m_bannerMessage;
    QStringList m_credits;
    int m_creditIndex = 0;
    QImage m_bannerBitmap;
    QPoint m_bannerPos;
    int m_bannerEnd = 0, m_startX = 0, m_areaHeight = 0, m_textWidth = 0, m_lineHeight = 0;
    int m_tick = 0;
    bool m_horizontal = false, m_vertical = false;
    QColor m_savedColor;

    QScrollBar *m_vBar;
    QScrollBar *m_hBar;
    QWidget *m_corner;
};
