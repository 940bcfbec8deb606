#pragma once
// The base of every dialog: built from its template, modal, with OK (1) and
// Cancel (2) routed to CmOk and CmCancel (Escape and the close box count as
// Cancel), and its help-context table registered while it exists.
//
// A dialog derives from it, builds its own controls' behaviour in
// SetupWindow (calling the base first) and reaches controls by id:
//     auto* name = control<QLineEdit>(102);
//     onCommand(106, [this] { CmBrowseWinfile(); });

#include <QDialog>
#include <functional>
#include <span>

#include "resources/DialogTemplate.h"
#include "widgets/HelpManager.h"

namespace tavrel {

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

class TavrelDialog : public QDialog {
    Q_OBJECT
  public:
    TavrelDialog(QWidget* parent, const DialogResource& resource);
    ~TavrelDialog() override;

    // Creates the controls and runs SetupWindow once (Execute does it too).
    void Create();
    // Runs the dialog modally; IDOK or IDCANCEL (or what CloseWindow was given).
    int Execute();

    template <class T>
    T* control(int id) const {
        return tavrel::control<T>(this, id);
    }
    QWidget* controlWidget(int id) const { return findControl(this, id); }
    const DialogResource& resource() const { return resource_; }

    // Ends the modal run with that result.
    void CloseWindow(int result);

  protected:
    virtual void SetupWindow();
    virtual void CmOk();
    virtual void CmCancel();
    // A click on the button with that id runs the handler.
    void onCommand(int id, std::function<void()> handler);
    // Registers the table with the application's help manager; removed when the dialog goes.
    void registerHelpContexts(std::span<const THelpContext> table);

    void reject() override;

  private:
    const DialogResource& resource_;
    bool created_ = false;
};

}  // namespace tavrel
