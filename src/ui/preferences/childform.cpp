/*
 * Builds the common frame of a preference page: a widget with a vertical layout that can be moved
 * into a host panel, with a title strip, a description and an option group stacked in it.
 * AddPageHead depends on the layout the constructor makes. The text question stands apart from
 * this: one answering function, shared by the whole program, takes the place of the input box
 * while it is set.
 */
#include "ui/preferences/childform.h"

#include "ui/widgets/displaycontrols.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

TfrmChild::TfrmChild(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setObjectName(u"frmChild"_s);
    setWindowTitle(u"frmChild"_s);
    resize(396, 339);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
}

void TfrmChild::MakeEmbedded(TfrmChild *child, QWidget *hostPanel)
{
    child->m_embedded = true;
    child->m_hostPanel = hostPanel;
    child->setParent(hostPanel, Qt::Widget);
    // A vertical layout already on the panel is reused with its own margins; a new one gets zero
    // margins, so the form reaches the panel's edges.
    auto *hostLayout = qobject_cast<QVBoxLayout *>(hostPanel->layout());
    if (!hostLayout) {
        hostLayout = new QVBoxLayout(hostPanel);
        hostLayout->setContentsMargins(0, 0, 0, 0);
    }
    hostLayout->addWidget(child);
}

QString TfrmChild::Title() const { return m_title ? m_title->text() : QString(); }

QGroupBox *TfrmChild::AddPageHead(const QString &title, const QString &description, const QString &groupCaption)
{
    // The cast is unchecked and relies on the QVBoxLayout installed by the constructor.
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    auto *strip = new TGradPanel(this);
    strip->setObjectName(u"panGradient"_s);
    strip->setMinimumHeight(26);
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(8, 4, 8, 4);
    m_title = new QLabel(title, strip);
    m_title->setObjectName(u"lblTitle"_s);
    QFont bold(u"Arial"_s);
    bold.setBold(true);
    bold.setPointSize(font().pointSize() + 2);
    m_title->setFont(bold);
    stripLayout->addWidget(m_title);
    layout->addWidget(strip);
    auto *text = new QLabel(description, this);
    text->setObjectName(u"lblDescription"_s);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto *group = new QGroupBox(groupCaption, this);
    group->setObjectName(u"grpOptions"_s);
    layout->addWidget(group, 1);
    return group;
}

namespace {
TfrmChild::TTextQuestion &CurrentQuestion()
{
    static TfrmChild::TTextQuestion question;
    return question;
}
} // namespace

std::optional<QString> TfrmChild::AskText(QWidget *parent, const QString &caption, const QString &prompt)
{
    if (CurrentQuestion())
        return CurrentQuestion()(caption, prompt);
    bool ok = false;
    const QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, QString(), &ok);
    // OK on an empty line gives an empty string, Cancel gives no value.
    return ok ? std::optional<QString>(text) : std::nullopt;
}

TfrmChild::TTextQuestion TfrmChild::SetTextQuestion(TTextQuestion question)
{
    // The previous function goes back to the caller, who can restore it later.
    TTextQuestion previous = std::move(CurrentQuestion());
    CurrentQuestion() = std::move(question);
    return previous;
}
