#pragma once
// "ORVI-RC Setup" (22020): reads and writes a statistic's parameter block in
// the logger's data memory, and erases the whole data memory, over a line that
// is already up. Its values live in one working copy for the whole program,
// loaded from section "ORVI-RC Setup" at each opening and saved there on OK.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/DeviceDialog.h"
#include "dialogs/HebBlock.h"

namespace tavrel {

class ORVI_SetupHEB final : public DeviceDialog {
    Q_OBJECT
  public:
    // Run counter values: 0..1023 erase running, 1024 erase finished (logout
    // queued), 2048 first half, 2049 second half.
    static constexpr uint32_t EraseEnd = 1024;
    static constexpr uint32_t FirstHalf = 2048;
    static constexpr uint32_t SecondHalf = 2049;

    // What lasts from one opening to the next.
    struct ModuleState {
        HebMirror mirror;
        uint32_t runCounter = 0;
    };
    static ModuleState& module();

    ORVI_SetupHEB(QWidget* parent, ReadData& engine, ConnectionEventSink* view);

    void CmReadHeb();
    void CmWriteHeb();
    void CmEraseMemory();

  protected:
    void SetupWindow() override;
    void CmOk() override;
    void CmCancel() override;
    void EvConnectionEvent(uint32_t code, JobNumber jobNumber) override;

  private:
    void HebToControls();
    // Takes what the controls hold into the mirror; the names of the fields
    // whose values do not fit (left unchanged in the mirror).
    std::vector<std::string> ControlsToHeb();
    void ReadSettings();
    bool WriteSettings();
    void FillOptionCombos();
    void setGauge(uint32_t percent);
    // Queues the request of a run as the awaited job; a full queue is shown.
    bool queueRun(uint32_t command, std::span<const uint8_t> payload);

    void onUpload(JobNumber jobNumber);
    void onDownload(JobNumber jobNumber);
    // The answer's status text, unless the run counter says the step's own text stays.
    void showAnswerStatus(AnswerStatus status);
    // Closes the dialog; a write it cuts short is told once it is closed.
    void closeTelling(int result);

    // A read's first half, kept until the second comes: only a whole block is
    // taken into the working copy and shown.
    std::optional<HebHalf> readFirst_;
    // What a run under way has begun to write into the logger's memory.
    enum class Writing : uint8_t { Nothing, Block, Memory };
    Writing writing_ = Writing::Nothing;
};

}  // namespace tavrel
