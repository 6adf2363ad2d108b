#pragma once
// The main window. For now it opens with the application title and closes cleanly; the documents,
// toolbars, docks and panels arrive with their subsystems.

#include <QMainWindow>

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

protected:
    void closeEvent(QCloseEvent *event) override;
};
