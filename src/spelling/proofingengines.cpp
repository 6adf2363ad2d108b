#include "spelling/proofingengines.h"

#include "spelling/spellengine.h"
#include "spelling/thesaurus.h"

#include <QThread>

#include <atomic>
#include <utility>

struct TProofingEngines::Opened {
    std::unique_ptr<TSpellEngine> Speller;
    std::unique_ptr<TThesaurusEngine> Thesaurus;
    // Set when the owner goes while the worker runs: what is not begun is left.
    std::atomic<bool> Abandoned = false;
};

// Opens both engines into opened; what fails to open stays empty and is opened again on the
// owner's thread (where its error reaches the caller). Runs on the worker: nothing escapes it.
void TProofingEngines::openEngines(const QString &dictionary, const QString &thesaurusLanguage, Opened &opened) noexcept
{
    try {
        opened.Speller = std::make_unique<TSpellEngine>(dictionary);
        if (!opened.Abandoned)
            opened.Thesaurus = std::make_unique<TThesaurusEngine>(thesaurusLanguage, QStringList(), opened.Speller.get());
    } catch (...) {
        opened.Thesaurus.reset();
        opened.Speller.reset();
    }
}

TProofingEngines::TProofingEngines(const QString &dictionary, const QString &thesaurusLanguage, QObject *parent)
    : QObject(parent), m_dictionary(dictionary), m_thesaurusLanguage(thesaurusLanguage)
{
}

TProofingEngines::~TProofingEngines()
{
    if (m_worker) {
        m_opened->Abandoned = true;
        m_worker->wait();
        delete m_worker;
    }
}

void TProofingEngines::Load()
{
    if (m_speller || m_worker)
        return;
    m_opened = std::make_shared<Opened>();
    // The worker holds its own reference to what it fills in and copies of the names.
    m_worker = QThread::create([opened = m_opened, dictionary = m_dictionary, thesaurus = m_thesaurusLanguage] {
        openEngines(dictionary, thesaurus, *opened);
    });
    m_worker->setObjectName(QStringLiteral("ProofingEngines"));
    // Queued to this object's thread, after the worker has finished writing.
    connect(m_worker, &QThread::finished, this, [this] { takeOver(); });
    m_worker->start(QThread::LowPriority);
}

void TProofingEngines::takeOver()
{
    if (!m_worker)
        return; // already taken over by a caller that waited
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
    const std::shared_ptr<Opened> opened = std::move(m_opened);
    if (opened->Speller && opened->Thesaurus) {
        m_speller = std::move(opened->Speller);
        m_thesaurus = std::move(opened->Thesaurus);
    } else {
        // Opened here, so that an error reaches the caller.
        opened->Thesaurus.reset();
        opened->Speller.reset();
        m_speller = std::make_unique<TSpellEngine>(m_dictionary);
        m_thesaurus = std::make_unique<TThesaurusEngine>(m_thesaurusLanguage, QStringList(), m_speller.get());
    }
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto &[context, done] : waiting)
        if (context)
            done();
}

void TProofingEngines::WhenLoaded(QObject *context, std::function<void()> done)
{
    if (IsLoaded())
        done();
    else
        m_waiting.append({QPointer<QObject>(context), std::move(done)});
}

TSpellEngine *TProofingEngines::Speller()
{
    if (!m_speller) {
        Load();
        takeOver();
    }
    return m_speller.get();
}

TThesaurusEngine *TProofingEngines::Thesaurus()
{
    Speller();
    return m_thesaurus.get();
}
