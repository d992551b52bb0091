// Program entry.
#include "shell/startup.h"
#include "site/install.h"

int main(int argc, char** argv) { return tsly::RunTessaly(argc, argv, [] { tsly::InstallSite(); }); }
