#pragma once
// The site view's 100 ms tick: one item of the tree per tick (missed-call
// alarm, automatic dial, region merge, unread mark, icon and save), then the
// engine's poll and the keep-alive count-down.

#include <cstdint>
#include <string>
#include <vector>

#include "monitor/Sequencer.h"
#include "monitor/SiteTree.h"

namespace tavrel {

// A missed call raises its alarm this long after the expected time.
inline constexpr int64_t ExpectedCallGraceSeconds = 1800;
inline constexpr uint8_t DialAttemptsMax = 5;
inline constexpr int64_t DialRetrySeconds = 180;

class Scheduler {
  public:
    // Both must outlive the scheduler.
    Scheduler(Sequencer& sequencer, SiteTree& tree) : seq_(sequencer), tree_(tree) {}

    // One tick of timer 1.
    void EvTimer();
    // Back to the first region: after the table was loaded or the tree changed.
    void resetCursor() { cursor_ = tree_.firstRoot(); }
    TreeItemId cursor() const { return cursor_; }

  private:
    void visit(TreeItemId item, uint32_t slot, int64_t now);
    void checkExpectedCall(uint32_t slot, int64_t now);
    void automaticDial(uint32_t slot, int64_t now);
    void mergeIntoRegion(uint32_t slot);
    void checkUnreadMark(uint32_t slot);
    void moveCursor(TreeItemId item);
    void countDownKeepAlive();
    void showPortFailure();

    Sequencer& seq_;
    SiteTree& tree_;
    TreeItemId cursor_ = NoTreeItem;
    // Slots whose missing log was journaled already; once per site until it is there.
    std::vector<bool> accessReported_;
    // The port failure the status box was last given, so it is shown once per change.
    std::string shownPortFailure_;
};

}  // namespace tavrel
