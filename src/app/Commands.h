#pragma once
// Command routing of the windows: each window that handles commands keeps a
// response table of (command id, handler, enabler); the main frame asks its
// client first, then itself, then the application object. A command that no
// table handles stays disabled.

#include <functional>
#include <vector>

namespace tavrel {

class ResponseTable {
  public:
    using Handler = std::function<void()>;
    // True when the command may run now; a command without one is always enabled.
    using Enabler = std::function<bool()>;
    struct Entry {
        int id;
        Handler handler;
        Enabler enabler;
    };

    // A later entry for the same id replaces the earlier one.
    void add(int id, Handler handler, Enabler enabler = {});
    template <class T>
    void add(int id, T* self, void (T::*handler)()) {
        add(id, [self, handler] { (self->*handler)(); });
    }
    template <class T, class E>
    void add(int id, T* self, void (T::*handler)(), E (T::*enabler)() const) {
        add(
            id, [self, handler] { (self->*handler)(); },
            [self, enabler] { return bool((self->*enabler)()); });
    }
    template <class T, class E>
    void add(int id, T* self, void (T::*handler)(), E (T::*enabler)()) {
        add(
            id, [self, handler] { (self->*handler)(); },
            [self, enabler] { return bool((self->*enabler)()); });
    }

    // The entry for that id, or nullptr.
    const Entry* find(int id) const;
    const std::vector<Entry>& entries() const { return entries_; }

  private:
    std::vector<Entry> entries_;
};

// A window or object with a response table.
class CommandTarget {
  public:
    virtual ~CommandTarget() = default;
    virtual const ResponseTable& responseTable() const = 0;

    // Runs the enablers of the main frame again; call after the selection
    // changed and on every timer tick.
    void commandStateChanged() const {
        if (updateHook_) updateHook_();
    }
    // Set by the frame the target is attached to.
    void setCommandUpdateHook(std::function<void()> hook) { updateHook_ = std::move(hook); }

  private:
    std::function<void()> updateHook_;
};

}  // namespace tavrel
