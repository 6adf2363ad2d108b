#pragma once
// The main window with the preview panel below the documents.

#include "app/mainwindow.h"

class TPreviewPanel;

class TfrmMainPexor : public TfrmMain {
    Q_OBJECT
public:
    explicit TfrmMainPexor(QWidget *parent = nullptr);
    ~TfrmMainPexor() override;

    QWidget *pnlPexor = nullptr;
    TPreviewPanel *Preview() const { return m_preview; }

protected:
    bool PreviewVariant() const override { return true; }
    // While a document is open and the preview panel is shown, the page goes into the panel as an
    // address typed into its combo.
    bool CanViewBookmarkPage() const override;
    void ViewBookmarkPage(const QString &address) override;
    void SecondStageDone() override;

private:
    TPreviewPanel *m_preview = nullptr;
};
