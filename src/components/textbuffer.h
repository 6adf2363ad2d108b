#pragma once
// The text buffer of the editing components: the text of one document, its line index, its word
// finder, its file loading and saving, and its change notifications.
//
// The text is UTF-16, counted in characters from 0. Line-break characters are kept as they were
// given: CR LF is two characters and one line break, and a lone CR or a lone LF is a line break too.
// The line-end type of the properties record is applied when the text is saved (see Save).
//
// Storage: the text lives in blocks of a few thousand characters; two Fenwick trees over the blocks
// answer "which block holds offset n" and "which block holds line break n" in O(log blocks). Every
// edit fixes up only the blocks it touched. A block never ends in CR while the next one starts with
// LF, so each line break lies inside one block.
//
// Every change of the text goes through one primitive (replace a range by a text), inside an edit
// transaction; the undo manager, the notification sinks and the line index all follow that primitive.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/undomanager.h"
#include "platform/filewrites.h"
#include "core/filekey.h"
#include "core/filetext.h"
#include "platform/exception.h"

// Raised for an offset, line or argument the buffer cannot use.
class ETextBufferError : public Exception {
public:
    using Exception::Exception;
};

// Raised when a file does not fit in memory.
class ETextBufferOutOfMemory : public Exception {
public:
    using Exception::Exception;
};

enum TLineEndType : qint32 { leMac = 0, leUnix = 1, leWindows = 2 };

// The buffer's properties record: four 32-bit fields, the third is the line-end type. The others are
// kept and handed back as they were set.
struct TTextBufferProperties {
    qint32 Field1 = 0;
    qint32 Field2 = 0;
    qint32 LineEndType = leUnix;
    qint32 Field4 = 0;
};

// Raised when a file's bytes cannot be read as text without losing some (a UTF-16 file with an odd
// number of bytes), or when the text holds a character its encoding cannot write.
class ETextEncodingError : public EFileError {
public:
    using EFileError::EFileError;
};

// Raised by a save when the name no longer leads to the file the buffer read or last wrote there:
// nothing was written. Now is what the name led to, for SaveOver once the user agreed.
class ETextFileSwapped : public EFileError {
public:
    ETextFileSwapped(const QString &message, TFileSwap swap, TFileIdentity now)
        : EFileError(message), Swap(swap), Now(std::move(now))
    {
    }
    TFileSwap Swap;
    TFileIdentity Now;
};

// Raised by a save when the file at the name is read-only for this user (the system's answer for it,
// or no write permission at all): nothing was written.
class ETextFileReadOnly : public EFileError {
public:
    using EFileError::EFileError;
};

// What saving does with a character the file's encoding cannot hold (Windows-1252 and the character
// sets pages declare have such).
enum class TUnencodable {
    Refuse,             // Save throws ETextEncodingError and writes nothing
    CharacterReference, // written as a numeric character reference, "&#8364;" (HTML documents)
};

namespace kv {
// Status codes a notification sink answers with.
inline constexpr qint32 S_OK = 0;
inline constexpr qint32 E_UNEXPECTED = qint32(0x8000FFFFu);
} // namespace kv

