#pragma once
// The colour picker's magnifier: a small stay-on-top window that shows an enlarged copy of an area
// of the screen, refreshed live. The user holds the left button down on it and drags to the area,
// lets go, points back at the window and clicks an enlarged pixel to make its colour current.

#include <QtGlobal>

// A colour value, $00BBGGRR.
using TColor = qint32;

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QRect>

#include <functional>

class QLabel;
class QMenuBar;
class QSlider;
class QTimer;
class TRegIniFile;

// The source rectangle for a point on the screen: w / zoom by h / zoom around the point, kept on the
// screen.
QRect MagnifierSourceRect(QPoint screenPoint, QSize view, int zoom, QSize screen);

class TfrmZoom : public QDialog {
    Q_OBJECT
public:
    explicit TfrmZoom(QWidget *picker);
    ~TfrmZoom() override;

    // The picker's settings object, set before each showing.
    void SetRegistry(TRegIniFile *reg) { m_reg = reg; }
    // Makes a colour the picker's current colour.
    std::function<void(TColor)> OnColour;
    // Reads the screen; tests may put their own.
    std::function<QImage(QRect)> GrabScreen;

    QSlider *trZoom;
    QLabel *lblHowTo;
    QTimer *tmrRefresh;
    QTimer *tmrDelayed;

    // The view area inside the bevels.
    QRect ViewArea() const;
    QRect SourceRect() const { return m_source; }
    bool ImageDrawn() const { return m_drawn; }
    const QImage &View() const { return m_view; }
    // Magnifies around the point (client coordinates; -1 keeps the last coordinate).
    void Magnify(int x, int y, bool withFrame);
    static QString HowToText();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showFrame(bool on);
    void delayedTick();
    void click(QPoint point);

    TRegIniFile *m_reg = nullptr;
    QPoint m_last{0, 0};
    QRect m_source;
    QImage m_view;
    bool m_shown = false, m_dragging = false, m_drawn = false, m_sampleCursor = false;
    bool m_pressedPicture = true;
    bool m_magnifyShown = false;
    QMenuBar *m_menuBar = nullptr;
    TColor m_colour = 0;
    QPointer<QWidget> m_frame;
};
