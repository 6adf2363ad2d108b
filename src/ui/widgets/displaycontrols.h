#pragma once
// Small display pieces that other windows place: TfrmTooltip shows a picture file as a 65 x 65
// preview at a screen point; TGradPanel paints a horizontal gradient from the button highlight to
// the button shadow colour as a header strip; TColorPanel is a panel whose bevels are drawn in two
// colours of its own; TThumbNailButton is a TColorPanel tile with a framed picture and a file-name
// caption.

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>

// Where a W x H picture goes in the 65 x 65 preview: scaled to fit with even margins when it is
// larger, else centred unscaled.
QRect TooltipPreviewRect(int width, int height);
// The preview's position for a screen point: moved back inside the screen, never negative.
QPoint TooltipPosition(const QPoint &point, const QSize &size, const QRect &screen);

class TPMultiImage;
class TGIFImage;
class TGIFPainter;

// A borderless window on top of the others showing a picture file as a 65 x 65 preview through the
// image control. Hiding it is the caller's business.
class TfrmTooltip : public QWidget {
    Q_OBJECT
public:
    explicit TfrmTooltip(QWidget *parent = nullptr);
    // Shows the preview at the screen point, kept inside the screen. A file that cannot be read
    // leaves the window as it was, without a message.
    void ShowImagePreview(const QString &fileName, const QPoint &screenPoint);
    TPMultiImage *pmimgPreview = nullptr;
};

// The 64 colours of the gradient: colour 0 the highlight, colour 63 the shadow.
QList<QColor> GradientColours(const QColor &highlight, const QColor &shadow);

class TGradPanel : public QWidget {
    Q_OBJECT
public:
    explicit TGradPanel(QWidget *parent = nullptr);
    void BuildGradient();
    const QList<QColor> &Colours() const { return m_colours; }
    // The screen's colour depth (bits per pixel); 8 or fewer paint a flat highlight strip.
    std::function<int()> ScreenDepth;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<QColor> m_colours;
};

enum TPanelBevel { bvNone, bvLowered, bvRaised };

class TColorPanel : public QWidget {
    Q_OBJECT
public:
    explicit TColorPanel(QWidget *parent = nullptr);

    QColor HighlightColor() const { return m_highlight; }
    void SetHighlightColor(const QColor &c);
    QColor ShadowColor() const { return m_shadow; }
    void SetShadowColor(const QColor &c);
    TPanelBevel BevelOuter() const { return m_outer; }
    void SetBevelOuter(TPanelBevel b);
    TPanelBevel BevelInner() const { return m_inner; }
    void SetBevelInner(TPanelBevel b);
    int BevelWidth() const { return m_bevelWidth; }
    void SetBevelWidth(int n);
    int BorderWidth() const { return m_borderWidth; }
    void SetBorderWidth(int n);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    Qt::Alignment Alignment() const { return m_alignment; }
    void SetAlignment(Qt::Alignment a);
    QColor Color() const { return m_color; }
    void SetColor(const QColor &c);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_highlight, m_shadow, m_color;
    TPanelBevel m_outer = bvRaised, m_inner = bvNone;
    int m_bevelWidth = 1, m_borderWidth = 0;
    QString m_caption;
    Qt::Alignment m_alignment = Qt::AlignHCenter;
};

class TThumbNailButton : public TColorPanel {
    Q_OBJECT
public:
    using TMouseEvent = std::function<void(QObject *sender, Qt::MouseButton button, Qt::KeyboardModifiers, QPoint)>;

    explicit TThumbNailButton(QWidget *parent = nullptr);
    ~TThumbNailButton() override;

    QString FileName() const { return m_fileName; }
    void SetFileName(const QString &fileName);
    QString PathName() const { return m_pathName; }
    void SetPathName(const QString &path) { m_pathName = path; }
    QPixmap ThumbNail() const;
    void SetThumbNail(const QPixmap &bitmap); // stops an animation that plays
    // Loads a picture file stretched into the tile; a GIF is read as the program's GIF image, and
    // an animated one plays until another picture is set.
    bool LoadImageFromFile(const QString &fileName);
    bool Animating() const { return m_painter != nullptr; }
    int OriginalHeight = 0, OriginalWidth = 0;
    qint64 FileSize = 0;

    QWidget *Bevel() const { return m_bevel; }
    QLabel *Picture() const { return m_picture; }
    QLabel *FileNameLabel() const { return m_label; }

    TMouseEvent OnMouseUp;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void StopAnimation();
    QString m_fileName, m_pathName;
    QWidget *m_bevel = nullptr;
    QLabel *m_picture = nullptr, *m_label = nullptr;
    std::unique_ptr<TGIFImage> m_gif;
    TGIFPainter *m_painter = nullptr;
    QImage m_canvas;
};