// The text-buffer notification interface: 21 operations in three groups of seven with the same
// argument shapes. Each answers a status; the buffer carries on whatever a sink answers.
//
// What the buffer reports, always synchronously inside the call that changed it, in this order:
//   Notify4()                          the outermost edit transaction opens
//   Notify1(start, removed, inserted)  a range is about to be replaced
//   Notify15(start, removed, inserted) the range has been replaced
//   Notify16(firstLine, lineDelta)     the lines from firstLine changed; lineDelta lines came or went
//   Notify17(start, removed, inserted, revision)  the text changed (once per replacement)
//   Notify18()                         the outermost edit transaction closed
//   Notify19(oldType, newType, 0)      the line-end type changed
//   Notify20()                         the whole text was loaded from a file
// The other operations are not used by this buffer.
class ITextBufferSink {
public:
    virtual ~ITextBufferSink() = default;
    virtual qint32 Notify1(qint32, qint32, qint32) = 0;
    virtual qint32 Notify2(qint32, qint32) = 0;
    virtual qint32 Notify3(qint32, qint32, qint32, qint32) = 0;
    virtual qint32 Notify4() = 0;
    virtual qint32 Notify5(qint32, qint32, qint32) = 0;
    virtual qint32 Notify6() = 0;
    virtual qint32 Notify7() = 0;
    virtual qint32 Notify8(qint32, qint32, qint32) = 0;
    virtual qint32 Notify9(qint32, qint32) = 0;
    virtual qint32 Notify10(qint32, qint32, qint32, qint32) = 0;
    virtual qint32 Notify11() = 0;
    virtual qint32 Notify12(qint32, qint32, qint32) = 0;
    virtual qint32 Notify13() = 0;
    virtual qint32 Notify14() = 0;
    virtual qint32 Notify15(qint32, qint32, qint32) = 0;
    virtual qint32 Notify16(qint32, qint32) = 0;
    virtual qint32 Notify17(qint32, qint32, qint32, qint32) = 0;
    virtual qint32 Notify18() = 0;
    virtual qint32 Notify19(qint32, qint32, qint32) = 0;
    virtual qint32 Notify20() = 0;
    virtual qint32 Notify21() = 0;
};

// A sink that answers every notification with S_OK and does nothing; listeners derive from it and
// override the notifications they follow.
class TTextBufferListener : public ITextBufferSink {
public:
    qint32 Notify1(qint32, qint32, qint32) override { return kv::S_OK; }
    qint32 Notify2(qint32, qint32) override { return kv::S_OK; }
    qint32 Notify3(qint32, qint32, qint32, qint32) override { return kv::S_OK; }
    qint32 Notify4() override { return kv::S_OK; }
    qint32 Notify5(qint32, qint32, qint32) override { return kv::S_OK; }
    qint32 Notify6() override { return kv::S_OK; }
    qint32 Notify7() override { return kv::S_OK; }
    qint32 Notify8(qint32, qint32, qint32) override { return kv::S_OK; }
    qint32 Notify9(qint32, qint32) override { return kv::S_OK; }
    qint32 Notify10(qint32, qint32, qint32, qint32) override { return kv::S_OK; }
    qint32 Notify11() override { return kv::S_OK; }
    qint32 Notify12(qint32, qint32, qint32) override { return kv::S_OK; }
    qint32 Notify13() override { return kv::S_OK; }
    qint32 Notify14() override { return kv::S_OK; }
    qint32 Notify15(qint32, qint32, qint32) override { return kv::S_OK; }
    qint32 Notify16(qint32, qint32) override { return kv::S_OK; }
    qint32 Notify17(qint32, qint32, qint32, qint32) override { return kv::S_OK; }
    qint32 Notify18() override { return kv::S_OK; }
    qint32 Notify19(qint32, qint32, qint32) override { return kv::S_OK; }
    qint32 Notify20() override { return kv::S_OK; }
    qint32 Notify21() override { return kv::S_OK; }
};

