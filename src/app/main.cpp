// Program entry.
#include "shell/startup.h"

int main(int argc, char** argv) { return tsly::RunTessaly(argc, argv); }
