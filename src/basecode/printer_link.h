// What the foundation and the session protocol ask of the printer above them: its state for
// the key filter, the service loop and the screen services, the cancel and the prompt's click,
// and the close of its handles at every connect. The printer installs its own when it is
// created; until then, and in the lower layers' tests, the defaults answer as a client without
// a printer would.
#pragma once

class PrinterLink {
  public:
    virtual ~PrinterLink() = default;
    // The serial printer's port is open.
    virtual bool Is_Open() { return false; }
    // A print job runs on an opened printer.
    virtual bool Job_Active() { return false; }
    // The printer's prompt or error is on the screen.
    virtual bool Error_Shown() { return false; }
    // The spooled job's file or port is open.
    virtual bool File_Open() { return false; }
    virtual void Cancel_Job() {}
    // A click at (column, row) while the prompt or the error shows.
    virtual void Check_Key(int /*column*/, int /*row*/) {}
    // Closes the spooled job's handles and deletes its spool file (every connect).
    virtual void Close_Handles() {}
};

PrinterLink& Printer_Link();
// The caller keeps ownership; nullptr puts the default back.
void Set_Printer_Link(PrinterLink* link);
