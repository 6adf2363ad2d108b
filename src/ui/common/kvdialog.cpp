/*
 * Runs a modal dialog from values in to values out. Execute loads the values, restores the
 * position, waits for the user, stores the position and saves the values only after acceptance;
 * accept keeps the dialog open until ValidateValues agrees. Help can be switched on before or
 * after the button row is made, because EnableHelp and AddButtons share one flag.
 */
#include "ui/common/kvdialog.h"

#include "core/helpservice.h"
#include "core/korvexreg.h"
#include "platform/dialogs.h"
#include "ui/common/formposition.h"

#include <QDialogButtonBox>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>

TKvDialog::TKvDialog(const QString &formName, QWidget *parent, int helpContext)
    : QDialog(parent), m_formName(formName), m_helpContext(helpContext)
{
    setObjectName(formName);
    if (m_helpContext)
        EnableHelp();
}

void TKvDialog::EnableHelp()
{
    // The constructor and SetHelpTopic may both ask for help; a second shortcut on the same key
    // would be ambiguous and activated would not fire.
    if (m_helpEnabled)
        return;
    m_helpEnabled = true;
    auto *f1 = new QShortcut(QKeySequence::HelpContents, this);
    connect(f1, &QShortcut::activated, this, &TKvDialog::ShowHelp);
    // Before AddButtons there is no row yet; it reads the flag set above and includes Help itself.
    if (m_buttons && !m_buttons->button(QDialogButtonBox::Help))
        m_buttons->addButton(QDialogButtonBox::Help);
}

void TKvDialog::SetHelpTopic(const QString &topic)
{
    m_helpTopic = topic;
    if (!topic.isEmpty())
        EnableHelp();
}

void TKvDialog::ShowHelp()
{
    Q_EMIT HelpRequested(m_helpContext);
    if (!m_helpTopic.isEmpty())
        ShowHelpTopic(HelpStringForTopic(m_helpTopic));
    else if (m_helpContext)
        ShowHelpContext(m_helpContext);
}

void TKvDialog::AddButtons(QLayout *layout)
{
    QDialogButtonBox::StandardButtons which = QDialogButtonBox::Ok | QDialogButtonBox::Cancel;
    if (m_helpEnabled)
        which |= QDialogButtonBox::Help;
    m_buttons = new QDialogButtonBox(which, this);
    m_buttons->setObjectName(QStringLiteral("btnsDialog"));
    m_buttons->button(QDialogButtonBox::Ok)->setDefault(true); // Enter presses OK
    connect(m_buttons, &QDialogButtonBox::accepted, this, &TKvDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_buttons, &QDialogButtonBox::helpRequested, this, &TKvDialog::ShowHelp);
    layout->addWidget(m_buttons);
}

void TKvDialog::accept()
{
    // A value that does not pass keeps the dialog open (the check has told the user why).
    if (!ValidateValues())
        return;
    QDialog::accept();
}

bool TKvDialog::Execute()
{
    // Should the owner be freed while the dialog waits, the dialog goes with it: then nothing is kept
    // and nothing of it is touched again.
    const QPointer<TKvDialog> self(this);
    TExecutingGuard guard(m_executing, m_formName);
    LoadValues();
    std::unique_ptr<TRegIniFile> positions;
    // Failing settings cost only the position: when they cannot be opened, positions stays null
    // and the store step below is skipped.
    try {
        positions = std::make_unique<TRegIniFile>(ProductKeyPath());
        LoadFormPosition(*positions, this, m_formName);
    } catch (const std::exception &e) {
        qWarning("%s: %s", qPrintable(m_formName), e.what());
    }
    const bool ok = exec() == QDialog::Accepted;
    if (!self) {
        // The guard was given m_executing, which went with the freed dialog, so it must let go of
        // it here.
        guard.Dismiss();
        return false;
    }
    // The position is kept after Cancel too; only the values depend on OK.
    if (positions) {
        try {
            SaveFormPosition(*positions, this, m_formName);
        } catch (const std::exception &e) {
            qWarning("%s: %s", qPrintable(m_formName), e.what());
        }
    }
    if (ok)
        SaveValues();
    return ok;
}
