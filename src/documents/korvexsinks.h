#pragma once
// The program's two notification sinks: they turn every call of the text buffer (or of the
// completion engine) into a call of the handler the document stored for it.
//
// A handler that is empty is skipped. An error raised by a handler never reaches the component that
// notified: it is answered with a failure status instead (whatever the handler changed before the
// error stays changed).

#include "components/codecompletesink.h"
#include "components/textbuffer.h"

#include <QObject>

#include <functional>

// Handlers of notifications without arguments get a sender, which is always nullptr.
using TNotifyEvent = std::function<void(QObject *Sender)>;
using TNotify2Event = std::function<void(qint32, qint32)>;
using TNotify3Event = std::function<void(qint32, qint32, qint32)>;
using TNotify4Event = std::function<void(qint32, qint32, qint32, qint32)>;

class TKorvexTextBufferSink : public ITextBufferSink {
public:
    TNotify3Event OnNotify1, OnNotify5, OnNotify8, OnNotify12, OnNotify15, OnNotify19;
    TNotify2Event OnNotify2, OnNotify9, OnNotify16;
    TNotify4Event OnNotify3, OnNotify10, OnNotify17;
    TNotifyEvent OnNotify4, OnNotify6, OnNotify7, OnNotify11, OnNotify13, OnNotify14, OnNotify18, OnNotify20,
        OnNotify21;

    qint32 Notify1(qint32 a, qint32 b, qint32 c) override;
    qint32 Notify2(qint32 a, qint32 b) override;
    qint32 Notify3(qint32 a, qint32 b, qint32 c, qint32 d) override;
    qint32 Notify4() override;
    qint32 Notify5(qint32 a, qint32 b, qint32 c) override;
    qint32 Notify6() override;
    qint32 Notify7() override;
    qint32 Notify8(qint32 a, qint32 b, qint32 c) override;
    qint32 Notify9(qint32 a, qint32 b) override;
    qint32 Notify10(qint32 a, qint32 b, qint32 c, qint32 d) override;
    qint32 Notify11() override;
    qint32 Notify12(qint32 a, qint32 b, qint32 c) override;
    qint32 Notify13() override;
    qint32 Notify14() override;
    qint32 Notify15(qint32 a, qint32 b, qint32 c) override;
    qint32 Notify16(qint32 a, qint32 b) override;
    qint32 Notify17(qint32 a, qint32 b, qint32 c, qint32 d) override;
    qint32 Notify18() override;
    qint32 Notify19(qint32 a, qint32 b, qint32 c) override;
    qint32 Notify20() override;
    qint32 Notify21() override;
};

class TKorvexCodeCompletionSink : public ICodeCompleteSink {
public:
    TNotifyEvent OnCompletionNotify1, OnCompletionNotify2, OnCompletionNotify3;

    qint32 CompletionNotify1() override;
    qint32 CompletionNotify2() override;
    qint32 CompletionNotify3() override;
};
