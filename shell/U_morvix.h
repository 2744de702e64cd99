// The main window: the ending field, the status line and the two commands, Make files readable and
// Close. It also lends the walk its hidden text field, and runs the walk beside itself, so that it
// shows the walk's progress and answers while it runs.
#pragma once

#include "platform/ui/background_work.h"
#include "platform/ui/controls.h"

class Tf_morvix : public platform::TForm {
 public:
  Tf_morvix();

  platform::TMemo Memo1;
  platform::TButton B_close;
  platform::TButton B_work;
  platform::TLabel L_errorlog;
  platform::TEdit E_fileend;

  // Make files readable: starts rewriting the chosen files of the tree below the program's own
  // folder, and returns. The button and the field stay disabled until the walk has ended.
  void B_workClick(platform::TObject* sender);
  // Ends the program; a walk that runs ends first, after the file it is rewriting.
  void B_closeClick(platform::TObject* sender);

 private:
  // Last, so that a walk still running has ended before the controls it uses go.
  platform::BackgroundWork walk_;
};

// The one main window, owned by the application.
extern Tf_morvix* f_morvix;
