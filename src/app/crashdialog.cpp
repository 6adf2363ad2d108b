/*
 * Shows the dialog about a failed shutdown in one of two forms, chosen in the constructor from the
 * LowMemDoc option. With it on, the dialog offers help on video drivers; with it off, it offers a
 * choice of the preview browser. All widgets are made in either case and those of the other form
 * are hidden, and done() later reads that hidden state to know which settings it may write.
 * Nothing is stored before done().
 */
#include "app/crashdialog.h"

#include "app/mainservices.h"
#include "core/options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// The pieces are joined as they stand, so each needs its own blank or line break at the end where
// one belongs.
const QString kVideoHelp =
    u"What is a video driver?\n"
    u"Your graphics card draws everything you see on the screen. The video driver is the piece of the "
    u"operating system that talks to it: the kernel's graphics driver together with the X server's or "
    u"the compositor's driver and the OpenGL library (Mesa or the card maker's own).\n\n"
    u"What is a driver conflict?\n"
    u"When these parts do not match, or one of them has a fault, programs that draw a lot (such as the "
    u"preview panel) can hang or end without warning.\n\n"
    u"What you can do:\n"
    u"1. Turn off hardware acceleration for Korvex: start it with the environment variable "
    u"LIBGL_ALWAYS_SOFTWARE=1 (for example from a terminal: LIBGL_ALWAYS_SOFTWARE=1 korvex).\n"
    u"2. Change the video driver: install your distribution's current driver for your card (for "
    u"example through the \"Additional Drivers\" tool or the package manager), or go back from the "
    u"card maker's driver to the open-source one, then log out and in again.\n"
    u"3. Change the video mode: open your desktop's display settings, choose a lower resolution or "
    u"refresh rate, or a session on X11 instead of Wayland (on the log-in screen), and start Korvex "
    u"again."_s;

} // namespace

TfrmCrash::TfrmCrash(QWidget *parent) : TKvDialog(u"frmCrash"_s, parent)
{
    setWindowTitle(u"Error Closing Korvex"_s);
    auto *layout = new QVBoxLayout(this);
    lblCaption = new QLabel(this);
    lblCaption->setObjectName(u"lblCaption"_s);
    lblCaption->setWordWrap(true);
    lblShow = new QLabel(this);
    lblShow->setObjectName(u"lblShow"_s);
    lblShow->setWordWrap(true);
    groupPexor = new QGroupBox(this);
    groupPexor->setObjectName(u"groupPexor"_s);
    auto *groupLayout = new QHBoxLayout(groupPexor);
    groupLayout->addWidget(new QLabel(u"Use"_s, groupPexor));
    cmbPEXOR = new QComboBox(groupPexor);
    cmbPEXOR->setObjectName(u"cmbPEXOR"_s);
    groupLayout->addWidget(cmbPEXOR);
    groupLayout->addWidget(new QLabel(u"as PEXOR"_s, groupPexor));
    chkLowMem = new QCheckBox(u"PEXOR is &enabled"_s, this);
    chkLowMem->setObjectName(u"chkLowMem"_s);
    lblRestart = new QLabel(this);
    lblRestart->setObjectName(u"lblRestart"_s);
    lblNOPexor = new QLabel(this);
    lblNOPexor->setObjectName(u"lblNOPexor"_s);
    lblNOPexor->setWordWrap(true);
    btnShowVideo = new QPushButton(u"&Display Video Driver Help"_s, this);
    btnShowVideo->setObjectName(u"btnShowVideo"_s);
    btnShowVideo->setAutoDefault(false); // it has the first focus: Return still answers OK
    chkShow = new QCheckBox(u"&Don't show me this screen again."_s, this);
    chkShow->setObjectName(u"chkShow"_s);
    // The order of this list is the order on the screen, from top to bottom; the buttons are added
    // after it and so come last.
    for (QWidget *w : std::initializer_list<QWidget *>{lblCaption, lblShow, btnShowVideo, chkLowMem, groupPexor,
                                                       lblRestart, lblNOPexor, chkShow})
        layout->addWidget(w);
    AddButtons(layout);
    // `clicked` comes only from the user: the setChecked below does not call chkLowMemClick.
    connect(chkLowMem, &QCheckBox::clicked, this, &TfrmCrash::chkLowMemClick);
    connect(btnShowVideo, &QPushButton::clicked, this, &TfrmCrash::btnShowVideoClick);

    // The positions carry meaning: 0 stands for the viewer and 1 for Qt WebEngine, here and in
    // done(). A new entry must not shift them.
    cmbPEXOR->addItems({u"Korvex Viewer"_s, u"Qt WebEngine"_s});
    lblRestart->setText(u"Note : These changes will take effect the next time you start Korvex."_s);
    // Checked means LowMemDoc is off, the reverse of the field's name. It is right for the form
    // that shows the box, which appears only when that option is off.
    chkLowMem->setChecked(true);
    lblNOPexor->setText(
        u"If problems persist,  you may need to turn PEXOR off altogether, and use external browsers to Preview (F9)."_s);
    // Without an options object the driver form is shown, since there are no browser settings to
    // read or change.
    const bool lowMem = !KorvexOptions || KorvexOptions->LowMemDoc();
    if (lowMem) {
        lblCaption->setText(
            u"Korvex failed to shutdown normally the last time it was used. If this has happened several times, "
            "this may be because of a driver conflict (Video driver conflicts are the most common conflicts)."_s);
        lblShow->setText(u"If you'd like more information on video driver conflicts please click below."_s);
        // The explicit hide of chkLowMem is more than looks: it keeps done() from overwriting the
        // PEXOR settings in this form.
        for (QWidget *w : std::initializer_list<QWidget *>{groupPexor, chkLowMem, lblRestart, lblNOPexor})
            w->hide();
    } else {
        const bool useIE = PexorUseIE();
        cmbPEXOR->setCurrentIndex(useIE ? 1 : 0);
        lblCaption->setText(
            useIE ? u"Korvex failed to shutdown normally the last time it was used.  A common reason for this problem "
                    "is a system conflict with Qt WebEngine being used as PEXOR.  You may wish to try using "
                    "Korvex's own browser as PEXOR instead of Qt WebEngine."_s
                  : u"Korvex failed to shutdown normally the last time it was used.  A common reason for this problem "
                    "is a system conflict with the Internal Korvex Viewer being used as PEXOR.  If you'd like, you can "
                    "use Qt WebEngine instead of Korvex's own browser to try and avoid this problem."_s);
        lblShow->hide();
        btnShowVideo->hide();
    }
    setMinimumWidth(420);
}

