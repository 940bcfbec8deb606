/*
 * Runs one timer tick of the site view: the cursor visits a single tree item per tick, then moves
 * on. For a site, a visit checks for a missed call, dials when due, folds the site's level into
 * its region and clears its unread mark. For any item, a visit redraws the icon when the state
 * changed. When the cursor yields no item data, the tick only puts it back on the first root, so a
 * full pass takes one tick per item plus one. Every tick then polls the engine, counts down the
 * keep-alive and shows a changed port failure, and the table saves of the tick are batched until
 * EvTimer returns.
 */
#include "monitor/Scheduler.h"

#include "comm/ModemDialogue.h"
#include "monitor/Alarms.h"
#include "monitor/CallSchedule.h"
#include "monitor/Connection.h"
#include "monitor/LineOwner.h"
#include "monitor/SiteLogTimes.h"
#include "platform/XH.h"

namespace tavrel {

namespace {
constexpr uint16_t kComponent = 107;
}  // namespace

void Scheduler::EvTimer() {
    SiteTable& table = seq_.table();
    // The saves of one tick are made once, at its end.
    SiteTable::SaveBatch saves(table);
    const int64_t now = seq_.now();

    uint32_t slot = 0;
    // A cursor with no item data (NoTreeItem after the last item, or never set) restarts at the
    // first root without visiting anything this tick.
    if (!tree_.itemData(cursor_, slot)) {
        cursor_ = tree_.firstRoot();
    } else {
        const TreeItemId item = cursor_;
        // A slot at or beyond the table's count is not visited, but the cursor still moves past
        // its item.
        if (slot < table.count()) visit(item, slot, now);
        moveCursor(item);
    }

    GetSelectedRecord(tree_, table);
    seq_.engine().Poll(seq_.link.pollState);
    countDownKeepAlive();
    showPortFailure();
}

void Scheduler::showPortFailure() {
    const std::string& failure = seq_.engine().PortFailure();
    // Only a change reaches the status box, not every tick. An empty failure is remembered too, so
    // the same failure returning after it cleared is shown again.
    if (failure == shownPortFailure_) return;
    shownPortFailure_ = failure;
    if (failure.empty()) return;
    seq_.display().clearStatus();
    seq_.display().appendStatus(failure);
}

void Scheduler::visit(TreeItemId item, uint32_t slot, int64_t now) {
    SiteTable& table = seq_.table();
    if (table.record(slot).isSite()) {
        checkExpectedCall(slot, now);
        automaticDial(slot, now);
        mergeIntoRegion(slot);
        checkUnreadMark(slot);
    }
    SiteRecordRef r = table.record(slot);
    // The two states differ only when something changed the state since the last visit. The image
    // index is the low four bits, so state 0x23 shows image 3.
    if (r.state() != r.shownState()) {
        r.setShownState(r.state());
        tree_.setItemImage(item, r.state() & 15);
        tree_.setItemText(item, r.name());
        table.SaveSiteTable();
        seq_.display().UpdateSiteDisplay();
    }
    // A region is reset to 0 after being shown, and its sites merge their levels back in. Since
    // the cursor visits a region before its children, a region's icon reflects what its sites
    // merged into it during the previous pass.
    if (table.record(slot).isRegion()) table.record(slot).setState(0);
}

void Scheduler::checkExpectedCall(uint32_t slot, int64_t now) {
    SiteTable& table = seq_.table();
    SiteRecordRef r = table.record(slot);
    // All three must hold: more than the grace period past the expected call, a call seen before,
    // and a non-zero update cycle. With nextCallTime 10000, the alarm comes at now 11801 or later.
    if (!(now > static_cast<int64_t>(r.nextCallTime()) + ExpectedCallGraceSeconds) || r.lastCallTime() == 0 ||
        r.updateCycle() == 0)
        return;
    // A site being read has not missed its call; its read sets the next one.
    if (seq_.SiteOnLine(slot)) return;
    uint32_t next = 0;
    // Moving the expected time on makes the alarm fire once per missed call rather than on every
    // pass.
    NextCallTime(slot, next, seq_.settings(), now);
    r.setNextCallTime(next);
    r.setDialAttempts(0);
    const uint8_t severity = r.alarmMask(static_cast<unsigned>(AlarmSource::Heartbeat)).severity();
    r.setState(MergeAlarmLevel(r.state(), severity));
    r.setFailureClass(FailNoExpectedCall);
    r.setAlarm(AlarmAction::Raise, severity, AlarmSource::Heartbeat, seq_.clock());
    table.appendSiteLog(slot, "Alarm raised: No expected call!!!");
}

void Scheduler::automaticDial(uint32_t slot, int64_t now) {
    SiteTable& table = seq_.table();
    std::string phone;
    {
        SiteRecordRef r = table.record(slot);
        // Each attempt pushes the next one back by the retry interval: after 2 attempts the dial
        // waits until 360 s past the expected call.
        const int64_t due = static_cast<int64_t>(r.nextCallTime()) + r.dialAttempts() * DialRetrySeconds;
        // Only an OrviRc site whose modem mode has bit 0 clear is dialled, and only while the link
        // is idle, the line is idle and fewer than DialAttemptsMax attempts were made.
        if (r.deviceType() != static_cast<uint8_t>(DeviceType::OrviRc) ||
            (r.modemModeInEffect() & 0x01) != 0 || r.dialAttempts() >= DialAttemptsMax ||
            seq_.link.LinkState != LinkIdle || !(now > due) || r.updateCycle() == 0 || !seq_.line().idle())
            return;
        // The attempt is counted before dialling, so a dial that fails still uses one of the five.
        r.setDialAttempts(static_cast<uint8_t>(r.dialAttempts() + 1));
        phone = r.phoneNumber();
    }

    // A port that does not open says why (the attempt counts); a modem that does not answer is quiet.
    if (seq_.line().Dial(phone, IdentityOf(table, slot), true) == LineOwner::DialOutcome::Dialled)
        seq_.BeginChain(slot);
}

void Scheduler::mergeIntoRegion(uint32_t slot) {
    SiteTable& table = seq_.table();
    const uint32_t region = table.record(slot).parentId();
    // A parent that is out of range or not a region gets nothing.
    if (region >= table.count() || !table.record(region).isRegion()) return;
    SiteRecordRef r = table.record(region);
    r.setState(MergeAlarmLevel(r.state(), table.record(slot).state()));
}

void Scheduler::checkUnreadMark(uint32_t slot) {
    SiteTable& table = seq_.table();
    // The vector grows with the table, and new slots start as not reported.
    if (accessReported_.size() < table.count()) accessReported_.resize(table.count(), false);
    SiteRecordRef r = table.record(slot);
    int error = 0;
    const SiteLogCheck check = CheckSiteLogRead(r.logFile(), r.lastCallTime(), error);
    switch (check) {
        case SiteLogCheck::CannotOpen:
            // Journaled every pass, it would push every other entry out of the ring.
            if (!accessReported_[slot])
                XH_LOG(kComponent, static_cast<uint32_t>(error), "Can not access WinFile!!!");
            accessReported_[slot] = true;
            return;
        case SiteLogCheck::NoInformation:
            XH_LOG(kComponent, static_cast<uint32_t>(error), "Can not get file information!!!");
            break;
        case SiteLogCheck::NoConversion:
            XH_LOG(kComponent, static_cast<uint32_t>(error), "Can not convert to system time!!!");
            break;
        case SiteLogCheck::ReadSince:
            r.setState(static_cast<uint8_t>(r.state() & ~UnreadDataBit));
            break;
        case SiteLogCheck::NotRead:
            break;
    }
    // Any outcome other than CannotOpen re-arms the report, so a later failure to open is
    // journaled again.
    accessReported_[slot] = false;
}

void Scheduler::moveCursor(TreeItemId item) {
    // Parent-first order: first child, else next sibling, else the parent's next sibling.
    // NoTreeItem after the last item makes the next tick restart at the first root.
    TreeItemId next = tree_.firstChild(item);
    if (next == NoTreeItem) next = tree_.nextSibling(item);
    if (next == NoTreeItem) {
        const TreeItemId parent = tree_.parent(item);
        next = parent == NoTreeItem ? NoTreeItem : tree_.nextSibling(parent);
    }
    cursor_ = next;
}

void Scheduler::countDownKeepAlive() {
    ConnectionState& link = seq_.link;
    // The count is decremented first, so the ending below runs on the tick that leaves it at 1. It
    // runs once per reload and never while the count rests at 0.
    if (link.KeepAliveTicks != 0) --link.KeepAliveTicks;
    // An ended link becomes idle on the next tick, before the count is looked at.
    if (link.LinkState == LinkEnded) {
        link.LinkState = LinkIdle;
        return;
    }
    if (link.KeepAliveTicks != 1) return;
    // Only a link that is up is hung up; the display is cleared in either case.
    if (link.LinkState == LinkUp) {
        link.LinkState = LinkIdle;
        seq_.line().KeepAliveHangUp();
    }
    SequencerDisplay& display = seq_.display();
    display.setServedSiteName("");
    display.setServedSerial("");
    display.clearStatus();
    display.setGauge(0);
}

}  // namespace tavrel
