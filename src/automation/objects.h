#pragma once
// The automation object model: the application, the documents collection, the text document, the
// generic document and the utility object. Each member either answers or throws an Exception whose
// message is the reason; the automation server turns that into the error reply of the class.
//
// A text-document object is not a handle on one document: it works on the facade, which always
// stands for the document that is active, so every text-document object follows the active document.

#include <QString>

#include <memory>

class IAutomationHost;
class TKVActiveDocument;
class TKVDocument;

// What every object that a client holds has in common: the name of its class.
class TAutomationObject {
public:
    virtual ~TAutomationObject() = default;
    // "KVApplication", "KVDocuments", "KVTextDocument", "KVGenericDocument", "KVUtility", "Plugin".
    virtual QString CoClass() const = 0;
};

class TKVUtility : public TAutomationObject {
public:
    explicit TKVUtility(IAutomationHost *host) : m_host(host) {}
    QString CoClass() const override { return QStringLiteral("KVUtility"); }

    // The part after the last "/" or ":"; the whole text when it has neither.
    static QString ExtractFileName(const QString &fileName);
    // The text up to and including the last "/" or ":"; empty when it has neither.
    static QString ExtractFilePath(const QString &fileName);
    static QString GetRelativePath(const QString &baseUrl, const QString &folderUrl);
    static QString HTMLGetAttribute(const QString &htmlTag, const QString &attribute);
    // The pixel size of an image file. A missing file leaves height and width as given and answers
    // false; a file that can not be read as an image is told in a message box and answers false.
    bool GetImageSize(const QString &fileName, qint32 &height, qint32 &width);

private:
    IAutomationHost *m_host;
};

// The members the generic document and the text document share.
class TKVGenericDocument : public TAutomationObject {
public:
    QString CoClass() const override { return QStringLiteral("KVGenericDocument"); }

    virtual bool CanUndo();
    virtual bool CanRedo();
    virtual QString Filename();
    virtual bool Modified();
    virtual bool Close();
    virtual void Print();
    virtual bool Redo();
    virtual bool Save();
    virtual bool SaveAs(const QString &fileName);
    virtual bool Undo();
    // Binding a document by an address that a client sends is refused: an address from outside the
    // process can not be trusted. An unbound generic document fails every member but Print.
    virtual void SetDocument(quint32 doc);

    static QString UnboundMessage();
};

class TKVTextDocument : public TKVGenericDocument {
public:
    // Bound to the program's facade, or unbound (a client made it directly).
    TKVTextDocument(IAutomationHost *host, bool bound) : m_host(host), m_bound(bound) {}
    QString CoClass() const override { return QStringLiteral("KVTextDocument"); }
    bool Bound() const { return m_bound; }

    bool CanUndo() override;
    bool CanRedo() override;
    QString Filename() override;
    bool Modified() override;
    // The document window's close request for the active document; the object is unbound after it.
    bool Close() override;
    void Print() override;
    bool Redo() override;
    bool Save() override;
    bool SaveAs(const QString &fileName) override;
    bool Undo() override;
    // Any value but 0 binds the object to the program's facade (the only one there is); 0 unbinds it.
    void SetDocument(quint32 doc) override;

    void ClearAll();
    qint32 SelStart();
    qint32 SelLength();
    QString SelText();
    void InsertContainer(const QString &startBlock, const QString &endBlock, bool overwriteSelection);
    void InsertText(const QString &insertString, bool overwriteSelection);
    // True when the line exists and was selected.
    bool SelectLine(qint32 line);
    void SelectCurrentLine();
    void CursorLeft(bool select);
    void CursorRight(bool select);
    void CursorWordLeft(bool select);
    void CursorWordRight(bool select);
    void CursorDown(bool select);
    void CursorUp(bool select);
    void CursorPageDown(bool select);
    void CursorPageUp(bool select);
    void CursorDocStart(bool select);
    void CursorDocEnd(bool select);
    void CursorLineStart(bool select);
    void CursorLineEnd(bool select);
    void SelectAll();
    QString Text();
    void SetText(const QString &text);

    static QString NoDocumentMessage();

private:
    // The active document; throws when the object is unbound or no document is open.
    TKVDocument &Document();
    // The facade when bound and a document is open, else nullptr (the caret members then do nothing).
    TKVActiveDocument *Caret();
    void RequireWindow() const;

    IAutomationHost *m_host;
    bool m_bound;
};

class TKVDocuments : public TAutomationObject {
public:
    explicit TKVDocuments(IAutomationHost *host) : m_host(host) {}
    QString CoClass() const override { return QStringLiteral("KVDocuments"); }

    bool Open(const QString &fileName);
    bool CloseAll();
    bool SaveAll();
    // A text document bound to the facade after the document at the index became the active one;
    // nullptr when the index is not below Count; a negative index throws "List index out of bounds".
    std::shared_ptr<TKVTextDocument> Item(qint32 index);
    qint32 Count();
    // A new untitled document of the kind the text names, as a bound text document; nullptr when
    // none could be made.
    std::shared_ptr<TKVTextDocument> Add(const QString &docType);

    // "html" 1, "css" 2, "asp" 5, "javascript" 3, "vbscript" 4, anything else 6.
    static int DocumentKind(const QString &docType);

private:
    IAutomationHost *m_host;
};

class TKVApplication : public TAutomationObject {
public:
    explicit TKVApplication(IAutomationHost *host) : m_host(host) {}
    QString CoClass() const override { return QStringLiteral("KVApplication"); }

    void BringToFront();
    // "6.0": the options' version and revision; empty when they can not be read.
    QString Version();
    QString AppPath();
    // Made on the first request; the same object for every later one.
    std::shared_ptr<TKVDocuments> Documents();
    std::shared_ptr<TKVUtility> Utility();

private:
    IAutomationHost *m_host;
    std::shared_ptr<TKVDocuments> m_documents;
    std::shared_ptr<TKVUtility> m_utility;
};