// The buffer as a document: its undo manager and its file.
class ITextBufferDocument {
public:
    virtual ~ITextBufferDocument() = default;
    // Every later edit is recorded in the manager; nullptr detaches it. The buffer does not own it.
    virtual void SetUndoManager(IGenericUndoManager *manager) = 0;
    virtual IGenericUndoManager *GetUndoManager() const = 0;
    // The whole file becomes the text. The encoding is found from a byte-order mark (UTF-8, UTF-16,
    // UTF-32), else from the zero bytes of UTF-16 text without one, else from a page's own
    // "<meta charset>" or "http-equiv" declaration: Windows-1252 (or a name browsers read as it), or
    // another character set the converters know that reads ASCII as ASCII, which is kept only when
    // the text written back in it gives every byte of the file again; else valid UTF-8, else
    // Windows-1252, whose reading keeps every byte. The line-end type comes
    // from the first line break. The undo history is dropped (its units no longer fit the text).
    // Throws EFileError, ETextEncodingError for UTF-16 or UTF-32 text whose byte count is no whole
    // number of code units, or ETextBufferOutOfMemory.
    virtual void Load(const QString &fileName) = 0;
    // Writes the text atomically in the encoding it came in, to the file the name leads to. When the
    // text was loaded from that name or saved to it before, and another file stands there now (a link
    // where there was none, a link that leads elsewhere, another device and inode), or the same file
    // was written since (its size, modification or change time differ from what they were after the
    // read or the last save, or its bytes do where those times were taken too soon after a write to
    // show another in the same second), nothing is written and ETextFileSwapped says what is there;
    // unless the file there holds the very bytes read or written (a touch, a copy of the same bytes
    // moved over it), which raises no question. A file deleted meanwhile is written again. A file
    // that takes the page's place, and a deleted one written again, is a new file given what the
    // page let whom do.
    // A file the user may not write (kv::MayWriteFile) is not written: ETextFileReadOnly. A
    // link the file was read through is written through while it leads to the same place; a link
    // that was not there is never followed. A file whose line breaks were all of one
    // type, and any buffer whose line-end type was set, is written with every line break in the
    // line-end type; a file loaded with mixed line breaks keeps them until the type is set. A
    // character the encoding cannot hold is handled as SetUnencodable says; the encoding never
    // changes by itself. Throws EFileError (ETextEncodingError for such a character under Refuse);
    // the old file is then left as it was.
    virtual void Save(const QString &fileName) = 0;
    virtual TTextEncoding GetEncoding() const = 0;
    virtual void SetEncoding(TTextEncoding encoding) = 0;
    virtual void SetUnencodable(TUnencodable policy) = 0;
    // The offset of the first character the encoding cannot hold, or -1.
    virtual qsizetype FirstUnencodable() const = 0;
};

class ITextBuffer {
public:
    virtual ~ITextBuffer() = default;
    virtual qsizetype GetLength() const = 0;
    virtual TTextBufferProperties GetProperties() const = 0;
    // Throws ETextBufferError for a line-end type other than 0, 1 or 2.
    virtual void SetProperties(const TTextBufferProperties &properties) = 0;
    // Inserts at the offset (0 .. length) as one undoable edit.
    virtual void InsertText(qsizetype offset, QStringView text) = 0;
    // Replaces count characters from start (clipped at the end) as one undoable edit: count 0
    // inserts, an empty text deletes.
    virtual void ReplaceText(qsizetype start, qsizetype count, QStringView text) = 0;
    // Copies up to count characters from start into out (room for count units) and answers how many
    // were copied: fewer when the range passes the end, 0 from the end on.
    virtual qsizetype ReadText(qsizetype start, qsizetype count, char16_t *out) const = 0;
    // ReadText into a string.
    virtual QString GetText(qsizetype start, qsizetype count) const = 0;
    // Every later change is reported to the sink until Unadvise with the cookie it returns. The
    // buffer does not own the sink.
    virtual qint32 Advise(ITextBufferSink *sink) = 0;
    virtual void Unadvise(qint32 cookie) = 0;
    // Edit transactions nest; the notifications of the outermost one open and close it.
    virtual void BeginEdit() = 0;
    virtual void EndEdit() = 0;
    // Rises with every change of the text.
    virtual qint64 GetRevision() const = 0;
};

// Lines are numbered from 0; a text has one more line than it has line breaks.
class ITextLineBuffer {
public:
    virtual ~ITextLineBuffer() = default;
    virtual qsizetype GetLineCount() const = 0;
    // The line's characters without its line break.
    virtual qsizetype GetLineLength(qsizetype line) const = 0;
    virtual qsizetype GetLineStart(qsizetype line) const = 0;
    // The line holding the offset; the end of the text belongs to the last line.
    virtual qsizetype GetLineFromOffset(qsizetype offset) const = 0;
};

