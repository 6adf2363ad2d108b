/*
 * Stands in for the colouring side of an editor pane with tables that a test fills by hand. The
 * agent gives the same connection to each view, and that connection looks up runs and markers by
 * line and shares its colour manager with the agent. A line, style or marker without an entry
 * yields an empty or default value.
 */
#pragma once
// Small fakes for the editor tests: a colouring connection with a fixed style list, and a colour
// agent that hands it out.

#include "components/languageexpert.h"

#include <QHash>

namespace kvtest {

class FakeColourManager : public IColourManager {
public:
    QList<TSyntaxStyle> styles;
    QHash<int, TMarkerStyle> markers;
    int GetStyleCount() const override { return int(styles.size()); }
    TSyntaxStyle GetStyle(int index) const override { return styles.value(index); }
    // The style must already be in the list, as indexing a QList does not extend it;
    // SetMarkerStyle below adds a missing entry to its hash.
    void SetStyle(int index, const TSyntaxStyle &style) override { styles[index] = style; }
    TMarkerStyle GetMarkerStyle(int index) const override { return markers.value(index); }
    void SetMarkerStyle(int index, const TMarkerStyle &style) override { markers[index] = style; }
    void ApplyStyles() override {}
    void Load(const QString &) override {}
    void Save(const QString &) const override {}
};

// Colours every line from a table of runs per line.
class FakeConnection : public ISyntaxColourConnection {
public:
    FakeColourManager colours;
    QHash<qsizetype, QList<TStyleRun>> runs;
    QHash<qsizetype, QList<TStyleRun>> markerRuns;
    int refreshes = 0;
    void RefreshView() override { ++refreshes; }
    QList<TStyleRun> LineStyles(qsizetype line) override { return runs.value(line); }
    QList<TStyleRun> LineMarkers(qsizetype line) override { return markerRuns.value(line); }
    IColourManager *GetColourManager() override { return &colours; }
};

class FakeAgent : public ISyntaxColorAgent {
public:
    FakeConnection connection;
    QList<ITextFormatter *> connected;
    int disconnects = 0;
    ISyntaxColourConnection *ConnectView(ITextFormatter *view) override
    {
        connected.append(view);
        return &connection;
    }
    // Counts calls without looking at which connection is given up.
    void DisconnectView(ISyntaxColourConnection *) override { ++disconnects; }
    IColourManager *GetColourManager() override { return &connection.colours; }
};

} // namespace kvtest
