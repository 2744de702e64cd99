// The application object: one per program. It owns the forms, runs the message loop until the main
// form closes or Terminate is called, and is where every failure that an event handler lets go ends
// up: in a modal box with the failure's message, the stop icon and one OK button, titled with the
// application's title, after which the program goes on. Each toolkit's backend declares it with the
// same members, for shell/ to use alike:
//   TApplication(int& argc, char** argv); Initialize(); SetTitle(title); Title();
//   CreateForm(Form*& reference); MainForm(); Run();
//   Terminate(), which asks every work that runs to stop (BackgroundWork::RequestStop) at once, and
//     ends the loop: by Close, the main form's close box and every other way the program is told to
//     end;
//   HandleException(failure); ShowException(message);
//   ShowInformation(message, owner), a modal box with the information icon and one OK button, titled
//     with the application's title, whose parent is `owner`;
//   AddWork(work); RemoveWork(work), which BackgroundWork calls as it starts and ends; EndWork(),
//   which ends every work that runs (BackgroundWork::End), and which Run does as the loop ends;
// and the free functions Application() and FailureText(message).
#pragma once

#if defined(_WIN32)
#include "platform/ui/win32/application.h"
#else
#include "platform/ui/qt/application.h"
#endif