// Words are runs of letters, digits, marks and underscores.
class ITextBufferSearcher {
public:
    virtual ~ITextBufferSearcher() = default;
    // The word holding the offset, or ending right at it.
    virtual bool FindWord(qsizetype offset, qsizetype &start, qsizetype &length) const = 0;
    // The start of the word that ends at the offset.
    virtual bool FindWordStart(qsizetype offset, qsizetype &start) const = 0;
    // The end of the word that starts at the offset.
    virtual bool FindWordEnd(qsizetype offset, qsizetype &end) const = 0;
};

// For tests: a function a load calls once it has read the file's bytes, before it takes the file's
// state and the hash of what it read (to change the file at that moment).
void SetLoadReadHook(std::function<void()> hook);

class TTextBuffer : public ITextBufferDocument, public ITextBuffer, public ITextLineBuffer, public ITextBufferSearcher {
public:
    static constexpr qsizetype DefaultBlockSize = 8192;

    // blockSize: the most characters a block holds before it is split (tests use tiny ones).
    explicit TTextBuffer(qsizetype blockSize = DefaultBlockSize);
    ~TTextBuffer() override;
    TTextBuffer(const TTextBuffer &) = delete;
    TTextBuffer &operator=(const TTextBuffer &) = delete;

    void SetUndoManager(IGenericUndoManager *manager) override { m_undo = manager; }
    IGenericUndoManager *GetUndoManager() const override { return m_undo; }
    void Load(const QString &fileName) override;
    void Save(const QString &fileName) override;
    // Save, over what the name led to when the user agreed to write over it (ETextFileSwapped::Now):
    // while the name still leads there, the text is written at the name itself (a link that was not
    // there when the file was read is replaced, never followed) as a new file, given what the page
    // let whom do when it was read or last written (never written into what stands there, never
    // through a hard link put there); else ETextFileSwapped again.
    void SaveOver(const QString &fileName, const TFileIdentity &agreed);
    // What the name led to when the text was last loaded from it or saved to it; nullptr for a name
    // the buffer has not read or written.
    const TFileIdentity *KnownFile(const QString &fileName) const;
    void RememberFile(const QString &fileName, const TFileIdentity &identity);
    // How the file at the name stands now against what the text was last loaded from or saved to
    // there (CompareFileAt: the bytes too where the times can not tell), looked at without writing
    // anything; now receives what the name leads to, and writable whether the writer may write the
    // file it leads to (kv::MayWriteFile: false for a read-only file or file system, or when there
    // is none). Nothing when the buffer has not read or written the name or its folder can not be
    // opened.
    std::optional<TFileSwap> CompareKnownFile(const QString &fileName, TFileIdentity &now, bool &writable) const;
    // The program wrote the file again at the name by other means (a WebSite-wide replace that
    // changed the page in the buffer too), over the file it had read (read: that file and what it
    // held then): what stands there now is the file from now on (its state, the hash of its bytes,
    // what it lets whom do), when the buffer had read or last written just that (the same file, its
    // size and times as they were) and it stands at the name as before (no link where there was
    // none, a link that says the same). Anything else stays for the next save to ask about.
    void AdoptRewrittenFile(const QString &fileName, const TFileKey &read);
    TTextEncoding GetEncoding() const override { return m_encoding; }
    void SetEncoding(TTextEncoding encoding) override { m_encoding = encoding; }
    void SetUnencodable(TUnencodable policy) override { m_unencodable = policy; }
    TUnencodable GetUnencodable() const { return m_unencodable; }
    // The character set of a Declared encoding, as the page named it; empty for the others.
    QByteArray GetCharset() const { return m_charset; }
    // The text is written in the named character set from now on.
    void SetCharset(const QByteArray &name);
    // The encoding's name for messages: "UTF-8", "Windows-1252", "ISO-8859-2", ...
    QString EncodingName() const;
    qsizetype FirstUnencodable() const override;

