#pragma once
// The main window with the preview panel. The panel itself arrives with the preview subsystem; until
// then the window keeps its place with an empty panel, and the commands that need the preview are on.

#include "app/mainwindow.h"

class TfrmMainPexor : public TfrmMain {
    Q_OBJECT
public:
    explicit TfrmMainPexor(QWidget *parent = nullptr);

    QWidget *pnlPexor = nullptr;

protected:
    bool PreviewVariant() const override { return true; }
};
