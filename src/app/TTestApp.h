#pragma once
// The application object: builds the main frame around the site view,
// scans the command line and writes or removes the file association,
// handles the Help menu and the about box, and runs the context-help mode
// (F1, Shift+F1) over every event the program's own loop delivers.

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Commands.h"
#include "app/FileAssociation.h"
#include "widgets/HelpManager.h"

class QKeyEvent;
class QPrinter;

namespace tavrel {

class TApxPreviewWin;
class TSDIDecFrame;

inline constexpr const char* ApplicationName = "Tavrel";

// Number and time formats as the program's files need them; call after the
// QApplication exists (it takes the user's locale when it starts).
void ApplyProgramLocale();

// The program entry: creates the QApplication, the application object and
// runs the loop until the main window closes.
int OwlMain(int argc, char** argv);

// SIGTERM, SIGHUP and SIGINT (a service stop, a logout, kill, Ctrl+C) end the
// program from its event loop as File > Exit does: the line released, the
// table saved, exit status 0. A second or third one never kills it: once the
// end is under way it shortens the modem waits the end has left, but the
// hang-up and the save are still made. A signal the program was started with
// ignored stays ignored. Call once, after the QApplication exists.
void EndOnTerminationSignals();
// While a line wait runs the signal pipe is not read; what came meanwhile is
// carried out after the wait.
void HoldTerminationSignals(bool hold);
// Termination signals received so far.
unsigned TerminationSignalsReceived();
// The program's end has begun (its window closing, a signal); signals up to
// this moment count as the ones it began with, and every later one shortens
// the modem waits the end has left.
void NoteProgramEnd();

class TTestApp : public QObject, public CommandTarget {
    Q_OBJECT
  public:
    using ClientFactory = std::function<QWidget*()>;

    TTestApp();
    ~TTestApp() override;
    // The program's application object, or nullptr.
    static TTestApp* instance();

    // Start-up: InitMainWindow, show the frame, then ScanCommandLine.
    void InitInstance();
    void InitMainWindow();
    // InitInstance and the message loop; the loop's result.
    int Run();
    bool CanClose();
    // The end a termination signal asks for, once: from now on no box opens;
    // open modal dialogs and boxes are closed as if cancelled, and once their
    // loops have ended the main window closes as by Exit and the loop ends.
    void EndAsExit();
    bool ending() const { return ending_; }

    void ScanCommandLine(const std::vector<std::string>& arguments);
    void RegisterFileTypes();
    void UnregisterFileTypes();
    void CreateToolbar(TSDIDecFrame* frame);

    void CmHelpContents();
    void CmHelpUsing();
    void CmHelpAbout();
    // Printing stays switched off.
    bool CeFilePrint() const { return false; }
    // ---- printing (TTestAppPrint.cpp) -------------------------------------------
    void CmFilePrint();
    void CmFilePrintSetup();
    void CmFilePrintPreview();
    // The system's default printer may have changed: a printer object that
    // followed it is replaced (the platform's notice of changed settings).
    void EvWinIniChange();
    QPrinter* appPrinter() const { return AppPrinter.get(); }
    int printNesting() const { return PrintNesting; }
    // Seams for the tests: the print dialog (true: print), the modal run of the
    // preview, and where the default printer's name comes from.
    void setPrintDialogRunner(std::function<bool(QPrinter&)> runner) { printDialogRunner_ = std::move(runner); }
    void setPreviewRunner(std::function<void(TApxPreviewWin&)> runner) { previewRunner_ = std::move(runner); }
    void setDefaultPrinterSource(std::function<QString()> source) { defaultPrinter_ = std::move(source); }
    void EvDropFiles(const QStringList& names);

    TSDIDecFrame* mainWindow() const { return frame_.get(); }
    THelpFileManager& helpManager() { return helpManager_; }
    HelpViewer& helpViewer() { return helpViewer_; }
    bool helpModeOn() const { return HelpModeOn; }
    bool helpUsed() const { return HelpUsed; }

    // The arguments InitInstance scans (default: the program's own, after Qt took its options).
    void setCommandLine(std::vector<std::string> arguments) { commandLine_ = std::move(arguments); }
    // Where the association goes (default: the user's data directory).
    void setFileAssociationPlace(FileAssociationPlace place) { place_ = std::move(place); }
    // Makes the main frame's client (default: the site view).
    void setClientFactory(ClientFactory factory) { clientFactory_ = std::move(factory); }

    const ResponseTable& responseTable() const override { return table_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The context-help mode's look at every event before it is processed.
    bool ProcessAppMsg(QObject* watched, QEvent* event);
    bool processKeyPress(QObject* watched, QKeyEvent* key);
    // A chosen command while the help mode is on or F1 is held: shows its topic instead.
    bool interceptCommand(int id);
    void enterHelpMode();
    void leaveHelpMode();
    FileAssociationPlace associationPlace() const;
    // The application may be constructed after this object (tools, tests).
    void installFilter();
    void registerPrintCommands();
    // Creates AppPrinter when there is none; follows the default printer.
    QPrinter& printer();
    QString defaultPrinterName() const;

    bool HelpUsed = false;
    bool HelpModeOn = false;
    bool HelpModeCursor = false;  // the help cursor is shown
    bool f1Down_ = false;
    bool filterInstalled_ = false;
    bool ending_ = false;

    THelpFileManager helpManager_;
    HelpViewer helpViewer_;
    std::unique_ptr<TSDIDecFrame> frame_;
    ResponseTable table_;
    ClientFactory clientFactory_;
    std::optional<std::vector<std::string>> commandLine_;
    std::optional<FileAssociationPlace> place_;

    std::unique_ptr<QPrinter> AppPrinter;
    int PrintNesting = 0;
    QString printerFollows_;  // the default printer AppPrinter was made for
    QString printerMade_;     // AppPrinter's name as made; another one the operator chose
    std::function<bool(QPrinter&)> printDialogRunner_;
    std::function<void(TApxPreviewWin&)> previewRunner_;
    std::function<QString()> defaultPrinter_;
};

}  // namespace tavrel