    qsizetype GetLength() const override { return m_length; }
    TTextBufferProperties GetProperties() const override { return m_properties; }
    void SetProperties(const TTextBufferProperties &properties) override;
    void InsertText(qsizetype offset, QStringView text) override;
    void ReplaceText(qsizetype start, qsizetype count, QStringView text) override;
    qsizetype ReadText(qsizetype start, qsizetype count, char16_t *out) const override;
    QString GetText(qsizetype start, qsizetype count) const override;
    qint32 Advise(ITextBufferSink *sink) override;
    void Unadvise(qint32 cookie) override;
    void BeginEdit() override;
    void EndEdit() override;
    qint64 GetRevision() const override { return m_revision; }

    qsizetype GetLineCount() const override { return m_breaks + 1; }
    qsizetype GetLineLength(qsizetype line) const override;
    qsizetype GetLineStart(qsizetype line) const override;
    qsizetype GetLineFromOffset(qsizetype offset) const override;

    bool FindWord(qsizetype offset, qsizetype &start, qsizetype &length) const override;
    bool FindWordStart(qsizetype offset, qsizetype &start) const override;
    bool FindWordEnd(qsizetype offset, qsizetype &end) const override;

    // The lines longer than span characters with their line breaks, in order; found from the line
    // breaks at the ends of the blocks, without reading every line.
    std::vector<qsizetype> LinesLongerThan(qsizetype span) const;

    // The whole text (tests and small documents).
    QString Text() const { return GetText(0, m_length); }
    // Replaces the text without recording undo or marking an edit (used when a buffer is filled).
    void SetTextSilently(QStringView text);
    // The line starts computed from the text alone, for checking the index.
    QList<qsizetype> LineStartsFromScratch() const;
    qsizetype BlockCount() const { return qsizetype(m_blocks.size()); }
    // Block invariants hold (tests).
    bool CheckBlocks() const;

private:
    // The characters of a block: one byte each while every one of them is below U+0100 (most pages
    // are ASCII or Latin-1 text), UTF-16 code units once one is not.
    class BlockText {
    public:
        BlockText() = default;
        // The characters, narrow when they all fit in a byte.
        explicit BlockText(std::u16string_view text);
        explicit BlockText(std::u8string narrow) : m_narrow(std::move(narrow)) {}
        // Characters of which at least one does not fit in a byte.
        static BlockText Wide(std::u16string text);
        // One-byte characters that stay in a text held elsewhere (a file read whole) until the
        // block is first changed; holder keeps that text.
        BlockText(std::shared_ptr<const void> holder, std::u8string_view narrow) : m_holder(std::move(holder)), m_borrowed(narrow) {}
        qsizetype size() const { return m_wide ? qsizetype(m_text16.size()) : qsizetype(narrow().size()); }
        bool empty() const { return size() == 0; }
        bool isWide() const { return m_wide; }
        char16_t operator[](qsizetype i) const { return m_wide ? m_text16[size_t(i)] : char16_t(narrow()[size_t(i)]); }
        char16_t front() const { return (*this)[0]; }
        char16_t back() const { return (*this)[size() - 1]; }
        // The characters of a wide block, or of a narrow one.
        std::u16string_view wide() const { return m_text16; }
        std::u8string_view narrow() const { return m_holder ? m_borrowed : std::u8string_view(m_narrow); }
        // The characters as UTF-16: the block's own, or a copy in scratch.
        std::u16string_view wideView(std::u16string &scratch) const;
        // Calls f with the characters as a std::u8string_view (narrow) or a std::u16string_view.
        template <typename F>
        decltype(auto) visit(F &&f) const
        {
            return m_wide ? f(std::u16string_view(m_text16)) : f(narrow());
        }
        void replace(qsizetype at, qsizetype count, const char16_t *chars, qsizetype n);
        void append(const BlockText &other, qsizetype from = 0);
        void pushBack(char16_t c) { replace(size(), 0, &c, 1); }
        void eraseFirst();
        BlockText mid(qsizetype from, qsizetype n) const;
        // Copies n characters from from on into out.
        void copyTo(qsizetype from, qsizetype n, char16_t *out) const;

