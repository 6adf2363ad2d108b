#pragma once
// A help viewer that records what it is asked to show, registered while it lives (the viewer before
// it is put back afterwards).

#include "core/helpservice.h"

#include <QStringList>

namespace kvtest {

class RecordingHelpViewer : public IHelpViewer {
public:
    RecordingHelpViewer() : m_previous(HelpViewer()) { SetHelpViewer(this); }
    ~RecordingHelpViewer() override { SetHelpViewer(m_previous); }
    RecordingHelpViewer(const RecordingHelpViewer &) = delete;
    RecordingHelpViewer &operator=(const RecordingHelpViewer &) = delete;

    void ShowContents() override { topics << QStringLiteral("contents"); }
    void ShowTopic(const QString &topic) override { topics << topic; }

    // The topics shown, in order ("contents" for the contents).
    QStringList topics;

private:
    IHelpViewer *m_previous;
};

} // namespace kvtest
