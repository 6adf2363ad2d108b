#pragma once
// The dialog base of the program's windows: values in before the dialog shows, values out only after
// OK (and only when they pass the check), OK / Cancel / Help, Esc cancels and Enter presses OK, the
// form's position kept in the settings under "Form Positions\<form name>", and the "already
// executing" guard against a second run while one is open.

#include <QDialog>

class QDialogButtonBox;
class QLayout;

class TKvDialog : public QDialog {
    Q_OBJECT
public:
    // `formName` names the dialog (object name and position section); `helpContext` 0: no Help button.
    TKvDialog(const QString &formName, QWidget *parent = nullptr, int helpContext = 0);

    // Loads the values, restores the position, shows the dialog modally, stores the position and,
    // after OK, saves the values. True after OK. Raises EAlreadyExecuting while a run is open.
    bool Execute();
    int HelpContext() const { return m_helpContext; }
    // The help topic (a page of the program's help, "dlg_Insert_Link.htm"); a dialog with a topic or
    // a help context has a Help button, and F1, which show it.
    void SetHelpTopic(const QString &topic);
    QString HelpTopic() const { return m_helpTopic; }
    // Shows the dialog's help: its topic, else the topic of its help context.
    void ShowHelp();
    QDialogButtonBox *Buttons() const { return m_buttons; }

    void accept() override;

Q_SIGNALS:
    // Help was pressed (F1 too): the help viewer shows the topic.
    void HelpRequested(int helpContext);

protected:
    // Makes the OK / Cancel (/ Help) row and adds it at the end of the layout.
    void AddButtons(QLayout *layout);
    // Values in, checked, and out; by default nothing and always valid.
    virtual void LoadValues() {}
    virtual bool ValidateValues() { return true; }
    virtual void SaveValues() {}

private:
    QString m_formName;
    void EnableHelp();

    int m_helpContext;
    QString m_helpTopic;
    bool m_helpEnabled = false;
    QDialogButtonBox *m_buttons = nullptr;
    bool m_executing = false;
};