    private:
        void widen();
        void own(); // a borrowed text becomes the block's own
        std::u8string m_narrow;
        std::shared_ptr<const void> m_holder;
        std::u8string_view m_borrowed;
        std::u16string m_text16;
        bool m_wide = false;
    };
    struct Block {
        BlockText text;
        qsizetype breaks = 0;
    };
    class Fenwick {
    public:
        void reset(qsizetype n) { m_tree.assign(size_t(n + 1), 0); }
        void add(qsizetype index, qsizetype delta);
        qsizetype prefix(qsizetype count) const; // sum of the first count entries
        // The smallest index whose inclusive prefix sum exceeds value (value < total).
        qsizetype find(qsizetype value) const;

    private:
        std::vector<qsizetype> m_tree;
    };
    friend class TTextEditUnit;

    void replaceRaw(qsizetype start, qsizetype count, QStringView text, bool record);
    qsizetype lineStartFromIndex(qsizetype line) const; // line > 0
    struct LineCache {
        qint64 revision = -1;
        qsizetype line = -1;
        qsizetype start = 0;
    };
    // The line starts found last (a walk through the lines asks for the line before and the one
    // after the line it reads, as well as that line), the oldest replaced first.
    mutable std::array<LineCache, 4> m_lineCache;
    mutable size_t m_lineCacheNext = 0;
    qsizetype rememberLineStart(qsizetype line, qsizetype start) const;
    void rebuildIndex();
    // The block holding the offset (0 <= offset < length), and the offset inside it.
    qsizetype locate(qsizetype offset, qsizetype &inBlock) const;
    qsizetype blockStart(qsizetype block) const { return m_charTree.prefix(block); }
    char16_t charAt(qsizetype offset) const;
    static qsizetype countBreaks(const BlockText &text);
    void splitLargeBlock(qsizetype block);
    void fixBoundary(qsizetype block); // between block - 1 and block
    // Cuts the decoded text into blocks, keeping what may still join the next text.
    void appendLoaded(std::u16string &pending, bool final);
    // Makes the blocks of the UTF-8 text in whole[from, size), read whole, decoding its pieces side
    // by side, and finds the kinds of line break it holds; characters of one byte stay in whole,
    // which may be written over. Answers false, with the blocks as they were, when the text is not
    // well-formed UTF-8 or memory runs out.
    bool blocksFromUtf8(const std::shared_ptr<char> &whole, qsizetype from, qsizetype size, int &breakKinds);
    void notifyAll(auto &&call);
    // Save, checked against baseline (nullptr: not checked); agreed: the user agreed to write over
    // what baseline describes.
    void saveChecked(const QString &fileName, const TFileIdentity *baseline, bool agreed);

    std::vector<Block> m_blocks;
    Fenwick m_charTree;
    Fenwick m_lineTree;
    qsizetype m_blockSize;
    qsizetype m_length = 0;
    qsizetype m_breaks = 0;
    qint64 m_revision = 0;
    int m_editDepth = 0;
    TTextBufferProperties m_properties;
    TTextEncoding m_encoding = TTextEncoding::Utf8;
    QByteArray m_charset; // of a Declared encoding
    TUnencodable m_unencodable = TUnencodable::Refuse;
    bool m_keepLineBreaks = false; // a file with mixed line breaks: save them as they are
    IGenericUndoManager *m_undo = nullptr;
    QHash<QString, TFileIdentity> m_files; // every name loaded from or saved to (absolute), as it was then
    struct Connection {
        qint32 cookie;
        ITextBufferSink *sink;
    };
    std::vector<Connection> m_sinks;
    qint32 m_nextCookie = 1;
    int m_notifying = 0;
};
