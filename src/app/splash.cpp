/*
 * Builds the splash window and the About box on one shared background helper, and keeps the single
 * splash behind a guarded pointer. Each window constructs its TShapedBackground first, which sizes
 * the form and sets up its region, then lays its labels over it; each paintEvent hands the painter
 * to that background. CreateSplash starts the sequence, ShowSplashStatus updates it and FreeSplash
 * ends it, and the last two do nothing when there is no splash. While it lives, the splash watches
 * the whole application's events to hide itself for modal windows.
 */
#include "app/splash.h"

#include "core/appservices.h"
#include "core/options.h"
#include "ui/common/glyphs.h"
#include "ui/widgets/formregion.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QScreen>

using namespace Qt::Literals::StringLiterals;

namespace {

// The label rectangles below are laid out by hand for this size: the widest ends at 32 + 420 = 452
// of 484, the lowest at 244 + 44 = 288 of 308. A change here means placing them again.
constexpr int kFormWidth = 484;
constexpr int kFormHeight = 308;
// The ground of the picture, painted where there is no picture.
const QColor kGround(16, 36, 60);

// The bounds are in the form's coordinates, with no layout behind them. The form is the label's
// parent and so deletes it; callers keep plain pointers.
QLabel *MakeLabel(QWidget *form, const QString &name, const QString &text, const QRect &bounds, int pointSize,
                  const QColor &colour)
{
    auto *label = new QLabel(text, form);
    label->setObjectName(name);
    label->setGeometry(bounds);
    QFont font = label->font();
    font.setPointSize(pointSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// Uses the area left free by panels. With 1920 x 1080 available at the origin, center() is (959,
// 539), and half of 484 x 308 taken off puts the form at (717, 385). Without a screen the form
// stays where it is.
void CentreOnScreen(QWidget *form)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        form->move(area.center() - QPoint(form->width() / 2, form->height() / 2));
    }
}

// Version "6.1" with revision "12" reads "6.1.12"; an empty revision adds no dot. Before the
// options exist the result is empty, so the label shows just its prefix.
QString VersionText()
{
    if (!KorvexOptions)
        return {};
    return KorvexOptions->Revision.isEmpty() ? KorvexOptions->Version
                                             : KorvexOptions->Version + u"."_s + KorvexOptions->Revision;
}

// Turns null by itself when the window is deleted, whether by closing (WA_DeleteOnClose) or by
// FreeSplash, so the functions below can test it at any time.
QPointer<TfrmSplash> Splash;

} // namespace

// --- the shaped background ------------------------------------------------------------------------

TShapedBackground::TShapedBackground(QWidget *form, const QString &pictureName) : m_form(form)
{
    form->resize(kFormWidth, kFormHeight);
    rgnForm = new TFormRegion(form);
    rgnForm->setObjectName(u"rgnForm"_s);
    // The script given to SetRegion names a picture object that is created only after it. Loaded()
    // closes the bracket once that object and the manager exist.
    rgnForm->BeginLoading();
    rgnForm->SetRegion(u"TRBR,B,"_s + pictureName);
    picBackground = new TPictExtRgn(form, pictureName);
    picBackground->OwnRegion = false;
    picBackground->SetTransColor(QColor(0, 0, 255));
    picBackground->SetHorAlign(TRegionAlignment::raSource);
    picBackground->SetVertAlign(TRegionAlignment::raSource);
    frManager = new TFRManager(form);
    frManager->setObjectName(u"frManager"_s);
    rgnForm->Loaded();
    // The picture makes the window's shape as it arrives.
    m_picture = kv::ui::resourcePicture(u"bmpSplashBack"_s);
    picBackground->SetGlyph(m_picture);
}

// A 400 x 300 picture on the 484 x 308 form is drawn at (84, 8), and the ground shows above and to
// the left of it. A null picture leaves the plain ground.
void TShapedBackground::Paint(QPainter &painter) const
{
    painter.fillRect(m_form->rect(), kGround);
    if (!m_picture.isNull())
        painter.drawImage(m_form->width() - m_picture.width(), m_form->height() - m_picture.height(), m_picture);
}

// --- splash ---------------------------------------------------------------------------------------

TfrmSplash::TfrmSplash(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), Background(this, u"picBackground"_s)
{
    setObjectName(u"frmSplash"_s);
    // The window shows no caption; the name tells it apart from the main window in window lists.
    setWindowTitle(u"Korvex Splash"_s);
    lblVersion = MakeLabel(this, u"lblVersion"_s, u"Version "_s, QRect(32, 214, 300, 22), 11, QColor(0xe8, 0xee, 0xf5));
    lblStatus = MakeLabel(this, u"lblStatus"_s, u"Status : "_s, QRect(32, 262, 420, 20), 9, QColor(0x9f, 0xb8, 0xd3));
    lblVersion->setText(lblVersion->text() + VersionText());
    // The busy cursor of the whole run becomes the animated one when the options ask for it.
    try {
        // A cursor that can not be loaded is only logged; the splash goes on without it.
        LoadAnimatedCursor();
    } catch (const std::exception &e) {
        qWarning("Animated cursor: %s", e.what());
    }
    CentreOnScreen(this);
    // Installed on the application, the filter sees the events of other windows too. Qt drops a
    // filter object when it is destroyed, so the destructor has nothing to undo.
    qApp->installEventFilter(this);
}

