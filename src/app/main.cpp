// Program entry: builds the program's state and the site layer and hands both to the shell.
#include "shell/app_state.h"
#include "shell/startup.h"
#include "site/site.h"

int main(int argc, char** argv) {
  // Static: detached workers may still read the state while the process ends.
  static tsly::AppState app;
  static tsly::Site site(app);
  return tsly::RunTessaly(argc, argv, app, site);
}
