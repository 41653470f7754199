// Keeps a model's core-signal handlers out of its destruction: a node thread
// may be inside a handler when the model goes, and boost::signals2 does not
// wait for a running slot when it disconnects it.
#ifndef ZELVO_QT_CORESIGNALGUARD_H
#define ZELVO_QT_CORESIGNALGUARD_H

#include <memory>
#include <mutex>
#include <shared_mutex>

// Owned by a model. Each handler keeps a Token (a share of the guard's state,
// which lives as long as the slot does) and runs its body through it. Close,
// in the model's destructor, waits for every body that is running and lets
// none run after it. Bodies run concurrently with each other; one must not
// wait for the GUI thread, whose destructor call may be waiting for it (the
// models' bodies only queue calls).
class CoreSignalGuard
{
    struct State {
        std::shared_mutex mutex;
        bool fOpen = true;  // guarded by mutex
    };

public:
    class Token
    {
    public:
        // Runs body unless the guard is closed; Close waits for it.
        template <typename F>
        void Run(F&& body) const
        {
            std::shared_lock<std::shared_mutex> lock(state->mutex);
            if (state->fOpen) body();
        }

    private:
        friend class CoreSignalGuard;
        explicit Token(std::shared_ptr<State> stateIn) : state(std::move(stateIn)) {}
        std::shared_ptr<State> state;
    };

    Token MakeToken() const { return Token(state); }

    // Waits for the running bodies; later ones do nothing. Any thread, once.
    void Close()
    {
        std::unique_lock<std::shared_mutex> lock(state->mutex);
        state->fOpen = false;
    }

private:
    std::shared_ptr<State> state = std::make_shared<State>();
};

#endif // ZELVO_QT_CORESIGNALGUARD_H