TfrmSplash::~TfrmSplash() = default;

namespace {
// A modal window of the program other than the splash, shown now.
bool modalWindowShown(const QWidget *splash)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != splash && w->isVisible() && w->isModal())
            return true;
    return false;
}
} // namespace

bool TfrmSplash::eventFilter(QObject *watched, QEvent *event)
{
    // The show event comes before the window is mapped, the hide event after it was unmapped.
    const QEvent::Type type = event->type();
    // This runs for every event the application delivers, so the cheap type test comes first.
    // isWidgetType() is what makes the cast below valid.
    if ((type != QEvent::Show && type != QEvent::Hide) || watched == this || !watched->isWidgetType())
        return false;
    auto *window = static_cast<QWidget *>(watched);
    if (!window->isWindow() || !window->isModal())
        return false;
    if (type == QEvent::Show) {
        // A splash that is not visible yet is not marked, so a closing dialog can not bring up a
        // window nobody had shown. A second modal window finds the flag set and changes nothing.
        if (isVisible() && !m_steppedAside) {
            m_steppedAside = true;
            hide();
        }
    } else if (m_steppedAside) {
        // Not from inside the other window's hiding: once it is over, and only when no other modal
        // window has come meanwhile.
        QTimer::singleShot(0, this, [this] {
            // Tested again when the timer fires: after two quick hides the first call shows the
            // splash and clears the flag, and the second finds nothing to do. With `this` as
            // context the call is dropped if the splash is deleted meanwhile.
            if (m_steppedAside && !modalWindowShown(this)) {
                m_steppedAside = false;
                show();
            }
        });
    }
    return false;
}

void TfrmSplash::SetStatus(const QString &text)
{
    lblStatus->setText(text);
    // Paints now instead of queuing an update, since the start-up work that follows may not return
    // to the event loop for a while.
    lblStatus->repaint();
}

void TfrmSplash::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    Background.Paint(painter);
}

TfrmSplash *SplashWindow()
{
    return Splash;
}

void CreateSplash()
{
    try {
        // One splash at a time: a second call leaves the living one alone. If the constructor
        // throws, the pointer stays null and later status texts go nowhere.
        if (Splash)
            return;
        Splash = new TfrmSplash;
        Splash->setAttribute(Qt::WA_DeleteOnClose);
        Splash->show();
        Splash->repaint();
        // Lets the pending window events through here, because the caller carries on without an
        // event loop running.
        QApplication::processEvents();
    } catch (const std::exception &e) {
        qWarning("Splash window: %s", e.what());
    }
}

void ShowSplashStatus(const QString &text)
{
    if (Splash)
        Splash->SetStatus(text);
}

void FreeSplash()
{
    // Deleting a null pointer does nothing, so this may be called when no splash was made or it
    // has closed already.
    delete Splash.data();
}

// --- About ----------------------------------------------------------------------------------------

TfrmAbout::TfrmAbout(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), Background(this, u"picbackground"_s)
{
    setObjectName(u"frmAbout"_s);
    setWindowTitle(u"About Korvex"_s);
    lblVersion = MakeLabel(this, u"lblVersion"_s, u"Version "_s, QRect(32, 214, 300, 22), 11, QColor(0xe8, 0xee, 0xf5));
    lblVersion->setText(lblVersion->text() + VersionText());
    lblCredits = MakeLabel(this, u"lblCredits"_s,
                           u"Korvex Professional 6 for Linux.\nClick or press a key to close this window."_s,
                           QRect(32, 244, 420, 44), 9, QColor(0x9f, 0xb8, 0xd3));
    // The labels pass clicks on to the form, which closes.
    lblVersion->setAttribute(Qt::WA_TransparentForMouseEvents);
    lblCredits->setAttribute(Qt::WA_TransparentForMouseEvents);
    CentreOnScreen(this);
}

void TfrmAbout::FormClick()
{
    accept();
}

void TfrmAbout::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    Background.Paint(painter);
}

void TfrmAbout::mouseReleaseEvent(QMouseEvent *)
{
    FormClick();
}

// Keys close the box on release. Escape acts earlier: QDialog rejects the dialog on its press.
void TfrmAbout::keyReleaseEvent(QKeyEvent *)
{
    FormClick();
}