void TfrmCrash::chkLowMemClick()
{
    // Only greys the browser choice; its selection is kept and is still stored on OK.
    groupPexor->setEnabled(chkLowMem->isChecked());
}

void TfrmCrash::btnShowVideoClick()
{
    // Hiding the button also means this runs once, so there is just one memVideo.
    btnShowVideo->hide();
    lblCaption->hide();
    lblShow->hide();
    memVideo = new QPlainTextEdit(this);
    memVideo->setObjectName(u"memVideo"_s);
    memVideo->setReadOnly(true);
    memVideo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memVideo->setPlainText(kVideoHelp);
    memVideo->setMinimumSize(342, 200);
    // Position 0 puts the text at the top, in place of the hidden labels. The cast relies on the
    // constructor having made a QVBoxLayout.
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, memVideo);
}

// Accepting and rejecting both end here, so this one place stores the choices however the dialog
// is closed.
void TfrmCrash::done(int result)
{
    if (KorvexOptions) {
        try {
            // Stored on Cancel too, unlike the PEXOR settings below.
            if (chkShow->isChecked())
                KorvexOptions->SetShowKorvexCrashed(false);
            // isHidden, not isVisible: it tells whether the box itself was hidden, whatever the
            // state of the dialog around it. With memVideo made, the driver form is showing and
            // there is no browser choice to store.
            if (result == QDialog::Accepted && !memVideo && !chkLowMem->isHidden()) {
                // The sense is turned round: a checked box stores LowMemDoc as false. Unchecked
                // with "Qt WebEngine" selected stores true, and the browser choice as well.
                KorvexOptions->SetLowMemDoc(!chkLowMem->isChecked());
                SetPexorUseIE(cmbPEXOR->currentIndex() == 1);
            }
        } catch (const std::exception &e) {
            // A failure to store is only logged, and the setters after the one that failed are
            // skipped; the dialog must still close.
            qWarning("%s", e.what());
        }
    }
    // Stands outside the try block, so the dialog ends with its result whether or not the settings
    // could be stored.
    TKvDialog::done(result);
}
