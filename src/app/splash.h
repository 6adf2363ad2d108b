#pragma once
// The splash window shown while the program starts, and the About box. Both are borderless windows
// shaped by their background picture: the blue parts of the picture are cut out of the window.

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QWidget>

class QLabel;
class TFormRegion;
class TFRManager;
class TPictExtRgn;

// Makes a borderless form shaped by the background picture "bmpSplashBack" placed in its
// bottom-right corner (the region script names the picture `name`).
class TShapedBackground {
public:
    TShapedBackground(QWidget *form, const QString &pictureName);
    // Draws the picture with its bottom-right corner at the form's bottom-right corner.
    void Paint(QPainter &painter) const;

    TFormRegion *rgnForm;
    TPictExtRgn *picBackground;
    TFRManager *frManager;

private:
    QWidget *m_form;
    QImage m_picture;
};

// Stays above every other window while the program starts, except a modal window (a message box, a
// dialog the start asks a question with): while one is up the splash steps aside, so that the window
// the start waits on is never hidden behind it, and it comes back when the last one has gone.
class TfrmSplash : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSplash(QWidget *parent = nullptr);
    ~TfrmSplash() override;

    // Shows a progress text at once.
    void SetStatus(const QString &text);
    // True while it is out of sight for a modal window.
    bool SteppedAside() const { return m_steppedAside; }

    QLabel *lblStatus;
    QLabel *lblVersion;
    TShapedBackground Background;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_steppedAside = false;
};

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget *parent = nullptr);

    QLabel *lblVersion;
    QLabel *lblCredits;
    TShapedBackground Background;

public Q_SLOTS:
    // A click anywhere, or any key released, closes the box.
    void FormClick();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
};

// The splash window of this start-up, while it lives.
TfrmSplash *SplashWindow();
// Creates the splash window, shows it and lets it paint; failures are ignored.
void CreateSplash();
// Shows a status text on the splash window, when there is one.
void ShowSplashStatus(const QString &text);
// Frees the splash window (the second start-up stage).
void FreeSplash();
