#pragma once
// The dialog offered at start-up after the previous run ended without closing cleanly.

#include "ui/common/kvdialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfrmCrash : public TKvDialog {
    Q_OBJECT
public:
    // Reads `LowMemDoc` and the preview's browser choice from the options.
    explicit TfrmCrash(QWidget *parent = nullptr);

    QLabel *lblCaption;
    QLabel *lblShow;
    QLabel *lblRestart;
    QLabel *lblNOPexor;
    QGroupBox *groupPexor;
    QComboBox *cmbPEXOR;
    QCheckBox *chkLowMem;
    QCheckBox *chkShow;
    QPushButton *btnShowVideo;
    QPlainTextEdit *memVideo = nullptr;

public Q_SLOTS:
    void chkLowMemClick();
    void btnShowVideoClick();

protected:
    // Applies the choices: "don't show again" always; the preview choices only after OK and only
    // while the video help is not shown.
    void done(int result) override;
};
