#pragma once
// TPlugin: the flat plug-in interface ITPlugin over the active document. One object per client or
// plug-in; it holds no state of its own. A member that fails throws an Exception with the reason; the
// callers (the C function table for plug-in libraries, the object on the session bus) turn it into the
// error status.
//
// Shapes of the members (see pluginmembers.inc): a text in is a QString, a text out a
// std::optional<QString> (no value: the member answers nothing), a number in or out a qint32.

#include <QString>

#include <optional>

class IAutomationHost;
class TKVDocument;

#define KV_PLUGIN_DECL_NONE(name, p1, p2) void name();
#define KV_PLUGIN_DECL_IN_S(name, p1, p2) void name(const QString &p1);
#define KV_PLUGIN_DECL_IN_SS(name, p1, p2) void name(const QString &p1, const QString &p2);
#define KV_PLUGIN_DECL_OUT_S(name, p1, p2) std::optional<QString> name();
#define KV_PLUGIN_DECL_OUT_L(name, p1, p2) qint32 name();
#define KV_PLUGIN_DECL_IN_L(name, p1, p2) void name(qint32 p1);
#define KV_PLUGIN_DECL_IN_LL(name, p1, p2) void name(qint32 p1, qint32 p2);

class TPlugin {
public:
    explicit TPlugin(IAutomationHost *host) : m_host(host) {}

#define KV_PLUGIN_MEMBER(id, name, shape, p1, p2) KV_PLUGIN_DECL_##shape(name, p1, p2)
#include "automation/pluginmembers.inc"
#undef KV_PLUGIN_MEMBER

    // The message boxes of the tag members.
    static QString BodyHeadMessage();
    static QString SlashBodyMessage();
    static QString TitleMessage();

private:
    // The active document, or nullptr when none is open.
    TKVDocument *ActiveDocument() const;
    // Offset of the first occurrence of the tag text in the active document, ASCII case ignored; -1.
    static qsizetype FindTag(const TKVDocument &document, const QString &tag, qsizetype from = 0);
    // The data of the browser list's first value, or empty.
    static QString FirstBrowser();

    IAutomationHost *m_host;
};
