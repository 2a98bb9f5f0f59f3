// How the runner receives Steam's callbacks and call results: the three class
// templates over the library's callback base, registered through the library's
// entry points, and the list of per-request handlers still waiting for a result.
// Main thread only: the library calls them inside SteamAPI_RunCallbacks.
#pragma once

#include "SteamApi.h"
#include "SteamLoader.h"

template <int32_t Size>
class CCallbackImpl : public CCallbackBase {
public:
    void Run(void* param, bool, SteamAPICall_t) override { Run(param); }
    void Run(void* param) override = 0;
    int32_t GetCallbackSizeBytes() override { return Size; }

protected:
    CCallbackImpl() = default;
    ~CCallbackImpl() = default;
};

// A broadcast the holder hears from its construction to its destruction.
template <class Holder, class Struct>
class CCallback final : public CCallbackImpl<static_cast<int32_t>(sizeof(Struct))> {
public:
    using Handler = void (Holder::*)(Struct*);

    CCallback(Holder* holder, Handler handler) : m_holder(holder), m_handler(handler)
    {
        this->callbackFlags = 0;
        this->callbackId = Struct::kCallbackId;
        if (SteamEntry.registerCallback)
            SteamEntry.registerCallback(this, Struct::kCallbackId);
    }
    ~CCallback()
    {
        if ((this->callbackFlags & CCallbackBase::kRegistered) && SteamEntry.unregisterCallback)
            SteamEntry.unregisterCallback(this);
    }

    void Run(void* param) override { (m_holder->*m_handler)(static_cast<Struct*>(param)); }

private:
    Holder* m_holder;
    Handler m_handler;
};

// The answer to one call, told apart by the call's handle.
template <class Handler, class Struct>
class CCallResult final : public CCallbackBase {
public:
    using Function = void (Handler::*)(Struct*, bool ioFailure);

    CCallResult() { callbackId = Struct::kCallbackId; }
    ~CCallResult() { Cancel(); }

    // A zero handle leaves the object unarmed: no answer will come.
    void Set(SteamAPICall_t call, Handler* handler, Function function)
    {
        Cancel();
        m_call = call;
        m_handler = handler;
        m_function = function;
        if (call && SteamEntry.registerCallResult)
            SteamEntry.registerCallResult(this, call);
    }
    bool IsActive() const { return m_call != 0; }

    void Run(void* param, bool ioFailure, SteamAPICall_t call) override
    {
        if (call != m_call)
            return; // an answer to an earlier call
        m_call = 0;
        (m_handler->*m_function)(static_cast<Struct*>(param), ioFailure);
    }
    void Run(void* param) override
    {
        m_call = 0;
        (m_handler->*m_function)(static_cast<Struct*>(param), false);
    }
    int32_t GetCallbackSizeBytes() override { return static_cast<int32_t>(sizeof(Struct)); }

private:
    void Cancel()
    {
        if (m_call && SteamEntry.unregisterCallResult)
            SteamEntry.unregisterCallResult(this, m_call);
        m_call = 0;
    }

    SteamAPICall_t m_call = 0;
    Handler* m_handler = nullptr;
    Function m_function = nullptr;
};

// Base of the per-request handlers: each one is on a list while it lives, so
// those still waiting when Steam shuts down are unregistered and freed.
class SteamRequestHandler {
public:
    SteamRequestHandler();
    virtual ~SteamRequestHandler();
    SteamRequestHandler(const SteamRequestHandler&) = delete;
    SteamRequestHandler& operator=(const SteamRequestHandler&) = delete;

    // Destroys every handler still alive.
    static void DestroyAll();
    static int32_t LiveCount();

private:
    SteamRequestHandler* m_previous = nullptr;
    SteamRequestHandler* m_next = nullptr;
};
