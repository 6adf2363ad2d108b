#pragma once
// The Scripts panel: the element at the caret of the active HTML document and the Brevlets bound to
// its events, with Add, Edit and Remove; and its dialogs: the new-Brevlet dialog (adding and
// editing), the object dialog that gives elements an ID, and the event dialog for custom events.

#include "ui/navigation/brevlets.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QTableWidget;
class QToolButton;
class TKVDocument;
class TKVNavView;

namespace kv::scripts {

// An ID the object dialog gave an element: where the tag stands, by how much it grew.
struct TObjectId {
    qsizetype TagStart = 0;
    qsizetype Delta = 0;
    QString Id;
    QString TagName;
};

// What the new-Brevlet dialog starts from and answers.
struct TNewBrevletRequest {
    // In.
    QString TagName;   // the panel's element
    QString Name;      // editing: the Brevlet's function name
    QString Event;     // editing: the event attribute
    QString Call;      // editing: the call as written in the attribute
    QString Action;    // editing: the library call read from the block ("kvscrFly(Object, ...)")
    TKVDocument *Document = nullptr;
    // Out.
    TBrevletChoice Choice;
    QList<TObjectId> AddedIds; // in the order they were added
};

// Adding and editing a Brevlet.
class TfrmNewBit : public QDialog {
    Q_OBJECT
public:
    explicit TfrmNewBit(TNewBrevletRequest &request, QWidget *parent = nullptr);

    // The menus, built as the buttons drop them down.
    QMenu *EventMenu() const { return m_eventMenu; }
    QMenu *ObjectMenu() const { return m_objectMenu; }
    QMenu *ActionMenu() const { return m_actionMenu; }
    QMenu *ParameterMenu() const { return m_parameterMenu; }
    QTableWidget *Values() const { return m_values; }
    QLineEdit *NameField() const { return m_name; }
    // The checks of OK; the message of the first that fails, else empty (and the answer is filled).
    QString Check();
    void accept() override;

    // Chooses the library action (category, action index) as its menu item does.
    void ChooseAction(int category, int action);
    void ChooseEvent(const QString &attribute);
    void ChooseObject(const QString &id, const QString &tagName);
    void ChoosePreset(int preset);
    void RebuildObjectMenu();

private:
    void buildEventMenu();
    void buildActionMenu();
    void showParameters();
    TNewBrevletRequest &m_request;
    QLineEdit *m_name, *m_event, *m_object, *m_action, *m_parameters;
    QToolButton *m_parameterButton;
    QTableWidget *m_values;
    QMenu *m_eventMenu, *m_objectMenu, *m_actionMenu, *m_parameterMenu;
    QString m_eventAttribute;
    QString m_objectTag;
    int m_category = -1;
    int m_actionIndex = -1;
};

// Gives elements of the active document an ID.
class TfrmObjectDlg : public QDialog {
    Q_OBJECT
public:
    TfrmObjectDlg(TKVDocument *document, QWidget *parent = nullptr);
    ~TfrmObjectDlg() override;
    TKVNavView *View() const { return m_view; }
    // Gives the element chosen in the view the ID (asked for when `id` is null); false when none
    // is chosen or the question was cancelled.
    bool AddId(const QString *id = nullptr);
    const QList<TObjectId> &Added() const { return m_added; }
    // The object dialog open now (one at a time), or null: the panel follows its IDs while the
    // new-Brevlet dialog is open.
    static TfrmObjectDlg *Open();

private:
    TKVDocument *m_document;
    TKVNavView *m_view;
    QList<TObjectId> m_added;
};

// The events of an element with their descriptions; answers the chosen event's name.
class TfrmDescription : public QDialog {
    Q_OBJECT
public:
    TfrmDescription(const QString &tagName, QWidget *parent = nullptr);
    QString Event() const { return m_chosen; }
    QListWidget *List() const { return m_list; }

private:
    QListWidget *m_list;
    QLabel *m_description;
    QString m_chosen;
};

class TfrmScriptPanel : public QWidget {
    Q_OBJECT
public:
    // document: the active HTML document, or null; libraryFile: kvscrlib.js in the user's program
    // folder, which the links name; installedLibrary: the installation's copy, put there when the
    // user's folder has none.
    TfrmScriptPanel(std::function<TKVDocument *()> document, QString libraryFile, QWidget *parent = nullptr,
                    QString installedLibrary = QString());

    // The start tag that holds the caret and the offset of its "<" (an empty text: none).
    void ShowTagAtCursor(const QString &tagText, qsizetype tagStart);
    // The start tag holding the offset in the text, and where it starts; empty when none.
    static TBrevletTag TagAt(const QString &text, qsizetype offset);

    void Add();
    void Edit();
    void Remove();

    // How the new-Brevlet dialog is run (tests answer it themselves); the runner answers OK.
    using TNewBrevletRunner = std::function<bool(TNewBrevletRequest &request, QWidget *parent)>;
    static void SetNewBrevletRunner(TNewBrevletRunner runner);

    QListWidget *List() const { return m_list; }
    QLabel *Header() const { return m_tag; }
    QToolButton *AddButton() const { return m_add; }
    QToolButton *RemoveButton() const { return m_remove; }
    QToolButton *EditButton() const { return m_edit; }
    const TBrevletTag &Tag() const { return m_current; }
    QString Field(const char *name) const;

Q_SIGNALS:
    // The document changed: the editor repaints.
    void DocumentEdited();

private:
    void clearFields();
    void listBrevlets();
    void showSelected();
    void applyAddedIds(const QList<TObjectId> &added);
    bool runDialog(TNewBrevletRequest &request);
    bool stillShowing(const TKVDocument *document) const;
    std::function<TKVDocument *()> m_document;
    QString m_libraryFile;
    QString m_installedLibrary;
    QLabel *m_tag;
    QLineEdit *m_objectId, *m_name, *m_event, *m_object, *m_action, *m_parameters;
    QListWidget *m_list;
    QToolButton *m_add, *m_remove, *m_edit;
    QComboBox *m_language;
    TBrevletTag m_current;
    QString m_tagName;
    std::vector<TBrevlet> m_brevlets; // by list row
    bool m_picking = false;
    // While picking: the IDs already followed, all told and of the object dialog open now.
    qsizetype m_followedIds = 0;
    QPointer<TfrmObjectDlg> m_followedDialog;
    qsizetype m_followedOfDialog = 0;
};

} // namespace kv::scripts
