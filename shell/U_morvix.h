// The main window: the ending field, the status line and the two commands, Make files readable and
// Close. It also lends the walk its ending field and its hidden text field.
#pragma once

#include "platform/ui/controls.h"

class Tf_morvix : public platform::TForm {
 public:
  Tf_morvix();

  platform::TMemo Memo1;
  platform::TButton B_close;
  platform::TButton B_work;
  platform::TLabel L_errorlog;
  platform::TEdit E_fileend;

  // Make files readable: rewrites the chosen files of the tree below the program's own folder.
  void B_workClick(platform::TObject* sender);
  void B_closeClick(platform::TObject* sender);
};

// The one main window, owned by the application.
extern Tf_morvix* f_morvix;
