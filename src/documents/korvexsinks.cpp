/*
 * Forwards each notification to the handler stored for it and turns the outcome into a status
 * code. Every method of both sinks goes through the one template callHandler, so skipping empty
 * handlers and catching errors are settled in a single place. The handlers are public fields that
 * can be set or left empty one by one, and the methods keep no state of their own.
 */
#include "documents/korvexsinks.h"

namespace {

// The handler is taken by reference and runs in the very field that stores it, so it must not
// assign to that field while it runs. The arguments are copied, which costs little for integers
// and a null sender.
template <class Handler, class... Args>
qint32 callHandler(const Handler &handler, Args... args)
{
    // Calling an empty std::function throws std::bad_function_call, which the catch below would
    // report as E_UNEXPECTED.
    if (!handler)
        return kv::S_OK;
    try {
        handler(args...);
    } catch (...) {
        return kv::E_UNEXPECTED;
    }
    return kv::S_OK;
}

} // namespace

qint32 TKorvexTextBufferSink::Notify1(qint32 a, qint32 b, qint32 c) { return callHandler(OnNotify1, a, b, c); }
qint32 TKorvexTextBufferSink::Notify2(qint32 a, qint32 b) { return callHandler(OnNotify2, a, b); }
qint32 TKorvexTextBufferSink::Notify3(qint32 a, qint32 b, qint32 c, qint32 d) { return callHandler(OnNotify3, a, b, c, d); }
// The nullptr fills the Sender parameter of TNotifyEvent; without it the call would not compile.
qint32 TKorvexTextBufferSink::Notify4() { return callHandler(OnNotify4, nullptr); }
qint32 TKorvexTextBufferSink::Notify5(qint32 a, qint32 b, qint32 c) { return callHandler(OnNotify5, a, b, c); }
qint32 TKorvexTextBufferSink::Notify6() { return callHandler(OnNotify6, nullptr); }
qint32 TKorvexTextBufferSink::Notify7() { return callHandler(OnNotify7, nullptr); }
qint32 TKorvexTextBufferSink::Notify8(qint32 a, qint32 b, qint32 c) { return callHandler(OnNotify8, a, b, c); }
qint32 TKorvexTextBufferSink::Notify9(qint32 a, qint32 b) { return callHandler(OnNotify9, a, b); }
qint32 TKorvexTextBufferSink::Notify10(qint32 a, qint32 b, qint32 c, qint32 d) { return callHandler(OnNotify10, a, b, c, d); }
qint32 TKorvexTextBufferSink::Notify11() { return callHandler(OnNotify11, nullptr); }
qint32 TKorvexTextBufferSink::Notify12(qint32 a, qint32 b, qint32 c) { return callHandler(OnNotify12, a, b, c); }
qint32 TKorvexTextBufferSink::Notify13() { return callHandler(OnNotify13, nullptr); }
qint32 TKorvexTextBufferSink::Notify14() { return callHandler(OnNotify14, nullptr); }
qint32 TKorvexTextBufferSink::Notify15(qint32 a, qint32 b, qint32 c) { return callHandler(OnNotify15, a, b, c); }
qint32 TKorvexTextBufferSink::Notify16(qint32 a, qint32 b) { return callHandler(OnNotify16, a, b); }
qint32 TKorvexTextBufferSink::Notify17(qint32 a, qint32 b, qint32 c, qint32 d) { return callHandler(OnNotify17, a, b, c, d); }
qint32 TKorvexTextBufferSink::Notify18() { return callHandler(OnNotify18, nullptr); }
qint32 TKorvexTextBufferSink::Notify19(qint32 a, qint32 b, qint32 c) { return callHandler(OnNotify19, a, b, c); }
qint32 TKorvexTextBufferSink::Notify20() { return callHandler(OnNotify20, nullptr); }
qint32 TKorvexTextBufferSink::Notify21() { return callHandler(OnNotify21, nullptr); }

qint32 TKorvexCodeCompletionSink::CompletionNotify1() { return callHandler(OnCompletionNotify1, nullptr); }
qint32 TKorvexCodeCompletionSink::CompletionNotify2() { return callHandler(OnCompletionNotify2, nullptr); }
qint32 TKorvexCodeCompletionSink::CompletionNotify3() { return callHandler(OnCompletionNotify3, nullptr); }
