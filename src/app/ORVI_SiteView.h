#pragma once
// The site view (dialog 22008): the client of the main frame. On the left the
// tree of regions and sites, on the right the panels of the selected record
// and the "Site Connection" group. The view owns the one communication engine,
// receives its connection events and hands them to the sequencer, runs the
// 100 ms tick (scheduler, poll, keep-alive) and handles the site commands.

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/Commands.h"
#include "app/SiteTreeWidget.h"
#include "comm/ConnectionEvent.h"
#include "comm/ReadData.h"
#include "monitor/RecordMerge.h"
#include "monitor/Scheduler.h"
#include "monitor/Sequencer.h"
#include "monitor/Settings.h"
#include "monitor/SiteTable.h"
#include "monitor/TableSaveReport.h"
#include "platform/Clock.h"
#include "widgets/ChartWidget.h"

class QLabel;
class QLineEdit;
class QModelIndex;
class QProgressBar;
class QTimer;
class QTreeWidget;

namespace tavrel {

class DeviceDialog;
class LineWaitGuard;
class TavrelDialog;

class ORVI_SiteView : public QWidget,
                      public CommandTarget,
                      public ConnectionEventSink,
                      public SequencerDisplay {
    Q_OBJECT
  public:
    // A modal message box with an OK button (text, caption).
    using MessageBox = std::function<void(const std::string& text, const std::string& caption)>;

    static constexpr int TimerId = 1;
    static constexpr int TimerPeriodMs = 100;
    // Renamed records keep this many characters.
    static constexpr int NameLength = 32;

    // directory holds "Tavrel.tvc" and the error journal ("": the current
    // directory). The clock is the one of the modem waits and the schedule.
    explicit ORVI_SiteView(QWidget* parent = nullptr, std::string directory = {}, Clock& clock = appClock());
    ~ORVI_SiteView() override;

    // Replaces the message boxes (tests). Set before SetupWindow.
    void setMessageBox(MessageBox box);

    // Settings, site table, tree, timer and the modem reset, once. Runs by
    // itself just after the view is first shown, so the window is on the
    // screen while the modem is waited for.
    void SetupWindow();
    bool isSetUp() const { return setUp_; }

    // The program's end, once, whichever way it comes (File > Exit, the window
    // manager's close, a signal: the window's close; or the view destroyed): no
    // tick any more, a connection under way broken off and told, a call on the
    // line hung up, the table saved. From the close on no box opens (what one
    // would say goes to the error journal and stderr). Asked for inside a line
    // wait, it is carried out after it.
    void EndProgram();
    bool ended() const { return ended_; }
    // The end takes at most 10 s with a call up: its modem waits end within this.
    static constexpr int64_t EndModemWaitsMs = 9'500;
    LineWaitGuard& waitGuard() { return *waitGuard_; }

    // ---- tree ------------------------------------------------------------------
    // Reads the table file and fills the tree; the walk starts at the first region.
    void LoadSiteTable();
    // The selected item's record becomes the selected record index (kept when
    // nothing is selected).
    void GetSelectedRecord();
    void RefreshDisplay() { UpdateSiteDisplay(); }
    bool FindTreeItemByHandle(TreeItemId handle, TreeItemId& node) const;
    bool FindTreeItemByRecord(uint32_t slot, TreeItemId& node) const;

    // Tree notifications.
    void EvTreeSelChanged();
    // A finished label edit of the item at index; no text when it was cancelled.
    void EvTreeEndLabelEdit(const QModelIndex& index, const std::optional<QString>& text);
    // Drag and drop of sites, positions in the tree's viewport. Begin answers
    // whether a drag started (only a site can be dragged).
    bool EvTreeBeginDrag(QPoint position);
    void EvMouseMove(QPoint position);
    void EvLButtonUp(QPoint position);
    void EvTreeDblClk();
    bool dragging() const { return dragging_; }
    TreeItemId dropTarget() const { return dropTarget_; }

    // ---- timer and engine ------------------------------------------------------
    // One tick of timer 1 (the QTimer calls it; tests call it directly).
    void EvTimer();
    uint32_t OnConnectionEvent(uint32_t code, uint32_t jobNumber) override {
        return EvConnectionEvent(code, jobNumber);
    }
    uint32_t EvConnectionEvent(uint32_t code, uint32_t jobNumber);

    // ---- commands --------------------------------------------------------------
    void CmConnectSite();
    void CmDisconnectSite();
    bool CeConnectSite() const;
    const ResponseTable& responseTable() const override { return commands_; }

    // ---- SequencerDisplay ------------------------------------------------------
    void setServedSiteName(const std::string& text) override;
    void setServedSerial(const std::string& text) override;
    void clearStatus() override;
    void appendStatus(const std::string& text) override;
    void setGauge(uint32_t percent) override;
    // The right half for the selected record: "Site Information" and the panel
    // that [View] MainWindow chooses, rebuilt from the table at every call.
    void UpdateSiteDisplay() override;

    // ---- parts -----------------------------------------------------------------
    ReadData& readData() { return engine_; }
    SiteTable& table() { return table_; }
    SiteViewSettings& settings() { return settings_; }
    Sequencer& sequencer() { return sequencer_; }
    Scheduler& scheduler() { return scheduler_; }
    SiteTreeWidget& siteTree() { return siteTree_; }
    QTreeWidget* tree() const { return tree_; }
    QTimer* timer() const { return timer_; }
    QProgressBar* gauge() const { return gauge_; }

    // ---- panel display (SiteViewPanels.cpp) ------------------------------------
    // The chart of the chart panel, over the inside of group 274.
    ChartWidget* chart() const { return chart_; }
    // Dialog units of the chart on the view.
    static constexpr QRect ChartPlacement{220, 90, 270, 90};
    // "Detailed Site Data" of the selected site's statistics.
    void CmDetailedSiteData();

    // ---- service dialogs (SiteViewService.cpp) ---------------------------------
    // Runs a device dialog modally on the view's engine, kept off a call that is
    // not the selected site's. A connection under way is broken off, in the name
    // of the command `by`. Meanwhile the tick goes on polling but neither
    // reopens the port nor dials; afterwards the view is the engine's receiver
    // again and looks at the line: a call that was dialled is hung up, one that
    // came in is served, and a connection broken off and not served again is
    // told as ended unfinished. Returns the dialog's result.
    int RunDeviceDialog(DeviceDialog& dialog, const char* by);
    // Where a device dialog sends its keep-alive and line events: the view's
    // handler, without the steps that would take the engine from the dialog.
    ConnectionEventSink* deviceDialogEvents() { return deviceDialogEvents_.get(); }
    // How a modal dialog is run (tests show it instead and close it themselves).
    using DialogRunner = std::function<int(TavrelDialog&)>;
    void setDialogRunner(DialogRunner runner) { dialogRunner_ = std::move(runner); }
    int RunDialog(TavrelDialog& dialog);

    // The launchers of the set-up (11900), windvane (11846) and actual-data
    // (11843) dialogs; actual data dials the selected site first when no link is
    // up. Actual data needs no job or dump running and an ORVI RC site selected.
    void CmRcSetup();
    void CmWindvaneData();
    void CmActualData();
    bool CeActualData() const;
    // Initialises the modem and dials the selected ORVI RC site when LinkState
    // is idle or ended; the port stays in modem mode and no chain starts.
    void DialFirst();
    // Before dialling first for the dialog of command `by`: a connection under
    // way is broken off, and a call on the line that no chain has identified as
    // the selected site's logger is hung up.
    void ClearLineForDialog(const char* by);

  private:
    void registerServiceCommands();
    void clearConnectionFields();
    // A call on the line that is neither the selected site's logger, as a chain
    // identified it, nor the one dialling first made for it.
    bool foreignCallOnLine();
    std::unique_ptr<ConnectionEventSink> deviceDialogEvents_;
    DialogRunner dialogRunner_;
    // ---- end of service dialogs --------------------------------------------------

  public:
    // ---- record commands, their enablers and the site settings (SiteViewRecords.cpp)
    void CmAddRegion();
    void CmEditRegion();
    void CmDeleteRegion();
    void CmAddSite();
    void CmEditSite();
    void CmDeleteSite();
    void CmAcknowledgeAlarms();
    void CmAcknowledgeUnreadData();
    void CmSetupSite();
    bool CeRecordSelected() const;
    bool CeSiteSelected() const;
    bool CeRegionSelected() const;
    // The name rules of the dialogs for a rename in the tree: not empty, not in
    // use by another record, at most 8 characters for an ORVI PC site. A refused
    // name is said in a message box.
    bool RenameAllowed(uint32_t slot, const std::string& name);

  private:
    void registerRecordCommands();
    // The record at the selected index when it is of that kind.
    bool selectedOfKind(RecordKind kind, uint32_t& slot) const;
    // The selected tree item with readable item data.
    bool selectedItem(TreeItemId& item, uint32_t& slot) const;
    // The tree item shown again from its record, the tree sorted, the table saved.
    void rewriteItemAndSave(TreeItemId item, const SiteRecordRef& r);
    // Edit Region and Edit Site: the record as it opened and the dialog's own
    // record get the slot's record; at OK the dialog's record is merged.
    RecordEdit beginEdit(uint32_t slot, SiteRecord& opened, SiteRecord& lent);
    RecordMergeResult mergeEdit(const RecordEdit& edit, const SiteRecord& opened, const SiteRecord& edited);
    // Delete Region and Delete Site: confirmation, removal, save, tree and walk cursor.
    void deleteSelected(RecordKind kind, const char* text, const char* caption);
    // ---- end of record commands

  public:
    // ---- firmware and command test (SiteViewFirmware.cpp) -------------------------
    // Command 11842: the firmware dialog on the view's engine.
    void CmFirmware();
    // Command 11: dials the selected modem site when no link is up, then the command test.
    void CmPicTest();

  private:
    void registerFirmwareCommands();
    // ---- end of firmware and command test --------------------------------------------

  public:
    // ---- serial line and modem settings: COM, Modem, Modem Test --------------------
    void CmSetupCom();
    void CmSetupModem();
    void CmModemTest();
    // The port reopened in modem mode; "AT", the PIN string and the init string,
    // each step shown in the status field (the PIN masked) and the modem's last
    // reply behind " --> "; stops at the first step without "OK"; the port then
    // reopened in direct mode whatever happened.
    void ReinitialiseModem();

    // ---- view settings and hex import: View Data, Upload -----------------------------
    void CmViewData();
    void CmUpload();

  private:
    void registerSettingsCommands();
    void registerImportCommands();
    // The port closed and opened again in direct mode, the view its receiver;
    // then the look at the line that follows a dialog (TakeLineBack).
    void reopenDirect();
    // ---- end of serial line, modem, view settings and hex import -----------------------

  public:
    // ---- saves that fail (SiteViewSaves.cpp) -------------------------------------
    // The status bar's note while the table cannot be saved; hidden while it can.
    QLabel* tableSaveStatus() const;

  private:
    void setUpSaveReport();
    // Puts the note into the main frame's status bar, when the view has a frame.
    void placeSaveStatus();
    void tableSaved(TableSaveResult result, const std::string& why);
    void tell(const TableSaveNotice& notice);
    // The box after the present event, and after the line's wait when one runs.
    void showBoxLater(const std::string& text);
    TableSaveReport saveReport_;
    QPointer<QLabel> saveStatus_;
    // ---- end of saves that fail

  public:
    // The status bar's note of a settings file passed over at start (SiteViewSettings.cpp);
    // none when there was none.
    QLabel* settingsNotice() const;

  private:
    void showSettingsNotice();
    QPointer<QLabel> settingsNotice_;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void showMessage(const std::string& text, const std::string& caption);
    // What a line wait awaits, in the main frame's status bar.
    void showWaitStatus(const QString& text);
    // Runs a command of the response table when it is there and enabled.
    void runCommand(int id);
    void endDrag();
    // Lets the tree forget the press that began a drag, so the release does not
    // count as a click on it.
    void forgetTreePress();
    // Text of an edit in the "Site Connection" group.
    static void setEditText(QLineEdit* edit, const std::string& text);

    std::string directory_;
    Clock& clock_;
    IniComSettings comSettings_;
    ReadData engine_;
    SiteTable table_;
    SiteViewSettings settings_;
    SiteTreeWidget siteTree_;
    Sequencer sequencer_;
    Scheduler scheduler_;
    ResponseTable commands_;
    MessageBox messageBox_;
    // Boxes of the table's load, shown once the window is set up (text, caption).
    std::vector<std::pair<std::string, std::string>> loadMessages_;

    QTreeWidget* tree_ = nullptr;
    QLineEdit* siteName_ = nullptr;  // 112
    QLineEdit* serial_ = nullptr;    // 118
    QLineEdit* status_ = nullptr;    // 113
    QProgressBar* gauge_ = nullptr;  // 114
    QTimer* timer_ = nullptr;
    std::unique_ptr<LineWaitGuard> waitGuard_;
    bool setUp_ = false;
    bool ended_ = false;
    bool setUpQueued_ = false;
    bool inTick_ = false;

    // Drag state.
    bool dragging_ = false;
    TreeItemId dragItem_ = NoTreeItem;
    TreeItemId dropTarget_ = NoTreeItem;
    std::unique_ptr<QLabel> dragImage_;
    QPoint pressPosition_;
    bool pressArmed_ = false;
    bool forgettingPress_ = false;

    // ---- panel display (SiteViewPanels.cpp) ------------------------------------
    void setUpPanels();
    // A relative site-log path lies in the view's directory.
    std::string panelPath(const std::string& path) const;
    void setPanelText(int id, const std::string& text);
    ChartWidget* chart_ = nullptr;
};

}  // namespace tavrel
