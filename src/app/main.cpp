// Program entry: builds the program's state and the site layer and hands both to the shell.
#include "shell/app_state.h"
#include "shell/startup.h"
#include "site/site.h"

int main(int argc, char** argv) {
  // RunTessaly ends the program through EndTessaly rather than returning, so these are never
  // destroyed under a detached worker that still uses them.
  static tsly::AppState app;
  static tsly::Site site(app);
  return tsly::RunTessaly(argc, argv, app, site);
}
