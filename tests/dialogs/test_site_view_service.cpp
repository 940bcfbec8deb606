// The site view's side of the device dialogs: the engine lent for a modal run
// and given back, and the events a dialog sends the view.
#include <gtest/gtest.h>

#include "comm/DeviceCommand.h"
#include "dialogs/DeviceDialog.h"
#include "ui/test_site_view.h"

namespace tavrel::test {
namespace {

namespace DC = DeviceCommand;

constexpr ControlResource QuietControls[] = {
    {1, ControlKind::PushButton, "&OK", 10, 10, 50, 14},
};
constexpr DialogResource QuietResource{29998, "Quiet", 80, 40, QuietControls};

class QuietDialog final : public DeviceDialog {
  public:
    QuietDialog(ORVI_SiteView& view)
        : DeviceDialog(&view, view.readData(), QuietResource, view.deviceDialogEvents()) {}
    using DeviceDialog::SendKeepAlive;

  protected:
    void EvConnectionEvent(uint32_t, JobNumber job) override { FetchAnswer(job); }
};

using SiteViewServiceTest = SiteViewTest;

TEST_F(SiteViewServiceTest, DialogHoldsTheEngineOnlyWhileItRuns) {
    const uint32_t north = region("North");
    const uint32_t slot = site(north, "Mast", 4711, 5, "5550001");
    table().record(slot).setModemModeInEffect(0);
    table().record(slot).setUpdateCycle(1);
    table().record(slot).setNextCallTime(static_cast<int32_t>(clock.wallSeconds() + 100000));
    table().SaveSiteTable();
    setUpView();
    // The line watch has seen the port in direct mode; then the site falls due.
    for (int i = 0; i < 3; ++i) tick();
    view->table().record(slot).setNextCallTime(static_cast<int32_t>(clock.wallSeconds() - 100));
    const size_t commandsBefore = modemCommands().size();
    const uint32_t portsBefore = view->readData().portGeneration();

    QuietDialog dialog(*view);
    bool ranInside = false;
    view->setDialogRunner([&](TavrelDialog& d) {
        d.Create();
        EXPECT_TRUE(view->sequencer().link.EngineLent);
        EXPECT_EQ(view->readData().receiver(), &dialog);
        // A few passes of the view's walk with the site due.
        for (int i = 0; i < 10; ++i) {
            tick();
            dialog.EvTimer();
        }
        ranInside = true;
        return IDOK;
    });
    EXPECT_EQ(view->RunDeviceDialog(dialog), IDOK);
    ASSERT_TRUE(ranInside);
    EXPECT_EQ(modemCommands().size(), commandsBefore) << "no dial under the dialog";
    EXPECT_EQ(view->readData().portGeneration(), portsBefore) << "the port was not reopened";
    EXPECT_FALSE(view->sequencer().link.EngineLent);
    EXPECT_EQ(view->readData().receiver(), view.get());

    // Afterwards the due call goes out.
    ASSERT_TRUE(tickUntil([&] { return modemCommands().size() > commandsBefore; }, 20));
}

TEST_F(SiteViewServiceTest, KeepAliveFromTheDialogReloadsTheViewsCount) {
    setUpView();
    view->sequencer().link.KeepAliveTicks = 7;
    QuietDialog dialog(*view);
    dialog.Create();
    dialog.SendKeepAlive();
    EXPECT_EQ(view->sequencer().link.KeepAliveTicks, KeepAliveReload);
}

// What the view makes of the events a dialog passes on: the state of the line
// is kept, but nothing that would take the port or the job table from the dialog.
TEST_F(SiteViewServiceTest, LineEventsUnderADialogKeepTheLineStateOnly) {
    setUpView();
    struct Case {
        uint32_t code;
        uint8_t modeAfter;
        uint8_t linkAfter;
    };
    const Case cases[] = {
        {CE_LineCarrierLost, ModeNoLine, LinkUp},         {CE_LineCtsLost, ModeNoLine, LinkEnded},
        {CE_LineCarrierDetected, ModeModemReady, LinkUp}, {CE_LineModemReady, ModeModemReady, LinkUp},
        {CE_LineDirectLogger, ModeModemReady, LinkUp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Sequencer& seq = view->sequencer();
        seq.state.ConnectionMode = ModeModemReady;
        seq.link.LinkState = LinkUp;
        seq.link.pollState = PollIdle;
        control<QLineEdit>(view.get(), 112)->setText("Mast");
        const size_t commandsBefore = modemCommands().size();
        const uint32_t portsBefore = view->readData().portGeneration();
        QuietDialog dialog(*view);
        dialog.Create();

        view->deviceDialogEvents()->OnConnectionEvent(c.code, 0);
        EXPECT_EQ(seq.state.ConnectionMode, c.modeAfter);
        EXPECT_EQ(seq.link.LinkState, c.linkAfter);
        EXPECT_EQ(seq.link.pollState, PollIdle) << "no chain, no dump";
        EXPECT_TRUE(view->readData().JobQueueEmpty());
        EXPECT_EQ(view->readData().portGeneration(), portsBefore);
        EXPECT_EQ(modemCommands().size(), commandsBefore);
        EXPECT_EQ(editText(112).empty(), c.modeAfter == ModeNoLine) << "a lost line clears the site shown";
    }
}

}  // namespace
}  // namespace tavrel::test
