#pragma once
// The automation server's link to the main window: the host that the automation objects work
// through, the server on the session bus, the close question while clients hold objects and the end
// of a program that the bus started once its last object goes.

#include "automation/automationhost.h"
#include "automation/automationserver.h"

#include <QStringList>

#include <memory>

class TfrmMain;

// Called before the application object is made. Without a running session bus, asking for one
// starts a bus of the program's own (the desktop libraries ask while the application object is
// made): their connection is made to fail at once instead, and automation stays off for the run.
void PrepareSessionBus();
// Called once the application object is made: programs the user starts see the environment as it was.
void SessionBusPrepared();

class TAutomationGlue : public IAutomationHost {
public:
    explicit TAutomationGlue(TfrmMain *window);
    ~TAutomationGlue() override;

    // Serves the objects on the session bus. A bus that can not be reached, or a name that another
    // copy holds, is noted in the log: the program runs on without automation.
    void Start(bool activated);
    kv::automation::TAutomationServer *Server() const { return m_server.get(); }

    int DocumentCount() const override;
    TKVDocument *Document(int index) const override;
    TKVActiveDocument *Facade() override;
    void ActivateDocument(int index) override;
    bool NewDocument(int kind) override;
    void SelectDocumentTab(int index) override;
    void RefreshDocuments() override;
    bool OpenDocumentFile(const QString &fileName) override;
    bool CloseAllDocuments() override;
    void SaveAllDocuments() override;
    void NewNormalDocument() override;
    bool SaveActiveDocument() override;
    void PreviewInBrowser(const QString &browser, const QString &fileName) override;
    bool HasDocumentWindow() const override;
    void CloseActiveDocument() override;
    void PrintDocumentWindow() override;
    void BringToFront() override;
    QString AppPath() const override;
    void Childize(qint64 handle) override;
    QWidget *MainWindow() const override;

private:
    TfrmMain *m_window;
    std::unique_ptr<kv::automation::TAutomationServer> m_server;
};

// The registration switches: "/regserver" writes the bus activation file, "/unregserver" removes it.
// Answers the program's exit code; a failure is told on standard error.
int RunRegistrationSwitch(kv::automation::StartMode mode, const QString &program);
