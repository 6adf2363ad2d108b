#pragma once
// The spelling and thesaurus engines of a window, opened once and kept.
//
// Opening them reads dictionaries of some megabytes (the thesaurus index alone takes a few hundred
// milliseconds), so Load() opens both on a worker thread of their own and hands the finished
// engines over to the thread that owns this object, where they are used from then on (and those
// waiting through WhenLoaded are told). The worker touches nothing but the two engines it makes, and the engines are never
// used before they are handed over: a caller that needs them at once (the Spelling command, the
// editor's word check) waits for the worker, or opens them on its own thread when no load was
// started.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QThread;
class TSpellEngine;
class TThesaurusEngine;

class TProofingEngines : public QObject {
public:
    // dictionary: the spelling engine's language ("en_US"); thesaurusLanguage the thesaurus's.
    TProofingEngines(const QString &dictionary, const QString &thesaurusLanguage, QObject *parent = nullptr);
    // Waits for a worker still opening the engines.
    ~TProofingEngines() override;

    // Starts opening the engines in the background; nothing when they are open or being opened.
    // The window starts it once its start-up is done, so that the first Spelling or Thesaurus finds
    // them open.
    void Load();
    bool IsLoaded() const { return m_speller != nullptr; }

    // The engines, opened at once when they are not yet (waiting for a load under way).
    TSpellEngine *Speller();
    TThesaurusEngine *Thesaurus();

    // Runs done on this object's thread once the engines are handed over (at once when they are),
    // unless context has gone by then.
    void WhenLoaded(QObject *context, std::function<void()> done);

private:
    struct Opened;
    static void openEngines(const QString &dictionary, const QString &thesaurusLanguage, Opened &opened) noexcept;
    void takeOver();

    QString m_dictionary;
    QString m_thesaurusLanguage;
    std::unique_ptr<TSpellEngine> m_speller;
    std::unique_ptr<TThesaurusEngine> m_thesaurus;
    // While a worker runs: the thread and what it fills in.
    QThread *m_worker = nullptr;
    std::shared_ptr<Opened> m_opened;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_waiting;
};
