#include "app/mainwindow.h"

#include "core/options.h"

#include <QCloseEvent>
#include <QLabel>

using namespace Qt::Literals::StringLiterals;

TfrmMain::TfrmMain(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(u"frmMain"_s);
    setWindowTitle(u"Korvex Professional 6"_s);
    auto *area = new QLabel(this);
    area->setObjectName(u"pnlDocuments"_s);
    area->setAutoFillBackground(true);
    setCentralWidget(area);
    resize(1024, 700);
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::closeEvent(QCloseEvent *event)
{
    if (KorvexOptions) {
        try {
            KorvexOptions->SetKorvexCrashed(false);
        } catch (const std::exception &e) {
            qWarning("%s", e.what());
        }
    }
    event->accept();
}
