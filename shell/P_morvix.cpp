// Start-up: the application with its one window, until the window is closed.
#include "platform/process_setup.h"
#include "platform/ui/application.h"
#include "shell/U_morvix.h"

int main(int argc, char** argv) {
  platform::SetUpProcess();
  platform::TApplication application(argc, argv);
  application.Initialize();
  application.SetTitle("Tavrolin");
  application.CreateForm(f_morvix);
  application.Run();
  return 0;
}
